#include "gui/features/measurements/measurements_chart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "analytics_measurements/chart.hpp"
#include "gui/analytics/chart.hpp"
#include "error/error.hpp"
#include "session_protocol/client.hpp"

namespace rudivedava::gui::features::measurements {

namespace {

using analytics::chart::to_rgb;

}  // namespace

ChartSeries chart_series(const Palette& p) {
  const float pure = p.dark ? 1.0f : 0.0f;
  const bool strong = p.text.r == pure && p.text.g == pure && p.text.b == pure;
  return {to_rgb(p.surface), to_rgb(p.text), to_rgb(p.text_secondary), to_rgb(p.separator), to_rgb(p.accent), strong};
}

namespace {

// Each provider with the catalogue id of its entry: the catalogue knows
// Claude by its maker's name.
struct ProviderRow {
  ai::Provider provider;
  std::string_view name;
};
constexpr std::array<ProviderRow, 3> kProviders{{
    {ai::Provider::openai, "openai"},
    {ai::Provider::gemini, "gemini"},
    {ai::Provider::claude, "anthropic"},
}};

}  // namespace

std::optional<rudivedava::assistant::provider::ProviderId> catalogue_entry(ai::Provider provider) {
  for (const auto& row : kProviders)
    if (row.provider == provider) return rudivedava::assistant::provider::ProviderId::from_text(row.name);
  return std::nullopt;
}

std::uint32_t chart_width(float window_width) {
  // As wide as the analytics charts' grid.
  return analytics::chart::layout(window_width, false, false).width;
}

const Palette& chart_palette(bool dark, bool increase_contrast) {
  return analytics::chart::chart_palette(dark, increase_contrast);
}

ChartLook chart_look(float window_width, bool dark, bool increase_contrast) {
  // The tick asks every time, nearly always for the width and palette it
  // asked about last: that look is kept, the grid's layout worked out again
  // only when the window's width moved, the four palettes' colours once.
  thread_local struct {
    float window_width = -1;
    int palette = -1;
    ChartLook look;
  } last;
  const int palette = (dark ? 1 : 0) + (increase_contrast ? 2 : 0);
  if (window_width != last.window_width || palette != last.palette) [[unlikely]] {
    static const std::array<ChartSeries, 4> series = [] {
      std::array<ChartSeries, 4> out;
      for (int i = 0; i < 4; ++i) out[i] = chart_series(chart_palette(i & 1, i & 2));
      return out;
    }();
    if (window_width != last.window_width) last.look.width = chart_width(window_width);
    last.window_width = window_width;
    last.palette = palette;
    last.look.colours = series[palette];
  }
  return last.look;
}

rudivedava::analytics::SvgOptions svg_options(const ChartLook& look) {
  rudivedava::analytics::SvgOptions o;
  o.width = look.width;
  o.high_contrast = look.colours.high_contrast;
  o.background = look.colours.background;
  o.ink = look.colours.ink;
  o.muted = look.colours.muted;
  o.grid = look.colours.grid;
  o.rate = look.colours.line;
  return o;
}

namespace {

// A dimension of the SVG's root element, as the writer puts it.
std::uint32_t svg_size(std::string_view svg, std::string_view attribute) {
  const auto head = svg.substr(0, std::min<std::size_t>(svg.size(), 512));
  const auto at = head.find(attribute);
  if (at == std::string_view::npos) return 0;
  std::uint32_t value = 0;
  for (std::size_t i = at + attribute.size(); i < head.size() && head[i] >= '0' && head[i] <= '9'; ++i) {
    if (value > 100'000) return 0;
    value = value * 10 + static_cast<std::uint32_t>(head[i] - '0');
  }
  return value;
}

}  // namespace

Image chart_picture(const std::string& svg, Rasterise rasterise) {
  if (!rasterise) return {};
  const std::uint32_t width = svg_size(svg, " width=\""), height = svg_size(svg, " height=\"");
  if (width == 0 || height == 0) return {};
  return rasterise(svg, width, height).value_or(Image{});
}

ChartReply draw_chart(std::optional<std::vector<MeasurementSample>> given, session::Client* session,
                      const ChartLook& look, Rasterise rasterise) {
  try {
    std::vector<MeasurementSample> samples;
    if (given) {
      samples = std::move(*given);
    } else {
      const auto store = session ? session->analytics() : nullptr;
      // A session in another process keeps its store to itself.
      if (!store)
        throw Error(Category::unavailable, "the measurement chart is unavailable: this window's session keeps no analytics");
      samples = store->measurement_history();
    }
    auto svg = rudivedava::analytics::measurements::render_measurement_svg_with_options(samples, svg_options(look));
    if (!svg) throw svg.error();
    Image picture = chart_picture(*svg, rasterise);
    return ChartDrawing{std::move(samples), std::move(*svg), look, std::move(picture)};
  } catch (const std::exception& e) {
    return fmt::format("Could not load measurement history: {}", e.what());
  }
}

}  // namespace rudivedava::gui::features::measurements
