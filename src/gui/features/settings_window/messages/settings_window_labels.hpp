#pragma once
// The undo labels of the Settings window's messages that edit the window's view
// (the window's history asks for them around each message).

#include <optional>

#include "gui/features/settings_window/messages/settings_window_messages.hpp"
#include "gui/local_history/edit_label/edit_label.hpp"

namespace rudivedava::gui::features::settings_window {

// The label and merge key of a message that is an undoable view edit:
// the window's own settings; none for any other.
std::optional<local_history::EditLabel> edit_label(const Msg& message);

}  // namespace rudivedava::gui::features::settings_window
