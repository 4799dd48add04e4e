/*
 * Sorts the storage limits messages into undoable view edits, each given an undo label, and the
 * rest, which yield none.
 */
#include "gui/features/storage_limits/messages/storage_limits_labels.hpp"

#include "match/match.hpp"

namespace rudivedava::gui::features::storage_limits {

using local_history::EditLabel;
using Label = std::optional<EditLabel>;

Label edit_label(const Msg& message) {
  using local_history::number_label;
  using local_history::plain;
  // A typed limit is labelled by its field alone; the text typed plays no part.
  return match::match<Label>(
      message, [](const LimitText& m) -> Label { return number_label(m.kind); },
      [](const match::OneOf<StoragePolicyChoice, AnswerDeleting> auto&) -> Label {
        // An answer gets this label whether it confirmed or cancelled.
        return plain("Change storage limit action");
      },
      [](const StorageOnFull&) -> Label { return plain("Change retention"); },
      [](const ToggleStorageSection&) -> Label { return plain("Change workbench view"); },
      // Not view edits.
      [](const match::OneOf<StoragePolicyRead> auto&) -> Label { return std::nullopt; });
}

}  // namespace rudivedava::gui::features::storage_limits
