#pragma once
// What a Save-to picker hears: its views' choices and edits (the Save-to
// list, the destinations sheet with its manager and editor) and the
// answers of the folder dialogs it asks for. Each panel carries its
// picker's input in a message of its own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "gui/destinations/naming_presets/naming_presets.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::gui::destinations {

// One entry of the Save-to list: its text, and the destination it names
// (none: "This computer").
struct Choice {
  std::string label;
  std::optional<std::string> destination;
  friend bool operator==(const Choice&, const Choice&) = default;
};

#define RDV_DESTINATION_INPUT(Type, ...)                        \
  struct Type {                                                 \
    __VA_ARGS__                                                 \
    friend bool operator==(const Type&, const Type&) = default; \
  }

// The output template or path as typed in the panel's field.
RDV_DESTINATION_INPUT(OutputEdited, std::string text;);
// The sheet opened on a new destination's form: the Quick Command's "New
// destination…".
RDV_DESTINATION_INPUT(OpenEditor, );
// The editor's form undo and redo.
RDV_DESTINATION_INPUT(Undo, );
RDV_DESTINATION_INPUT(Redo, );
RDV_DESTINATION_INPUT(Choose, Choice choice;);
// The output pattern as typed in the picker.
RDV_DESTINATION_INPUT(Pattern, std::string text;);
RDV_DESTINATION_INPUT(Naming, naming_presets::Naming naming = naming_presets::Naming::ByDate;);
// The folder dialog for "This computer", and its answer (none: cancelled).
RDV_DESTINATION_INPUT(ChooseFolder, );
RDV_DESTINATION_INPUT(FolderChosen, std::optional<std::string> path;);
// Save to the mounted drive at this index of the picker's volumes.
RDV_DESTINATION_INPUT(ChooseDrive, std::size_t index = 0;);
RDV_DESTINATION_INPUT(Manage, );
RDV_DESTINATION_INPUT(CloseSheet, );
RDV_DESTINATION_INPUT(Edit, std::string destination;);
// The removal question answered yes.
RDV_DESTINATION_INPUT(ConfirmRemove, std::string destination;);
// The removal question asked, or withdrawn (none).
RDV_DESTINATION_INPUT(AskRemove, std::optional<std::string> destination;);
RDV_DESTINATION_INPUT(AddFolder, );
// The editor's fields as typed.
RDV_DESTINATION_INPUT(Name, std::string text;);
RDV_DESTINATION_INPUT(Folder, std::string text;);
// The editor's folder dialog, and its answer (none: cancelled).
RDV_DESTINATION_INPUT(ChooseEditorFolder, );
RDV_DESTINATION_INPUT(EditorFolderChosen, std::optional<std::string> path;);
RDV_DESTINATION_INPUT(Save, );
RDV_DESTINATION_INPUT(Test, );
// The removal question withdrawn, else the editor left.
RDV_DESTINATION_INPUT(Cancel, );
// The sheet body's scroll report: scrolled away from its start.
RDV_DESTINATION_INPUT(BodyScrolled, bool scrolled = false;);

#undef RDV_DESTINATION_INPUT

RDV_MESSAGE_LIST(Input, OutputEdited, OpenEditor, Undo, Redo, Choose, Pattern, Naming, ChooseFolder, FolderChosen,
                 ChooseDrive, Manage, CloseSheet, Edit, ConfirmRemove, AskRemove, AddFolder, Name, Folder,
                 ChooseEditorFolder, EditorFolderChosen, Save, Test, Cancel, BodyScrolled);

}  // namespace rudivedava::gui::destinations
