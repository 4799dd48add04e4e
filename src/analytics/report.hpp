#pragma once
// The analytics picture of a capture session: the 1200 × 700 report with
// title, totals, four panels and a footnote, or the four panels alone at a
// chosen width (the embedded form).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/chart.hpp"
#include "analytics/snapshot.hpp"
#include "error/error.hpp"

namespace rudivedava::analytics {

// The SVG text, or "render analytics SVG: {}".
Result<std::string> render_svg_with_options(const AnalyticsSnapshot& snapshot, SvgOptions options);

// The cameras of the data-volume panel: the five with the most bytes, ties
// in snapshot order.
std::vector<const CameraAnalytics*> chart_cameras(const AnalyticsSnapshot& snapshot);

// One of the three time-series panels of a snapshot.
enum class SeriesKind : std::uint8_t { frame_rate = 0, throughput = 1, missed = 2 };
void draw_series_chart(Svg& svg, const Area& area, const AnalyticsSnapshot& snapshot, const SvgOptions& options,
                       SeriesKind which);
// That panel's data, its points and values held in `points` and `values`.
SeriesPanel series_panel(const AnalyticsSnapshot& snapshot, const SvgOptions& options, SeriesKind which, Points& points,
                         std::vector<double>& values);

void draw_panels(Svg& svg, const std::vector<Area>& areas, const AnalyticsSnapshot& snapshot, const SvgOptions& options);
void draw_camera_volume(Svg& svg, const Area& area, const AnalyticsSnapshot& snapshot, const SvgOptions& options);

// Gives a finished picture its accessible name: `role` and
// `aria-labelledby` on the root element, then `inserted` (the title and
// description elements) right after the root's opening tag, found by
// `find_close` (the first ">"). Without a ">" nothing is inserted.
using ByteSearch = std::optional<std::size_t> (*)(std::string_view text, unsigned char byte);
void label_svg(std::string& svg, std::string_view labelledby, std::string_view inserted, ByteSearch find_close);

}  // namespace rudivedava::analytics
