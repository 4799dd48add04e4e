#pragma once
// Queries of a workbench's native window that report back as messages: the
// display's refresh interval and whether the window is hidden behind others.

#include "gui/task/task.hpp"

namespace rudivedava::gui {

// RefreshInterval for the screen that shows the window (none when the window
// has no screen or the screen cannot tell), tagged with the window.
Task refresh_interval_task(WindowId window);
// OcclusionChanged: hidden, visible, or not reported when it cannot be told.
Task occlusion_task(WindowId window);

}  // namespace rudivedava::gui
