#pragma once
// The picture of stored prompt measurements: one panel per series (camera,
// definition, provider and model), the most recently observed first.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "analytics/chart.hpp"
#include "analytics_measurements/sample.hpp"
#include "error/error.hpp"

namespace rudivedava::analytics::measurements {

inline constexpr std::size_t kMaxSeries = 24;
inline constexpr double kPanelHeight = 280;

// Control characters (but tab, line feed and carriage return), U+FFFE and
// U+FFFF removed, then shortened to `budget` characters.
std::string clean_chart_text(std::string_view text, std::uint32_t budget);
// The cleaned text, cut with "…" so that its estimated width fits.
std::string fit_chart_text(std::string_view text, std::uint32_t available, float size);

// One series' panel; `samples` sorted by (timestamp_ms, frame_id), at least one.
void draw_measurement_panel(Svg& svg, const Area& area, std::span<const MeasurementSample> samples,
                            const SvgOptions& options);

// The SVG text, or the sample check's, the series key's or the drawing's error.
Result<std::string> render_measurement_svg_with_options(std::span<const MeasurementSample> samples,
                                                        SvgOptions options);

}  // namespace rudivedava::analytics::measurements
