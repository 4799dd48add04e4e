#pragma once
// A double click on a view's title area does what the user set for title-bar
// double clicks. The preference reaches the workbench as a text ("Minimize",
// "Fill", "None"; on Linux the desktop's own setting mapped to these words);
// anything else toggles maximize.

#include <optional>
#include <string_view>

#include "gui/message/task.hpp"

namespace rudivedava::gui::title_click {

enum class Action { minimize, fill, none, toggle_maximize };

// Exact, case-sensitive: "minimize" or "Maximize" toggle maximize.
Action action_for(std::optional<std::string_view> preference);

}  // namespace rudivedava::gui::title_click

namespace rudivedava::gui {

// The task for a double click in the main window: reads the preference when
// it runs, so a changed setting applies to the next double click, and does
// at most one thing to the window.
Task title_double_click(WindowId main_window);

}  // namespace rudivedava::gui
