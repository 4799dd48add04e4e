#pragma once
// The three time charts of the analytics sheet (frame rate, throughput,
// missed frame rate): the layout they are drawn for, taken from the
// window's width and appearance so that every picture is drawn at the size
// it is shown, and the SVG text of each, written from one snapshot.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "analytics/snapshot.hpp"
#include "analytics/svg.hpp"
#include "error/error.hpp"
#include "gui/style/style.hpp"

namespace rudivedava::gui::analytics::chart {

using rudivedava::analytics::Rgb;

inline constexpr std::uint32_t kChartHeight = 260;
inline constexpr std::uint32_t kMinWidth = 180;
inline constexpr std::uint32_t kMaxWidth = 2048;
// A grid this wide holds two charts a row.
inline constexpr std::uint32_t kWideFrom = 840;
inline constexpr std::array<std::string_view, 3> kTitles{"Frame rate", "Throughput", "Missed frame rate"};

// The colours a chart is drawn in, as 22 bytes: the contrast flag (the
// palette's text pure black or white), then
// background, text, secondary text, grid and the three series; the bytes
// of the view styles' chart colours (style::chart_colors).
struct Style {
  bool high_contrast = false;
  Rgb background, text, secondary, grid, rate, throughput, missed;
  std::array<std::uint8_t, 22> bytes() const;
  friend bool operator==(const Style& a, const Style& b) { return a.bytes() == b.bytes(); }
};

struct Layout {
  std::uint32_t width = kMinWidth;        // the whole grid
  std::uint32_t height = 780;             // the three charts together
  std::uint32_t chart_width = kMinWidth;  // one picture
  Style style;
  friend bool operator==(const Layout&, const Layout&) = default;
  bool wide() const { return width >= kWideFrom; }
};

Style style_of(const Palette& palette);
// The palette charts take their colours from: an active window's, light or
// dark, with or without increased contrast.
const Palette& chart_palette(bool dark, bool increase_contrast);

// The layout for a window `window_width` points wide.
Layout layout(float window_width, bool dark, bool increase_contrast);

// The three pictures in title order; "render analytics SVG: {}" on failure.
using Pictures = std::array<std::string, 3>;
Result<Pictures> render(const rudivedava::analytics::AnalyticsSnapshot& snapshot, const Layout& layout);

}  // namespace rudivedava::gui::analytics::chart
