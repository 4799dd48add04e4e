/*
 * Gives a panel message the label its change carries in the local edit history, or none when it is
 * not a view edit; the handlers name the message types themselves, with no catch-all.
 */
#include "gui/features/capture_panel/messages/capture_panel_labels.hpp"

#include "match/match.hpp"

namespace rudivedava::gui::features::capture_panel {

using local_history::EditLabel;
using Label = std::optional<EditLabel>;

Label edit_label(const Msg& message) {
  using local_history::number_label;
  using local_history::plain;
  return match::match<Label>(
      message, [](const NumberText& m) -> Label { return number_label(m.kind); },
      [](const CaptureFormat&) -> Label { return plain("Change capture format"); },
      [](const ScheduleEnabled&) -> Label { return plain("Change scheduling"); },
      [](const OutputEdited&) -> Label {
        return EditLabel{"Edit capture output", "capture-output"};
      },
      [](const ToggleOptions&) -> Label { return plain("Change workbench view"); },
      // Not view edits.
      [](const match::OneOf<CaptureAndSave, CaptureAll, StartCaptureJob, Captured, Scheduled, RecordAll,
                            RecordAllStarted, RecordAllStopped, NumberReady, NumberTaken, ThumbnailReady, ToggleShell,
                            RevealFile, RevealFailed, CopyText, FillInTag, events::Embedded> auto&) -> Label {
        // ToggleShell lands here although ToggleOptions has a label. A message type added to the
        // list needs a place in one of these handlers, labelled or not.
        return std::nullopt;
      });
}

}  // namespace rudivedava::gui::features::capture_panel
