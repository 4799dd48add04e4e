/*
 * Wraps a window's content in the keyboard widget, passes on an edit request and turns the
 * widget's three callbacks into window messages.
 */
#include "gui/features/commands/commands_view.hpp"

#include <memory>

#include "gui/toolkit/wrappers/keyboard_history.hpp"

namespace rudivedava::gui::features::commands {

ui::Element<Message> keyboard_root(ui::Element<Message> content, std::optional<EditRequest> edit) {
  auto root = std::make_unique<keyboard_history::KeyboardHistory<Message>>(std::move(content));
  using keyboard_history::EditCommand;
  // The number is cast only up to select_all: 3 passes, while 4 leaves serial and command both
  // unset, so no value outside the enum reaches the widget.
  if (edit && edit->second <= static_cast<std::uint8_t>(EditCommand::select_all)) {
    root->edit_serial = edit->first;
    root->edit_command = static_cast<EditCommand>(edit->second);
  }
  root->on_escape = [](bool captured) { return Message(msg::KeyPressed{keys::Chord{keys::code::Escape}, captured}); };
  root->on_popup = [](bool open) { return Message(msg::Commands{TypingFlag{open}}); };
  root->on_editor_focus = [](bool focused) { return Message(msg::MenuBar{menus::desktop::TextFocus{focused}}); };
  return root;
}

}  // namespace rudivedava::gui::features::commands
