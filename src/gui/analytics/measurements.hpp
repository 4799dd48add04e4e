#pragma once
// The prompt-measurement panel of the analytics sheet: its chosen model
// provider and typed API key, the answer of its credential worker, and the
// chart of the session's stored measurements, drawn on a worker thread for
// the width and colours the window has now.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ai/definitions.hpp"
#include "analytics/chart.hpp"
#include "analytics_measurements/sample.hpp"
#include "assistant/provider/catalogue.hpp"
#include "gui/jobs/channel.hpp"
#include "gui/style/style.hpp"
#include "runtime/threads.hpp"
#include "session_protocol/client.hpp"
#include "sys/secret.hpp"

namespace rudivedava::gui {

// The colours of a measurement chart drawn on a workbench palette.
struct ChartSeries {
  analytics::Rgb background, ink, muted, grid, line;
  bool high_contrast = false;  // the palette's text is pure black or white
  friend bool operator==(const ChartSeries&, const ChartSeries&) = default;
};
ChartSeries chart_series(const Palette& palette);

// A drawn SVG picture the platform paints; copies share the text.
struct SvgImage {
  std::shared_ptr<const std::string> text;
};

}  // namespace rudivedava::gui

namespace rudivedava::gui::video_analytics {

using analytics::measurements::MeasurementSample;
using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::uint8_t kNoChoice = 255;
// A chart shown keeps its samples this long before the store is read again.
inline constexpr std::chrono::seconds kReloadAfter{5};

// The panel's provider bytes and their providers, and where each stands in
// the assistant's provider catalogue, found by name.
std::optional<ai::Provider> panel_provider(std::uint8_t byte);
std::optional<rudivedava::assistant::provider::ProviderId> catalogue_entry(std::uint8_t byte);

struct ChartLook {
  std::uint32_t width = 180;
  ChartSeries colours;
  friend bool operator==(const ChartLook&, const ChartLook&) = default;
};

// The chart width for a window W points wide: W less the sheet's margins,
// at most 1012, at least 180.
std::uint32_t chart_width(float window_width);
// The palette the chart takes its colours from: active light or dark, with
// or without increased contrast.
const Palette& chart_palette(bool dark, bool increase_contrast);
ChartLook chart_look(float window_width, bool dark, bool increase_contrast);
analytics::SvgOptions svg_options(const ChartLook& look);

// What the credential worker answers: a failure text, or the status line,
// an optional confirmation and what changed in the store.
enum class KeyChange : std::uint8_t { removed = 0, saved = 1, unchanged = 2 };
struct CredentialStatus {
  std::string line;
  std::optional<std::string> confirmation;
  KeyChange change = KeyChange::unchanged;
};
using CredentialReply = std::variant<std::string, CredentialStatus>;

// What the chart job answers: a failure text, or the samples with their
// picture and the look it was drawn for.
struct ChartDrawing {
  std::vector<MeasurementSample> samples;
  std::string svg;
  ChartLook look;
};
using ChartReply = std::variant<std::string, ChartDrawing>;

// The job's record, moved into its thread.
struct ChartJob {
  jobs::Channel<ChartReply>::Sender reply;
  std::optional<std::vector<MeasurementSample>> samples;  // none: read from the store
  std::shared_ptr<session::Client> session;
  ChartLook look;
};
// The job's body: the samples (given, or the session's stored history),
// then their picture; the answer is sent, or dropped when nobody waits.
void run_chart_job(ChartJob job);

struct State {
  std::optional<jobs::Channel<CredentialReply>::Receiver> credential_worker;
  std::optional<jobs::Channel<ChartReply>::Receiver> chart_worker;
  sys::SecretBuffer key_text;  // zero-filled whenever it is replaced or dropped
  std::vector<MeasurementSample> samples;
  std::optional<std::string> credential_status, credential_notice, credential_error;
  std::optional<std::string> chart_error;
  std::optional<Instant> chart_loaded_at;
  std::optional<SvgImage> chart;
  ChartLook chart_look;
  std::optional<ChartLook> requested_look;
  std::uint8_t provider = 0;  // 0 OpenAI, 1 Gemini, 2 Claude
  std::uint8_t provider_choice = kNoChoice;

  // Starts the credential worker unless one runs: `work` does the store's
  // blocking part on one of `workers`' threads and answers once.
  void credentials(runtime::Threads* workers, std::function<CredentialReply()> work);
  // Wipes the typed key and starts an empty one.
  void wipe_key();
};

}  // namespace rudivedava::gui::video_analytics
