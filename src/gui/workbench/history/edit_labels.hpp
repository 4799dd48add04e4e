#pragma once
// The undo history's reading of the root message: which messages are local
// edits of the window's view, and which end merging.

#include <optional>

#include "gui/local_history/edit_label/edit_label.hpp"

namespace rudivedava::gui {
struct Message;
}

namespace rudivedava::gui::local_history {

// The label and key of a message that is an undoable local edit, for every
// message of the window, as the message's feature gives it: the panels'
// fields and switches, the Features column's search ("Search features", key
// "search") and typed values ("Edit {feature}", key "feature:{feature}"),
// the stage's zoom, the picture tools, the settings, the connect address,
// and the keyboard actions and menu commands that change the view; none for
// any other.
std::optional<EditLabel> edit_label(const Message& message);
// A message that is a user action of its own without being a view edit
// (the other keyboard actions and menu commands, connecting, capturing,
// streaming): it ends merging.
bool ends_merging(const Message& message);

}  // namespace rudivedava::gui::local_history
