#pragma once
// The undo label of a message that edits the window's view: the words of
// its Undo and Redo rows, and the key under which quick edits of the same
// field merge into one entry. Each feature gives its own messages' labels;
// the window's history asks them.

#include <optional>
#include <string>

#include "gui/values/number.hpp"

namespace rudivedava::gui::local_history {

struct EditLabel {
  std::string label;
  std::optional<std::string> key;  // none: never merges
};

// A label that never merges.
EditLabel plain(std::string label);
// A number field's label, merging under its own key: "Edit capture count",
// "number:Count".
EditLabel number_label(Num kind);

}  // namespace rudivedava::gui::local_history
