/*
 * Lays out a time-series panel and draws it as SVG. plan_series_panel gets the summary texts from
 * svg_summary, lets svg_header decide how they fit, then works out the plot rectangle, ticks and
 * line points as a PanelPlan. draw_series_panel only paints that plan, so positions are decided in
 * one place and colours in the other. The embedded flag changes font sizes, margins and label
 * counts throughout.
 */
#include "analytics/chart.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "analytics/format.hpp"
#include "analytics/series_panel.hpp"

namespace rudivedava::analytics {

double title_size(bool embedded) { return embedded ? 19.84 : 19; }
double summary_size(bool embedded) { return embedded ? 14.88 : 12; }
std::string_view font_family(bool embedded) { return embedded ? CHART_FONT_FAMILIES : "sans-serif"; }

PanelSummary svg_summary(std::string_view title, std::span<const double> values, std::uint64_t lost_total) {
  // The title selects the unit by exact match, and any title other than these two is treated as a
  // percentage. A renamed panel would therefore change its unit and its summary line.
  const std::string_view unit = title == "Frame rate" ? " fps" : title == "Throughput" ? " MiB/s" : "%";
  PanelSummary s;
  if (values.empty()) {
    s.detail = "Waiting for measurements";
    s.short_ = "Waiting";
    return s;
  }
  double sum = 0;
  // Starting below every number lets the first value become the peak even if it is negative. NaN
  // values are passed over.
  double peak = -std::numeric_limits<double>::infinity();
  for (double v : values) {
    sum += v;
    if (!std::isnan(v)) peak = std::max(peak, v);
  }
  const double average = sum / static_cast<double>(values.size());
  if (unit != "%") {
    s.detail = fmt::format("Average {} · peak {}", format_value(average), format_value(peak));
    // Percentage panels go by lost_total instead: above zero they report the missed count, at zero
    // they say none were missed, whatever the values are.
    s.short_ = fmt::format("Peak {}", format_value(peak));
  } else if (lost_total > 0) {
    s.detail = fmt::format("{} missed · peak {}%", format_count(lost_total), format_value(peak));
    s.short_ = fmt::format("{} missed", format_count(lost_total));
  } else {
    s.detail = "None missed in this window";
    s.short_ = "None missed";
  }
  s.value = format_value(values.back()) + std::string(unit);
  return s;
}

PanelHeader svg_header(std::string_view title, const PanelSummary& summary, std::uint32_t width, bool enlarged) {
  // These repeat title_size and summary_size. A size changed there must change here too, or the
  // fit is judged for the wrong font.
  const double big = enlarged ? 19.84 : 19;
  const double small = enlarged ? 14.88 : 12;
  // A rough width from the character count, as no font is measured here: 10 characters at size 19
  // come to about 92 units.
  auto estimate = [](std::string_view text, double size) {
    return static_cast<double>(char_count(text)) * size / 1.24 * 0.6;
  };
  // The 28 units are the 14 that the plan leaves on each side of the header text.
  const double available = width < 28 ? 0 : width - 28.0;
  PanelHeader h;
  h.line = estimate(summary.detail, small) > available ? summary.short_ : summary.detail;
  // Title and value share a line only with 16 units between them. A 10-character title and an
  // 8-character value at size 19 need about 181, so a width of 200, with 172 available, stacks
  // them and makes the header 83 high.
  h.stacked = estimate(title, big) + 16 + estimate(summary.value, big) > available;
  h.height = h.stacked ? 83 : 60;
  return h;
}

// Cells come row by row without gaps: 600 by 400 in 2 rows and 3 columns gives 200 by 200 cells,
// the fourth starting the second row.
std::vector<Area> split(const Area& area, std::uint32_t rows, std::uint32_t columns) {
  std::vector<Area> out;
  const double w = area.width / columns;
  const double h = area.height / rows;
  for (std::uint32_t r = 0; r < rows; ++r)
    for (std::uint32_t c = 0; c < columns; ++c) out.push_back({area.x + w * c, area.y + h * r, w, h});
  return out;
}

namespace {

// Rounds up to 1, 2, 2.5, 5 or 10 times a power of ten: 29.5 has magnitude 10 and gives 50. Zero,
// negative and non-finite input gives 1. The small tolerance keeps rounding noise from pushing an
// exact 25 up to 50.
double nice_step(double raw) {
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * magnitude >= raw * (1 - 1e-9)) return m * magnitude;
  return 10 * magnitude;
}

// Time steps that read well as minutes and hours.
double time_step(double span, std::uint32_t count) {
  static constexpr double kSteps[] = {1,   2,    5,    10,   15,    30,    60,    120,   300,
                                      600, 900,  1800, 3600, 7200,  10800, 21600, 43200, 86400};
  // Takes the first listed step that is long enough: 300 s over 4 gives 75, hence 120. Spans
  // needing more than a day per step fall back to nice_step.
  const double raw = span / std::max<std::uint32_t>(count, 1);
  for (double s : kSteps)
    if (s >= raw) return s;
  return nice_step(raw);
}

std::vector<double> ticks_at(double lo, double hi, double step) {
  std::vector<double> out;
  // Begins at the first multiple of the step at or above lo, so 0.3 with step 0.25 starts at 0.5.
  // The tolerances keep end ticks that rounding would lose, values next to zero become exactly 0,
  // and the list stops at 64.
  const double first = std::ceil(lo / step - 1e-9) * step;
  for (double v = first; v <= hi + step * 1e-9 && out.size() < 64; v += step) out.push_back(std::abs(v) < step * 1e-9 ? 0 : v);
  return out;
}

}  // namespace

// Here count is an upper limit. From 0 to 100 with 4, step 25 gives five ticks, so the step is
// nudged to 25.25, rounds up to 50 and leaves 0, 50 and 100. An empty or reversed range gives lo
// alone.
std::vector<double> ticks(double lo, double hi, std::uint32_t count) {
  if (!(hi > lo) || count == 0) return {lo};
  double step = nice_step((hi - lo) / count);
  auto out = ticks_at(lo, hi, step);
  while (out.size() > count) {
    step = nice_step(step * 1.01);
    out = ticks_at(lo, hi, step);
  }
  return out;
}

std::string plain_tick(double value, double step) {
  int decimals = 0;
  if (step > 0 && step < 1) decimals = std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  // The size of the step alone can give too few digits: 0.25 asks for one decimal, but 2.5 tenths
  // is not whole, so a second is added. Likewise a step of 2.5 gets one.
  if (step > 0 && std::abs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6)
    ++decimals;
  std::string s = fmt::format("{:.{}f}", value, decimals);
  // Drops the minus sign from a value that rounds to zero.
  if (s == "-0" || (s.starts_with("-0.") && std::stod(s) == 0)) s.erase(0, 1);
  return s;
}

PanelPlan plan_series_panel(const Area& area, const SeriesPanel& panel, const SvgOptions& o) {
  const bool e = o.embedded;
  PanelPlan plan;
  plan.title_size = title_size(e);
  plan.label_size = summary_size(e);
  plan.font_family = font_family(e);
  const double small = plan.label_size;
  const auto width = static_cast<std::uint32_t>(std::max(0.0, area.width));
  PanelSummary summary = svg_summary(panel.title, panel.values, panel.lost_total);
  // Must run before the value text is moved into the mesh below, since the fit depends on its
  // length.
  const PanelHeader header = svg_header(panel.title, summary, width, e);
  const double x = area.x;
  const double y = area.y;
  auto& mesh = plan.mesh;

  mesh.emplace_back(PanelText{std::string(panel.title), x + 14, y + 17, true});
  if (!summary.value.empty()) {
    if (header.stacked)
      mesh.emplace_back(PanelText{std::move(summary.value), x + 14, y + 40, true});
    else
      mesh.emplace_back(PanelText{std::move(summary.value), x + area.width - 14, y + 17, true, HAlign::right});
  }
  mesh.emplace_back(PanelText{header.line, x + 14, y + header.height - 20.0});

  // The plot below the header, inside its margins and label areas.
  const double margin = e ? 12 : 18;
  const double below = e ? 42 : 46;
  const double left = e ? 40 : 64;
  const double px0 = x + margin + left;
  // At least one unit of width, and likewise of height below, keeps the plot from turning inside
  // out in a tiny area.
  const double px1 = std::max(px0 + 1, x + area.width - margin);
  const double py0 = y + header.height + margin;
  const double py1 = std::max(py0 + 1, y + area.height - margin - below);

  // At least one second, so sx never divides by zero. The axis is in seconds, as are the x values
  // of the points.
  const double x_max = static_cast<double>(std::max<std::uint64_t>(panel.span_ms, 1000)) / 1000.0;
  double largest = 0;
  for (double v : panel.values)
    if (std::isfinite(v)) largest = std::max(largest, v);
  // Leaves 18 percent of headroom: a largest value of 100 gives 118. The floor of 1 keeps an
  // all-zero series on a usable scale.
  const double y_max = panel.values.empty() ? 1.18 : std::max(largest, 1.0) * 1.18;
  auto sx = [&](double v) { return px0 + std::clamp(v / x_max, 0.0, 1.0) * (px1 - px0); };
  // SVG y grows downwards, so larger values are subtracted from the bottom edge. Non-finite values
  // are drawn on the floor, and values outside the range stick to the edge.
  auto sy = [&](double v) { return py1 - std::clamp(std::isfinite(v) ? v / y_max : 0.0, 0.0, 1.0) * (py1 - py0); };

  // Mesh: horizontal grid lines at the value labels, then the axes.
  plan.grid_opacity = o.high_contrast ? 0.5 : 0.2;
  plan.axis_opacity = o.high_contrast ? 1.0 : 0.5;
  plan.line_width = o.high_contrast ? 3 : 2;
  const std::vector<double> y_ticks = ticks(0, y_max, 4);
  const double y_step = y_ticks.size() > 1 ? y_ticks[1] - y_ticks[0] : y_max;
  for (double t : y_ticks) {
    mesh.emplace_back(PanelLine{px0, sy(t), px1, sy(t)});
    mesh.emplace_back(
        PanelText{e ? format_axis_number(t) : plain_tick(t, y_step), px0 - 6, sy(t), false, HAlign::right, VAlign::centre});
  }
  std::uint32_t x_labels = 5;
  // Narrow panels get fewer labels so that they don't run together. A width of 300 allows 3, which
  // means 2 intervals, so a 60 s span is marked at 0, 30 and 60.
  if (e) x_labels = area.width < 272 ? 2 : area.width < 430 ? 3 : 5;
  // The embedded form asks for at most that many labels, ends included.
  const double x_step = time_step(x_max, e ? std::max<std::uint32_t>(x_labels - 1, 1) : x_labels);
  for (double t : ticks_at(0, x_max, x_step)) {
    mesh.emplace_back(PanelLine{sx(t), py1, sx(t), py1 + 4, true});
    // A label at the plot's right end would run off a narrow canvas: it
    // ends there instead.
    const bool at_end = e && sx(t) >= px1 - 0.5;
    mesh.emplace_back(
        PanelText{format_elapsed(t), at_end ? px1 : sx(t), py1 + 6, false, at_end ? HAlign::right : HAlign::centre});
  }
  mesh.emplace_back(PanelLine{px0, py0, px0, py1, true});
  mesh.emplace_back(PanelLine{px0, py1, px1, py1, true});
  mesh.emplace_back(PanelText{e ? "Elapsed time" : "Time in retained window", (px0 + px1) / 2, py1 + 8 + small * 1.6,
                              false, HAlign::centre});
  // Kept out of the mesh because rotated text is drawn by a separate call. The embedded form has
  // no such label and a smaller left margin.
  if (!e) plan.vertical = PanelText{std::string(panel.y_description), x + margin + small * 0.6, (py0 + py1) / 2};

  plan.floor_y = sy(0);
  plan.line.reserve(panel.points.size());
  for (const auto& [px, pv] : panel.points) plan.line.emplace_back(sx(px), sy(pv));
  return plan;
}

void draw_series_panel(Svg& svg, const Area& area, const SeriesPanel& panel, const SvgOptions& o) {
  const PanelPlan plan = plan_series_panel(area, panel, o);
  const Font title_font{plan.font_family, plan.title_size};
  const Font label_font{plan.font_family, plan.label_size};
  for (const auto& item : plan.mesh) {
    if (const auto* t = std::get_if<PanelText>(&item))
      svg.text(t->text, t->x, t->y, t->title ? title_font : label_font, t->title ? o.ink : o.muted, t->h, t->v);
    else if (const auto* l = std::get_if<PanelLine>(&item))
      svg.line(l->x0, l->y0, l->x1, l->y1, o.grid, l->axis ? plan.axis_opacity : plan.grid_opacity, 1);
  }
  if (plan.vertical) svg.text_vertical(plan.vertical->text, plan.vertical->x, plan.vertical->y, label_font, o.muted);

  const Points& line = plan.line;
  // Without points the grid, axes and texts are still drawn, and front and back below would have
  // nothing to refer to.
  if (line.empty()) return;
  // Two corners on the floor, under the last and then the first point, turn the line into a closed
  // shape for the faint fill.
  Points outline = line;
  outline.emplace_back(line.back().first, plan.floor_y);
  outline.emplace_back(line.front().first, plan.floor_y);
  svg.polygon(outline, panel.colour, 0.1);
  svg.polyline(line, panel.colour, 1, plan.line_width);
  // The larger disc in the background colour goes first and leaves a ring 2 units wide around the
  // latest point, setting it off from the line.
  svg.circle(line.back().first, line.back().second, 6, o.background, 1);
  svg.circle(line.back().first, line.back().second, 4, panel.colour, 1);
}

Error render_error(const std::exception& failure) {
  return Error(fmt::format("render analytics SVG: {}", error_text(failure)));
}

}  // namespace rudivedava::analytics
