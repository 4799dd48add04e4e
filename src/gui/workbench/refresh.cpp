// The window's measured refresh: what the preview is paced to, the restart
// once the window's metrics have settled on a (possibly other) screen, and
// the end of measuring once the window is known to draw in software.
#include "gui/features/layout/layout.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

namespace {

using namespace std::chrono_literals;

constexpr auto kMetricsSettle = 500ms;

}  // namespace

void Workbench::refresh_upkeep() {
  if (window_metrics_requested_at && now - *window_metrics_requested_at >= kMetricsSettle) {
    window_metrics_requested_at.reset();
    refresh::reset(refresh_tracker);
  }
  // Frame events of a window drawn in software follow the drawing, not the display.
  if (!refresh_tracker.stopped && stage->keeping_up.software_hinted) refresh::stop(refresh_tracker);
}

std::optional<std::chrono::nanoseconds> display_interval(const Workbench& w) {
  if (auto measured = refresh::estimate(w.refresh_tracker)) return measured;
  return w.layout->display_interval;
}

}  // namespace rudivedava::gui
