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
