#pragma once
// The undo labels of a Save-to picker's inputs that edit the window's view
// (the window's history asks for them around each message).

#include <optional>

#include "gui/features/destinations/messages/destinations_messages.hpp"
#include "gui/local_history/edit_label/edit_label.hpp"

namespace rudivedava::gui::destinations {

// The label and merge key of an input of the capture picker (the recording
// one when `recording`) that is an undoable view edit: the pattern as typed,
// merging under the output's key, and a destination, folder or drive
// chosen; none for any other (the list's own changes are entries of their
// own).
std::optional<local_history::EditLabel> edit_label(const Input& input, bool recording);

}  // namespace rudivedava::gui::destinations
