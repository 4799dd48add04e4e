#pragma once
// The undo labels of the stage's messages that edit the window's view
// (the window's history asks for them around each message).

#include <optional>

#include "gui/features/stage/messages/stage_messages.hpp"
#include "gui/local_history/edit_label/edit_label.hpp"

namespace rudivedava::gui::features::stage {

// The label and merge key of a message that is an undoable view edit:
// zooming the preview merges; fitting it or showing it 1:1 is a change of scale; none for any other.
std::optional<local_history::EditLabel> edit_label(const Msg& message);

}  // namespace rudivedava::gui::features::stage
