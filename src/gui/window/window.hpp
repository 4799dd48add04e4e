#pragma once
// Queries of a workbench's native window that report back as messages: the
// display's refresh interval and whether the window is hidden behind others.

#include "gui/task/task.hpp"

namespace rudivedava::gui {

// RefreshInterval for the screen that shows the window (none when the window
// has no screen or the screen cannot tell), tagged with the window.
Task refresh_interval_task(WindowId window);
// OcclusionChanged: hidden, visible, or not reported when it cannot be told;
// with `known`, published only when the answer differs from it.
Task occlusion_task(WindowId window, std::optional<bool> known = std::nullopt);

// Fits a window that has just opened to the display it is on (fit.hpp):
// the main window from the size start-up asked for (points), a sheet
// window (no request) at most 520 × 500. The minimum size is set first,
// then the size, then the move that keeps its centre; a query without an
// answer ends it quietly and the window keeps what it has.
void fit_window(platform::Shell& shell, WindowId window, float scale, std::optional<Size> main_request);
Task fit_window_task(WindowId window, float scale, std::optional<Size> main_request);
// Moves the window to the middle of its display, where a window system that
// places new windows itself may not put it; nothing when a size is unknown.
void centre_window(platform::Shell& shell, WindowId window, float scale);

}  // namespace rudivedava::gui
