#pragma once
// What the analytics sheet hears: a view of the sheet asked for, the
// prompt-measurement panel's configuration and collection, and the answer
// of its chart, drawn on the window's threads.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "ai/definitions.hpp"
#include "analytics/svg.hpp"
#include "analytics_measurements/sample.hpp"
#include "gui/platform/image.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::gui::features::measurements {

using rudivedava::analytics::measurements::MeasurementSample;

// The colours of a measurement chart drawn on a workbench palette.
struct ChartSeries {
  rudivedava::analytics::Rgb background, ink, muted, grid, line;
  bool high_contrast = false;  // the palette's text is pure black or white
  friend bool operator==(const ChartSeries&, const ChartSeries&) = default;
};

// Compared on every tick the panel shows a chart: as its bytes, which hold
// no padding (member by member it took five calls of three compares each).
struct ChartLook {
  std::uint32_t width = 180;
  ChartSeries colours;
  friend bool operator==(const ChartLook& a, const ChartLook& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};
static_assert(std::has_unique_object_representations_v<ChartLook>);

// What the chart work answers: the text to show for its failure, or the
// samples with their picture and the look it was drawn for.
struct ChartDrawing {
  std::vector<MeasurementSample> samples;
  std::string svg;
  ChartLook look;
  Image picture;  // the SVG drawn, where the platform draws SVG
};
using ChartReply = std::variant<std::string, ChartDrawing>;

// One view of the sheet: 0 its charts, 1 its prompt measurements.
struct AnalyticsView {
  std::uint8_t view = 0;
};
struct ChartDrawn {
  ChartReply reply;
};

// The sheet shown (true) or dismissed; the window opens it only when
// nothing else covers it.
struct ShowSheet {
  bool open = true;
};

// ---- the panel's configuration and its collection ----
struct ProviderSelected {
  ai::Provider provider = ai::Provider::openai;
};
struct ModelChanged {
  std::string text;
};
struct IntervalChanged {
  std::string text;
};
// Which text of a measurement an edit changes.
enum class MeasurementField : std::uint8_t { Label = 0, Prompt = 1, Unit = 2 };
struct MeasurementEdited {
  std::string text;
  std::uint64_t index = 0;
  MeasurementField field = MeasurementField::Label;
};
struct AddMeasurement {};
struct RemoveMeasurement {
  std::uint64_t index = 0;
};
struct StartCollection {};
struct StopCollection {};
// The sampling worker's answer to a start, made on the window's threads:
// the camera it was asked for, and the refusal's full text when refused.
struct CollectionStarted {
  std::string camera;
  std::optional<std::string> failure;
};
// "Manage API keys in Settings…": the Settings window's key card for the
// panel's provider.
struct ManageKeys {};

RDV_MESSAGE_LIST(Msg, AnalyticsView, ChartDrawn, ShowSheet, ProviderSelected, ModelChanged, IntervalChanged,
                 MeasurementEdited, AddMeasurement, RemoveMeasurement, StartCollection, StopCollection,
                 CollectionStarted, ManageKeys);

}  // namespace rudivedava::gui::features::measurements
