#pragma once
// The undo labels of the keyboard actions and menu commands that edit the
// window's view (the window's history asks for them around each message).

#include <optional>

#include "gui/features/commands/messages/commands_messages.hpp"
#include "gui/keys/keys.hpp"
#include "gui/local_history/edit_label/edit_label.hpp"

namespace rudivedava::gui::features::commands {

// The keyboard action a key press or menu command carries out, if any.
std::optional<keys::Action> action_of(const Press& press);
std::optional<keys::Action> action_of(const Menu& menu);

// The label of a keyboard action that edits the view: its own title, and
// zooming in and out merging as "Zoom preview"; none for any other action.
std::optional<local_history::EditLabel> action_label(keys::Action action);

// The label of the action a key press or menu command carries out; none
// for any other message.
std::optional<local_history::EditLabel> edit_label(const Msg& message);

}  // namespace rudivedava::gui::features::commands
