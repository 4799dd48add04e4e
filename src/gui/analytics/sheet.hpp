#pragma once
// The analytics sheet as the rest of the window sees it: whether it is open,
// which of its two pages shows, and the analytics snapshot it charts.

#include <cstdint>
#include <optional>
#include <vector>

namespace rudivedava::gui::analytics {

enum class Page : std::uint8_t {
  charts,        // the session's figures over time
  measurements,  // prompt measurements
};

struct TimePoint {
  double average_fps = 0;
};

struct Snapshot {
  std::vector<TimePoint> points;
};

struct Sheet {
  bool open = false;
  Page page = Page::charts;
  std::optional<Snapshot> snapshot;  // none until one is loaded
};

// The charts have something to show: a snapshot is loaded and, with
// cameras connected, some time point has a frame rate above 0.
bool charts_ready(const Sheet& sheet, bool cameras_connected);

}  // namespace rudivedava::gui::analytics
