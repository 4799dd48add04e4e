#pragma once
// The undo labels of the storage limits's messages that edit the window's view
// (the window's history asks for them around each message).

#include <optional>

#include "gui/features/storage_limits/messages/storage_limits_messages.hpp"
#include "gui/local_history/edit_label/edit_label.hpp"

namespace rudivedava::gui::features::storage_limits {

// The label and merge key of a message that is an undoable view edit:
// the limits, their action and the section shown; none for any other.
std::optional<local_history::EditLabel> edit_label(const Msg& message);

}  // namespace rudivedava::gui::features::storage_limits
