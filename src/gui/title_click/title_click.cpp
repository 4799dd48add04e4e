/*
 * Maps the preference text to an action and wraps this in a task step that carries it out on the
 * main window. Nothing is read until the step runs, and an absent or unknown text ends in toggling
 * maximize.
 */
#include "gui/title_click/title_click.hpp"

namespace rudivedava::gui::title_click {

Action action_for(std::optional<std::string_view> preference) {
  if (!preference) return Action::toggle_maximize;
  if (*preference == "Minimize") return Action::minimize;
  if (*preference == "Fill") return Action::fill;
  if (*preference == "None") return Action::none;
  return Action::toggle_maximize;
}

}  // namespace rudivedava::gui::title_click

namespace rudivedava::gui {

Task title_double_click(WindowId main_window) {
  return Task::step([main_window](platform::Shell& shell, const Task::Publish&) {
    const auto pref = shell.title_double_click_preference();
    // An unset preference is passed on as an empty optional, so action_for alone holds the
    // fallback.
    switch (title_click::action_for(pref ? std::optional<std::string_view>(*pref) : std::nullopt)) {
      case title_click::Action::minimize: shell.minimize(main_window); break;
      case title_click::Action::fill: shell.fill_screen(main_window); break;
      case title_click::Action::none: break;
      case title_click::Action::toggle_maximize: shell.toggle_maximize(main_window); break;
    }
  });
}

}  // namespace rudivedava::gui
