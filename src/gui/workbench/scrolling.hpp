#pragma once
// The window's scroll-into-view walks, made in one file: the walk reads the
// window's own widget records, and each window file that built it would
// compile the whole walk again, about 40 MB of compiler memory apiece.

#include <memory>
#include <string_view>

#include "gui/message/task.hpp"
#include "gui/toolkit/records/operation.hpp"

namespace rudivedava::gui::scrolling {

// A walk over this window's widgets that scrolls every area around the one
// holding the keyboard focus just far enough to show it.
Task to_focus(WindowId window);

// The walk that scrolls this widget into view.
std::unique_ptr<Operation> locate(WidgetId widget);

// The keyboard to the widget of this name, then scrolled into view in the
// window.
Task focus(std::string_view name, WindowId window);

}  // namespace rudivedava::gui::scrolling
