/*
 * Sorts every message of the column into undoable view edits and the rest with one match over the
 * variant. The match has no catch-all case, so a message added to Msg needs a place here too.
 */
#include "gui/features/features_column/messages/features_column_labels.hpp"

#include "match/match.hpp"

namespace rudivedava::gui::features::features_column {

using local_history::EditLabel;
using Label = std::optional<EditLabel>;

Label edit_label(const Msg& message) {
  using local_history::plain;
  return match::match<Label>(
      message,
      [](const match::OneOf<ToggleCameraDetails, ToggleHistogram, ToggleFocusRegion> auto&) -> Label {
        // Plain labels carry no key of their own here, unlike the typed texts below.
        return plain("Change workbench view");
      },
      [](const FeatureSearch&) -> Label {
        return EditLabel{"Search features", "search"};
      },
      [](const FeatureDraft& m) -> Label {
        // Typing in "Gain" gives "Edit Gain" under "feature:Gain"; the prefix keeps a feature
        // called "search" apart from the search field's key.
        return EditLabel{"Edit " + m.feature, "feature:" + m.feature};
      },
      [](const match::OneOf<AutoTargetRelease, AutoTargetSet> auto&) -> Label {
        // AutoTargetDrag is among the unlabelled messages, so a drag is labelled at its release,
        // not at each move.
        return plain("Change auto exposure balance");
      },
      // Not view edits.
      [](const match::OneOf<ExpandAll, ToggleCategory, ShowMore, RefreshFeatures, FeaturesRead, SetAuto, AutoTargetDrag,
                            ToggleAutoChanges, AutoAnswered, CommitFeature, SubmitFeature, SetFeature, ExecuteFeature,
                            FeatureAnswered, StreamAnswered, Replayed, ToggleStreaming, AllStreaming, AllAuto, Undo,
                            Redo, ScanAndSave, ShowNetworkReport, OpenSetups, StopAssistantTask, TakeOverCamera> auto&)
          -> Label { return std::nullopt; });
}

}  // namespace rudivedava::gui::features::features_column
