#include "gui/analytics/chart.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <variant>

#include <fmt/format.h>

#include "analytics/report.hpp"
#include "analytics/series_panel.hpp"
#include "gui/style/views.hpp"

namespace rudivedava::gui::analytics::chart {

namespace an = rudivedava::analytics;

std::array<std::uint8_t, 22> Style::bytes() const {
  std::array<std::uint8_t, 22> out{};
  out[0] = high_contrast ? 1 : 0;
  std::size_t at = 1;
  for (const Rgb& c : {background, text, secondary, grid, rate, throughput, missed}) {
    out[at++] = c.r;
    out[at++] = c.g;
    out[at++] = c.b;
  }
  return out;
}

Style style_of(const Palette& p) {
  // The view styles' chart colours, in the chart's order: the series take
  // success, accent and danger.
  const style::ChartColors c = style::chart_colors(p);
  const auto rgb = [](style::Rgb v) { return Rgb{v.r, v.g, v.b}; };
  return {c.high_contrast,     rgb(c.background), rgb(c.text),   rgb(c.secondary_text),
          rgb(c.strong_border), rgb(c.success),    rgb(c.accent), rgb(c.danger)};
}

const Palette& chart_palette(bool dark, bool increase_contrast) {
  return palettes()[4 + (increase_contrast ? 2 : 0) + (dark ? 1 : 0)];
}

Layout layout(float window_width, bool dark, bool increase_contrast) {
  // Every tick asks: the four palettes' styles are worked out once.
  static const std::array<Style, 4> styles = [] {
    std::array<Style, 4> out;
    for (int i = 0; i < 4; ++i) out[i] = style_of(chart_palette(i & 1, i & 2));
    return out;
  }();
  const float sheet = std::min(1060.0f, std::max(0.0f, window_width - 48.0f));
  const float inner = std::floor(sheet - 48.0f);
  const std::uint32_t w = inner > 0 ? static_cast<std::uint32_t>(std::min(inner, 4.0e9f)) : 0;
  Layout l;
  l.width = std::clamp(w, kMinWidth, kMaxWidth);
  if (w >= kWideFrom) {
    l.chart_width = (l.width - 16) / 2;
    l.height = 520;
  } else {
    l.chart_width = l.width;
    l.height = 780;
  }
  l.style = styles[(dark ? 1 : 0) + (increase_contrast ? 2 : 0)];
  return l;
}

namespace {

// A line's points with those left out that the pixels cannot show. First
// per pixel column: each keeps its first point, and its lowest and highest
// when they lie a pixel or more apart, so a spike stays. Then what is left
// is simplified (Ramer-Douglas-Peucker) to within a quarter pixel, under
// the line's own width: a smooth day is a few hundred points where it was
// a thousand, and the stroke Qt builds for it is that much less work. The
// first and last points, where the marker sits, always stay.
an::Points decimated(const an::Points& line) {
  if (line.size() < 3) return line;
  an::Points columns;
  columns.reserve(std::min<std::size_t>(line.size(), 4 * kMaxWidth));
  std::size_t i = 0;
  while (i < line.size()) {
    const double column = std::floor(line[i].first);
    std::size_t end = i + 1, low = i, high = i;
    for (; end < line.size() && std::floor(line[end].first) == column; ++end) {
      if (line[end].second < line[low].second) low = end;
      if (line[end].second > line[high].second) high = end;
    }
    columns.push_back(line[i]);
    if (line[high].second - line[low].second >= 1)
      for (const std::size_t k : {std::min(low, high), std::max(low, high)})
        if (k != i) columns.push_back(line[k]);
    i = end;
  }
  if (columns.back() != line.back()) columns.push_back(line.back());

  constexpr double kTolerance = 0.25;
  std::vector<bool> keep(columns.size(), false);
  keep.front() = keep.back() = true;
  std::vector<std::pair<std::size_t, std::size_t>> spans{{0, columns.size() - 1}};
  while (!spans.empty()) {
    const auto [a, b] = spans.back();
    spans.pop_back();
    if (b <= a + 1) continue;
    const auto [ax, ay] = columns[a];
    const double dx = columns[b].first - ax, dy = columns[b].second - ay;
    const double length = std::hypot(dx, dy);
    std::size_t far = a;
    double farthest = -1;
    for (std::size_t k = a + 1; k < b; ++k) {
      const double ex = columns[k].first - ax, ey = columns[k].second - ay;
      const double d = length > 0 ? std::abs(ex * dy - ey * dx) / length : std::hypot(ex, ey);
      if (d > farthest) farthest = d, far = k;
    }
    if (farthest <= kTolerance) continue;
    keep[far] = true;
    spans.emplace_back(a, far);
    spans.emplace_back(far, b);
  }
  an::Points out;
  for (std::size_t k = 0; k < columns.size(); ++k)
    if (keep[k]) out.push_back(columns[k]);
  return out;
}

void append_points(std::string& out, const an::Points& points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out.push_back(' ');
    an::append_number(out, points[i].first);
    out.push_back(',');
    an::append_number(out, points[i].second);
  }
}

template <class... Args>
void put(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

std::string_view anchor(an::HAlign h) { return h == an::HAlign::centre ? "middle" : "end"; }

// One chart in as few SVG nodes as draw it: the grid lines and the axes
// each one path, the texts in two groups that carry their font and colour,
// the series once for its area and once for its line, at most a few points
// a pixel column. The command line's report keeps its own fuller form.
void write_chart(std::string& out, const an::PanelPlan& plan, const an::SvgOptions& o, Rgb colour) {
  put(out, R"(<svg width="{0}" height="{1}" viewBox="0 0 {0} {1}" xmlns="http://www.w3.org/2000/svg">)", o.width,
      kChartHeight);
  put(out, R"(<rect width="{}" height="{}" fill="{}"/>)", o.width, kChartHeight, an::hex_colour(o.background));
  for (const bool axis : {false, true}) {
    out += R"(<path fill="none" d=")";
    for (const auto& item : plan.mesh) {
      const auto* l = std::get_if<an::PanelLine>(&item);
      if (!l || l->axis != axis) continue;
      out.push_back('M');
      append_points(out, {{l->x0, l->y0}, {l->x1, l->y1}});
    }
    put(out, R"(" stroke="{}" stroke-opacity="{}" stroke-width="1"/>)", an::hex_colour(o.grid),
        an::svg_number(axis ? plan.axis_opacity : plan.grid_opacity));
  }
  for (const bool title : {true, false}) {
    out += R"(<g font-family=")";
    an::append_escaped(out, plan.font_family);
    const double size = title ? plan.title_size : plan.label_size;
    put(out, R"(" font-size="{}" fill="{}">)", an::svg_number(size), an::hex_colour(title ? o.ink : o.muted));
    for (const auto& item : plan.mesh) {
      const auto* t = std::get_if<an::PanelText>(&item);
      if (!t || t->title != title) continue;
      out += R"(<text x=")";
      an::append_number(out, t->x);
      out += R"(" y=")";
      an::append_number(out, an::text_baseline(t->y, size, t->v));
      out.push_back('"');
      if (t->h != an::HAlign::left) put(out, R"( text-anchor="{}")", anchor(t->h));
      out.push_back('>');
      an::append_escaped(out, t->text);
      out += "</text>";
    }
    out += "</g>";
  }
  if (!plan.line.empty()) {
    const an::Points line = decimated(plan.line);
    const std::string ink = an::hex_colour(colour);
    out += R"(<polygon points=")";
    append_points(out, line);
    out.push_back(' ');
    append_points(out, {{line.back().first, plan.floor_y}, {line.front().first, plan.floor_y}});
    put(out, R"(" fill="{}" fill-opacity="0.1"/>)", ink);
    out += R"(<polyline fill="none" points=")";
    append_points(out, line);
    put(out, R"(" stroke="{}" stroke-width="{}" stroke-linejoin="round"/>)", ink, an::svg_number(plan.line_width));
    const auto& [x, y] = line.back();
    put(out, R"(<circle cx="{0}" cy="{1}" r="6" fill="{2}"/><circle cx="{0}" cy="{1}" r="4" fill="{3}"/>)", an::svg_number(x),
        an::svg_number(y), an::hex_colour(o.background), ink);
  }
  out += "</svg>\n";
}

}  // namespace

Result<Pictures> render(const an::AnalyticsSnapshot& snapshot, const Layout& layout) {
  an::SvgOptions o;
  o.embedded = true;
  o.width = std::clamp(layout.chart_width, kMinWidth, kMaxWidth);
  o.high_contrast = layout.style.high_contrast;
  o.background = layout.style.background;
  o.ink = layout.style.text;
  o.muted = layout.style.secondary;
  o.grid = layout.style.grid;
  o.rate = layout.style.rate;
  o.throughput = layout.style.throughput;
  o.missed = layout.style.missed;
  try {
    Pictures out;
    an::Points points;
    std::vector<double> values;
    const an::Area area{0, 0, static_cast<double>(o.width), static_cast<double>(kChartHeight)};
    for (std::size_t i = 0; i < out.size(); ++i) {
      const an::SeriesPanel panel = an::series_panel(snapshot, o, static_cast<an::SeriesKind>(i), points, values);
      out[i].reserve(4'096 + std::min<std::size_t>(points.size(), 4 * kMaxWidth) * 28);
      write_chart(out[i], an::plan_series_panel(area, panel, o), o, panel.colour);
    }
    return out;
  } catch (const std::exception& e) {
    return unexpected(an::render_error(e));
  }
}

}  // namespace rudivedava::gui::analytics::chart
