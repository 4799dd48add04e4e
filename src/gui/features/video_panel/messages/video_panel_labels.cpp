/*
 * Maps each video panel message to an undo label, or to none when it edits nothing in the view.
 * The typed texts carry a key of their own next to the label, while the picked values have just a
 * label.
 */
#include "gui/features/video_panel/messages/video_panel_labels.hpp"

#include "match/match.hpp"

namespace rudivedava::gui::features::video_panel {

using local_history::EditLabel;
using Label = std::optional<EditLabel>;

Label edit_label(const Msg& message) {
  using local_history::number_label;
  using local_history::plain;
  // The match has no catch-all: the last handler names its message types, so a new one has to be
  // placed here on purpose.
  return match::match<Label>(
      message, [](const NumberText& m) -> Label { return number_label(m.kind); },
      [](const VideoCodec&) -> Label { return plain("Change video codec"); },
      [](const ForwardEncoderText&) -> Label {
        return EditLabel{"Edit encoder", "encoder"};
      },
      [](const ForwardBitrateText&) -> Label {
        return EditLabel{"Edit bitrate", "bitrate"};
      },
      [](const ChooseRecordingDestination&) -> Label { return plain("Change video output"); },
      [](const OutputEdited&) -> Label {
        // Shares no key with the encoder or bitrate, so edits of different fields stay separate
        // undo steps.
        return EditLabel{"Edit recording output", "record-output"};
      },
      // Not view edits.
      [](const match::OneOf<AllowVisibleSecret, StartRecording, StopRecording, ToggleRecording, RecordingStarted,
                            RecordingStopped, ToggleSettings, ToggleLocation, CopyCommand, RevealFile,
                            events::Embedded> auto&) -> Label { return std::nullopt; });
}

}  // namespace rudivedava::gui::features::video_panel
