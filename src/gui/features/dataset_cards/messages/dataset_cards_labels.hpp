#pragma once
// The undo labels of the dataset cards' messages that edit the window's
// view (the window's history asks for them around each message).

#include <optional>

#include "gui/features/dataset_cards/messages/dataset_cards_messages.hpp"
#include "gui/local_history/edit_label/edit_label.hpp"

namespace rudivedava::gui::features::dataset_cards {

// The label and merge key of a message that is an undoable view edit: a
// capture context tag as typed, merging under the tag's own key ("Edit lot
// tag", "tag:lot"); none for any other.
std::optional<local_history::EditLabel> edit_label(const Msg& message);

}  // namespace rudivedava::gui::features::dataset_cards
