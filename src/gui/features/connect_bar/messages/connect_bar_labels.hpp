#pragma once
// The undo labels of the connect bar's messages that edit the window's view
// (the window's history asks for them around each message).

#include <optional>

#include "gui/features/connect_bar/messages/connect_bar_messages.hpp"
#include "gui/local_history/edit_label/edit_label.hpp"

namespace rudivedava::gui::features::connect_bar {

// The label and merge key of a message that is an undoable view edit:
// the typed address (merging) and a recent camera forgotten; none for any other.
std::optional<local_history::EditLabel> edit_label(const Msg& message);

}  // namespace rudivedava::gui::features::connect_bar
