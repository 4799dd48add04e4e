#pragma once
// Queries of a workbench's native window that report back as messages: the
// display's refresh interval and scale, and whether the window is hidden
// behind others; and the window's fitting (gui/window/place.hpp) as a task.

#include "gui/message/task.hpp"
#include "gui/window/place.hpp"

namespace rudivedava::gui {

// RefreshInterval for the screen that shows the window (none when the window
// has no screen or the screen cannot tell), tagged with the window.
Task refresh_interval_task(WindowId window);
// ScaleFactor: the window's display pixels per logical pixel, as the shell
// knows it; nothing when it does not.
Task scale_factor_task(WindowId window);
// OcclusionChanged: hidden, visible, or not reported when it cannot be told;
// with `known`, published only when the answer differs from it.
Task occlusion_task(WindowId window, std::optional<bool> known = std::nullopt);

// fit_window as a task.
Task fit_window_task(WindowId window, float scale, std::optional<Size> main_request);

}  // namespace rudivedava::gui
