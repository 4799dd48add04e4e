/*
 * Chooses a stage message's undo label by its type alone; the values it carries play no part.
 */
#include "gui/features/stage/messages/stage_labels.hpp"

#include "match/match.hpp"

namespace rudivedava::gui::features::stage {

using local_history::EditLabel;
using Label = std::optional<EditLabel>;

Label edit_label(const Msg& message) {
  using local_history::plain;
  return match::match<Label>(
      message,
      [](const ZoomBy&) -> Label {
        // One merge key whatever the factor, so zooming in and zooming out merge with each other
        // too.
        return EditLabel{"Zoom preview", "zoom"};
      },
      [](const match::OneOf<ZoomToFit, ActualPixels> auto&) -> Label { return plain("Change preview scale"); },
      // Not view edits.
      [](const match::OneOf<FrameReady, PreviewWake, ToggleSensorPixels> auto&) -> Label { return std::nullopt; });
}

}  // namespace rudivedava::gui::features::stage
