#pragma once
// The words of the Undo and Redo rows, read from a window's history
// without the rest of it.

#include <string>

namespace rudivedava::gui::local_history {

class History;

// "Undo {label}" for the entry the next undo would take back, or "Undo"
// alone when there is none or an undo or redo is under way; the same for
// "Redo" when `undoing` is false.
std::string menu_label(const History& history, bool undoing);

}  // namespace rudivedava::gui::local_history
