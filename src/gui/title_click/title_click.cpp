#include "gui/title_click/title_click.hpp"

namespace gui::title_click {

Action action_for(std::optional<std::string_view> preference) {
  if (!preference) return Action::ToggleMaximize;
  if (*preference == "Minimize") return Action::Minimize;
  if (*preference == "Fill") return Action::Fill;
  if (*preference == "None") return Action::None;
  return Action::ToggleMaximize;
}

}  // namespace gui::title_click

namespace gui {

Task title_double_click(WindowId main_window) {
  return Task::step([main_window](platform::Shell& shell, const Task::Publish&) {
    const auto pref = shell.title_double_click_preference();
    switch (title_click::action_for(pref ? std::optional<std::string_view>(*pref) : std::nullopt)) {
      case title_click::Action::Minimize: shell.minimize(main_window); break;
      case title_click::Action::Fill: shell.fill_screen(main_window); break;
      case title_click::Action::None: break;
      case title_click::Action::ToggleMaximize: shell.toggle_maximize(main_window); break;
    }
  });
}

}  // namespace gui
