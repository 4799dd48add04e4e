/*
 * Builds the accessibility scroll walk for Message, either as a task that follows the keyboard
 * focus or as an operation aimed at one widget.
 */
#include "gui/workbench/scrolling.hpp"

#include "gui/runtime/accessibility/scroll.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::scrolling {

Task to_focus(WindowId window) { return accessibility::scroll::locate_task<Message>(window); }

std::unique_ptr<Operation> locate(WidgetId widget) {
  return std::make_unique<accessibility::scroll::Locate<Message>>(widget);
}

Task focus(std::string_view name, WindowId window) {
  // The id is worked out up front, so the task never holds `name`, a view that may dangle by the
  // time it runs.
  Task t = Task::operation([id = ui::named_id(name)] { return std::make_unique<FocusById>(id); });
  t.join(to_focus(window));
  return t;
}

}  // namespace rudivedava::gui::scrolling
