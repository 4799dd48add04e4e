/*
 * Tells whether the charts page has anything to draw; with no cameras connected a loaded snapshot
 * is enough, even one without points.
 */
#include "gui/analytics/sheet.hpp"

#include <algorithm>

namespace rudivedava::gui::analytics {

bool charts_ready(const Sheet& sheet, bool cameras_connected) {
  if (!sheet.snapshot) return false;
  if (!cameras_connected) return true;
  const auto& points = sheet.snapshot->points;
  if (points.empty()) return false;
  return std::any_of(points.begin(), points.end(), [](const TimePoint& p) { return p.average_fps > 0; });
}

}  // namespace rudivedava::gui::analytics
