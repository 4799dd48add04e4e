/*
 * Finds the keyboard action behind a key press or menu command and gives the undo label for its
 * change of the view. Both kinds of message go through action_of first, so a shortcut and its menu
 * item get the same label.
 */
#include "gui/features/commands/messages/commands_labels.hpp"

#include <string>

#include "match/match.hpp"

namespace rudivedava::gui::features::commands {

using keys::Action;
using local_history::EditLabel;
using Label = std::optional<EditLabel>;

std::optional<Action> action_of(const Press& press) {
  // The flag is turned round: find is told whether the press was left free, not whether a widget
  // took it.
  return keys::find(press.chord, !press.captured, keys::linux_platform);
}

std::optional<Action> action_of(const Menu& menu) {
  // Menu command 0 is a keyboard action by its number.
  if (menu.command != 0) return std::nullopt;
  return keys::action_from_number(menu.argument);
}

Label action_label(Action action) {
  switch (action) {
    case Action::zoom_in:
    case Action::zoom_out: return EditLabel{"Zoom preview", "zoom"};
    case Action::close_panel:
    case Action::search_features:
    case Action::features_panel:
    case Action::capture_panel:
    case Action::video_panel:
    case Action::zoom_to_fit:
    case Action::actual_pixels:
    case Action::activity_log:
    case Action::camera_features:
    case Action::capture_settings:
    case Action::image_only:
    case Action::histogram:
    case Action::focus_region: return local_history::plain(std::string(keys::label(action)));
    // An action not listed above counts as no view edit, so a new one that changes the view needs
    // a case here to get a label.
    default: return std::nullopt;
  }
}

Label edit_label(const Msg& message) {
  return match::match<Label>(
      message,
      [](const match::OneOf<Press, Menu> auto& m) -> Label {
        const auto action = action_of(m);
        return action ? action_label(*action) : std::nullopt;
      },
      // Not view edits.
      [](const match::OneOf<MoveFocus, TypingFlag, CopySessionCommand> auto&) -> Label { return std::nullopt; });
}

}  // namespace rudivedava::gui::features::commands
