#include "gui/analytics/chart.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "analytics/report.hpp"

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

Rgb to_rgb(Color c) {
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

Style style_of(const Palette& p) {
  // The palettes mark increased contrast by pure black or white text.
  const Rgb text = to_rgb(p.text);
  const bool pure = text == Rgb{0, 0, 0} || text == Rgb{255, 255, 255};
  return {pure,
          to_rgb(p.surface),
          to_rgb(p.text),
          to_rgb(p.text_secondary),
          to_rgb(p.separator),
          to_rgb(p.ink(p.accent)),
          to_rgb(p.ink(p.success)),
          to_rgb(p.ink(p.danger))};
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
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i].reserve(8'192 + snapshot.points.size() * 40);
      an::Svg svg(out[i], o.width, kChartHeight);
      svg.rect(0, 0, o.width, kChartHeight, o.background, 1);
      an::draw_series_chart(svg, an::Area{0, 0, static_cast<double>(o.width), static_cast<double>(kChartHeight)},
                            snapshot, o, static_cast<an::SeriesKind>(i));
      svg.finish();
    }
    return out;
  } catch (const std::exception& e) {
    return unexpected(an::render_error(e));
  }
}

}  // namespace rudivedava::gui::analytics::chart
