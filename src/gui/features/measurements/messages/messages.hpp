#pragma once
// What the analytics sheet hears: a view of the sheet asked for, a model
// provider chosen on its prompt-measurement panel, and the answers of the
// panel's credential request and of its chart, drawn on the window's
// threads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analytics/svg.hpp"
#include "analytics_measurements/sample.hpp"

namespace rudivedava::gui::features::measurements {

using rudivedava::analytics::measurements::MeasurementSample;

// The colours of a measurement chart drawn on a workbench palette.
struct ChartSeries {
  rudivedava::analytics::Rgb background, ink, muted, grid, line;
  bool high_contrast = false;  // the palette's text is pure black or white
  friend bool operator==(const ChartSeries&, const ChartSeries&) = default;
};

struct ChartLook {
  std::uint32_t width = 180;
  ChartSeries colours;
  friend bool operator==(const ChartLook&, const ChartLook&) = default;
};

// What a credential request changes in the store: the key removed, saved,
// or nothing (the request only asks for the status).
enum class KeyChange : std::uint8_t { removed = 0, saved = 1, unchanged = 2 };

// What the credential request answers: a failure text, or the status line,
// an optional confirmation and what changed in the store.
struct CredentialStatus {
  std::string line;
  std::optional<std::string> confirmation;
  KeyChange change = KeyChange::unchanged;
};
using CredentialReply = std::variant<std::string, CredentialStatus>;

// What the chart work answers: the text to show for its failure, or the
// samples with their picture and the look it was drawn for.
struct ChartDrawing {
  std::vector<MeasurementSample> samples;
  std::string svg;
  ChartLook look;
};
using ChartReply = std::variant<std::string, ChartDrawing>;

// One view of the sheet: 0 its charts, 1 its prompt measurements.
struct AnalyticsView {
  static constexpr std::string_view name = "AnalyticsView";
  std::uint8_t view = 0;
};
// A model provider for the panel: 0 OpenAI, 1 Gemini, 2 Claude.
struct ProviderChoice {
  static constexpr std::string_view name = "ProviderChoice";
  std::uint8_t provider = 0;
};
struct CredentialsAnswered {
  static constexpr std::string_view name = "CredentialsAnswered";
  CredentialReply reply;
};
struct ChartDrawn {
  static constexpr std::string_view name = "ChartDrawn";
  ChartReply reply;
};

// The sheet shown (true) or dismissed; the window opens it only when
// nothing else covers it.
struct ShowSheet {
  static constexpr std::string_view name = "ShowSheet";
  bool open = true;
};

using Msg = std::variant<AnalyticsView, ProviderChoice, CredentialsAnswered, ChartDrawn, ShowSheet>;

// The alternative's name ("ChartDrawn"), for logs and test failures.
std::string_view name_of(const Msg& m);

}  // namespace rudivedava::gui::features::measurements
