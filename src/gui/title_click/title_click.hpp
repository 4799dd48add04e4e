#pragma once
// A double click on a view's title area does what the user set for title-bar
// double clicks. Linux desktops keep no such setting where every desktop
// would find it, so the preference reaches the workbench as a text
// ("Minimize", "Fill", "None"); anything else toggles maximize.

#include <optional>
#include <string_view>

namespace gui::title_click {

enum class Action { Minimize, Fill, None, ToggleMaximize };

// Exact, case-sensitive: "minimize" or "Maximize" toggle maximize.
Action action_for(std::optional<std::string_view> preference);

}  // namespace gui::title_click
