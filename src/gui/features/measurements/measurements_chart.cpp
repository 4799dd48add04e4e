#include "gui/features/measurements/measurements_chart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "analytics_measurements/chart.hpp"
#include "gui/analytics/chart.hpp"
#include "gui/style/views.hpp"
#include "error/error.hpp"
#include "session_protocol/client.hpp"

namespace rudivedava::gui::features::measurements {

ChartSeries chart_series(const Palette& p) {
  // The view styles' chart colours, as the acquisition charts take them;
  // the one series is drawn in the accent.
  const style::ChartColors c = style::chart_colors(p);
  const auto rgb = [](style::Rgb v) { return rudivedava::analytics::Rgb{v.r, v.g, v.b}; };
  return {rgb(c.background), rgb(c.text), rgb(c.secondary_text), rgb(c.strong_border), rgb(c.accent), c.high_contrast};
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

const ChartLook& keep_look(float window_width, int palette) {
  // The grid's layout is worked out again only when the window's width
  // moved, the four palettes' colours once.
  static const std::array<ChartSeries, 4> series = [] {
    std::array<ChartSeries, 4> out;
    for (int i = 0; i < 4; ++i) out[i] = chart_series(chart_palette(i & 1, i & 2));
    return out;
  }();
  KeptLook& k = kept_look;
  if (window_width != k.window_width) k.look.width = chart_width(window_width);
  k.window_width = window_width;
  k.palette = palette;
  k.look.colours = series[static_cast<std::size_t>(palette)];
  return k.look;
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
