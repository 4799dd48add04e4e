/*
 * Sorts the messages by type alone into undoable view edits, which get a label, and the rest,
 * which get none.
 */
#include "gui/features/picture_tools/messages/picture_tools_labels.hpp"

#include "match/match.hpp"

namespace rudivedava::gui::features::picture_tools {

using local_history::EditLabel;
using Label = std::optional<EditLabel>;

Label edit_label(const Msg& message) {
  using local_history::plain;
  return match::match<Label>(
      message,
      [](const match::OneOf<ToggleHistogram, ToggleFocusRegion> auto&) -> Label {
        return plain("Change workbench view");
      },
      [](const RegionDragged&) -> Label {
        // The second string is the merge key: the steps of one drag carry the same one, so they
        // can join into a single undo entry.
        return EditLabel{"Move focus region", "focus-region"};
      },
      [](const FocusMetric&) -> Label { return plain("Change focus metric"); },
      [](const ResetFocusTrack&) -> Label { return plain("Reset focus peak"); },
      // Not view edits.
      [](const match::OneOf<RegionCleared, RegionDone, ExposureFeature, CameraShown, CaptureSaved> auto&) -> Label {
        return std::nullopt;
      });
}

}  // namespace rudivedava::gui::features::picture_tools
