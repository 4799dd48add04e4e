/*
 * Sorts a picker's inputs into undoable view edits and the rest by their type alone, never by what
 * they carry. Typed patterns get a key equal to the id of the output field.
 */
#include "gui/features/destinations/messages/destinations_labels.hpp"

#include "match/match.hpp"

namespace rudivedava::gui::destinations {

using local_history::EditLabel;
using Label = std::optional<EditLabel>;

Label edit_label(const Input& input, bool recording) {
  return match::match<Label>(
      input,
      [&](const Pattern&) -> Label {
        return recording ? EditLabel{"Edit recording output", "record-output"}
                         : EditLabel{"Edit capture output", "capture-output"};
      },
      [&](const match::OneOf<Choose, FolderChosen, ChooseDrive> auto&) -> Label {
        // The three ways of choosing a place share one label. A preset picked under "File names"
        // arrives as a Pattern if it changes the text, and is labelled there.
        return local_history::plain(recording ? "Choose recording destination" : "Choose capture destination");
      },
      // Not view edits.
      [](const match::OneOf<OutputEdited, OpenEditor, Undo, Redo, Naming, ChooseFolder, Manage, CloseSheet, Edit,
                            ConfirmRemove, AskRemove, AddFolder, Name, Folder, ChooseEditorFolder, EditorFolderChosen,
                            Save, Test, Cancel, BodyScrolled> auto&) -> Label { return std::nullopt; });
}

}  // namespace rudivedava::gui::destinations
