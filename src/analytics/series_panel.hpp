#pragma once
// A time-series panel worked out once for every writer of it: the
// report's full SVG (draw_series_panel) and the window's charts sheet,
// which writes the same panel in fewer nodes; and the SVG pieces both use.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analytics/chart.hpp"

namespace rudivedava::analytics {

struct PanelText {
  std::string text;
  double x = 0;
  double y = 0;        // the top or middle of the text box, as `v` says
  bool title = false;  // the title's size and ink; else the labels' size, muted
  HAlign h = HAlign::left;
  VAlign v = VAlign::top;
};
struct PanelLine {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool axis = false;  // an axis or tick; else a grid line
};
struct PanelPlan {
  // The header, mesh and labels in drawing order.
  std::vector<std::variant<PanelText, PanelLine>> mesh;
  std::optional<PanelText> vertical;  // the value axis' description, turned
  Points line;                        // the series on the canvas; empty without points
  double floor_y = 0;                 // the canvas height of the value 0
  double title_size = 0, label_size = 0;
  std::string_view font_family;
  double grid_opacity = 0, axis_opacity = 0, line_width = 0;
};
PanelPlan plan_series_panel(const Area& area, const SeriesPanel& panel, const SvgOptions& options);

// svg_number's text appended to `out`.
void append_number(std::string& out, double v);
// The baseline of text whose box has its top (or middle) at y.
double text_baseline(double y, double size, VAlign v);

}  // namespace rudivedava::analytics
