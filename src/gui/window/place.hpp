#pragma once
// A native window fitted to the display it is on, or centred on it, at once
// on the shell: the steps the window queries (gui/runtime/window/window.hpp)
// and the Settings window's opening take, with no message to report back.

#include <optional>

#include "gui/platform/geometry.hpp"
#include "gui/platform/shell.hpp"

namespace rudivedava::gui {

// Fits a window that has just opened to the display it is on (fit.hpp):
// the main window from the size start-up asked for (points), a sheet
// window (no request) at most 520 × 500. The minimum size is set first,
// then the size, then the move that keeps its centre; a query without an
// answer ends it quietly and the window keeps what it has.
void fit_window(platform::Shell& shell, platform::WindowId window, float scale, std::optional<Size> main_request);
// Moves the window to the middle of its display, where a window system that
// places new windows itself may not put it; nothing when a size is unknown.
void centre_window(platform::Shell& shell, platform::WindowId window, float scale);

}  // namespace rudivedava::gui
