#pragma once
// The undo labels of the picture tools's messages that edit the window's view
// (the window's history asks for them around each message).

#include <optional>

#include "gui/features/picture_tools/messages/picture_tools_messages.hpp"
#include "gui/local_history/edit_label/edit_label.hpp"

namespace rudivedava::gui::features::picture_tools {

// The label and merge key of a message that is an undoable view edit:
// the tools' switches, the focus region moved (merging) and the metric and peak; none for any other.
std::optional<local_history::EditLabel> edit_label(const Msg& message);

}  // namespace rudivedava::gui::features::picture_tools
