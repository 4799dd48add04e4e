#pragma once
// What every analytics picture shares: the options and palette, the texts
// of a time-series panel's header, the drawing of one time-series panel,
// and the error of a failed drawing.

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "analytics/svg.hpp"
#include "error/error.hpp"

namespace rudivedava::analytics {

inline constexpr std::string_view CHART_FONT_FAMILIES =
    "sans-serif, DejaVu Sans, Liberation Sans, Noto Sans, Ubuntu, Cantarell, Fira Sans, Roboto, Arial";

struct SvgOptions {
  std::uint32_t width = 1200;  // the embedded form's canvas width (and the measurement picture's)
  bool high_contrast = false;
  Rgb background{0x1C, 0x20, 0x20};
  Rgb ink{0xE4, 0xEC, 0xE7};
  Rgb muted{0x9C, 0xA9, 0xA3};
  Rgb grid{0x9C, 0xA9, 0xA3};
  Rgb rate{0xB6, 0xEF, 0x70};
  Rgb throughput{0x6F, 0xC7, 0xEF};
  Rgb missed{0xEF, 0x91, 0x78};
  bool embedded = false;

  static SvgOptions defaults() { return {}; }
};

// Sizes and family of the two scales of text.
double title_size(bool embedded);
double summary_size(bool embedded);
std::string_view font_family(bool embedded);

struct PanelSummary {
  std::string value;   // the latest value with its unit; empty without data
  std::string detail;  // the long summary line
  std::string short_;  // the line used when the long one does not fit
};

struct PanelHeader {
  std::string line;
  std::uint32_t height = 60;
  bool stacked = false;
};

PanelSummary svg_summary(std::string_view title, std::span<const double> values, std::uint64_t lost_total);
PanelHeader svg_header(std::string_view title, const PanelSummary& summary, std::uint32_t width, bool enlarged);

// A panel's rectangle on the canvas.
struct Area {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Splits an area into rows × columns of equal panels, row by row.
std::vector<Area> split(const Area& area, std::uint32_t rows, std::uint32_t columns);

// One time-series panel: header, mesh, area, line and the latest point's
// marker. `points` are (seconds since `first_ms`, value); `span_ms` at
// least 1000.
struct SeriesPanel {
  std::string_view title;
  const Points& points;
  std::span<const double> values;
  std::uint64_t lost_total = 0;
  std::uint64_t span_ms = 1000;
  std::string_view y_description;
  Rgb colour;
};
void draw_series_panel(Svg& svg, const Area& area, const SeriesPanel& panel, const SvgOptions& options);

// "render analytics SVG: {}" over a drawing failure.
Error render_error(const std::exception& failure);

// Tick values over [lo, hi] at a round step, at most `count` of them.
std::vector<double> ticks(double lo, double hi, std::uint32_t count);
// The label of a tick as the chart pieces print it when no format is given.
std::string plain_tick(double value, double step);

}  // namespace rudivedava::analytics
