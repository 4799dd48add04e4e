#pragma once
// The undo labels of the Features column's messages that edit the window's view
// (the window's history asks for them around each message).

#include <optional>

#include "gui/features/features_column/messages/features_column_messages.hpp"
#include "gui/local_history/edit_label/edit_label.hpp"

namespace rudivedava::gui::features::features_column {

// The label and merge key of a message that is an undoable view edit:
// the typed search and feature texts, each merging under its own key; the auto exposure balance once it is let go or
// set; and the exposure tools' switches, which change the view as the picture tools' own do; none for any other.
std::optional<local_history::EditLabel> edit_label(const Msg& message);

}  // namespace rudivedava::gui::features::features_column
