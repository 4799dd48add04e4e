#pragma once
// The undo labels of the video panel's messages that edit the window's view
// (the window's history asks for them around each message).

#include <optional>

#include "gui/features/video_panel/messages/video_panel_messages.hpp"
#include "gui/local_history/edit_label/edit_label.hpp"

namespace rudivedava::gui::features::video_panel {

// The label and merge key of a message that is an undoable view edit:
// the panel's fields, the typed ones merging under their own keys; none for any other.
std::optional<local_history::EditLabel> edit_label(const Msg& message);

}  // namespace rudivedava::gui::features::video_panel
