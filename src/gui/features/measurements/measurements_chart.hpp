#pragma once
// The prompt-measurement panel's chart and providers: the width and
// colours a chart is drawn with in a window, the picture drawn from the
// samples, and the panel's three providers as the assistant's catalogue
// knows them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/definitions.hpp"
#include "analytics/chart.hpp"
#include "assistant/provider/catalogue.hpp"
#include "gui/features/measurements/messages/measurements_messages.hpp"
#include "gui/style/style.hpp"

namespace rudivedava::session {
class Client;
}

namespace rudivedava::gui::features::measurements {

// A drawn SVG picture the platform paints; copies share the text.
struct SvgImage {
  std::shared_ptr<const std::string> text;
};

// Turns an SVG text into a picture of the given size; none when it cannot.
// Called on the window's threads.
using Rasterise = std::optional<Image> (*)(std::string_view svg, std::uint32_t width, std::uint32_t height);

ChartSeries chart_series(const Palette& palette);

// Where a measurement provider stands in the assistant's provider
// catalogue, found by name: the key of one is the key of the other.
std::optional<rudivedava::assistant::provider::ProviderId> catalogue_entry(ai::Provider provider);

// The chart width for a window W points wide: W less the sheet's margins,
// at most 1012, at least 180.
std::uint32_t chart_width(float window_width);
// The palette the chart takes its colours from: active light or dark, with
// or without increased contrast.
const Palette& chart_palette(bool dark, bool increase_contrast);
// The look last asked for on this thread, with what it was asked for.
struct KeptLook {
  float window_width = -1;
  int palette = -1;  // dark 1, increased contrast 2
  ChartLook look;
};
inline thread_local KeptLook kept_look;
// The look for another width or palette than the kept one, kept from now.
const ChartLook& keep_look(float window_width, int palette);
// The tick asks on every pass, nearly always about the width and palette
// it asked about last: that look is answered here, without a call.
inline ChartLook chart_look(float window_width, bool dark, bool increase_contrast) {
  const int palette = (dark ? 1 : 0) + (increase_contrast ? 2 : 0);
  const KeptLook& k = kept_look;
  if (window_width == k.window_width && palette == k.palette) [[likely]]
    return k.look;
  return keep_look(window_width, palette);
}
rudivedava::analytics::SvgOptions svg_options(const ChartLook& look);

// The chart of the samples given, or of the session's stored history when
// none are given; it blocks, so it runs on the window's threads. A failure
// is the text the panel shows.
ChartReply draw_chart(std::optional<std::vector<MeasurementSample>> samples, session::Client* session,
                      const ChartLook& look, Rasterise rasterise = nullptr);
// The picture of a chart's SVG text at its own width and height; empty
// without a rasteriser or when it cannot be drawn.
Image chart_picture(const std::string& svg, Rasterise rasterise);

}  // namespace rudivedava::gui::features::measurements
