/*
 * Sorts a layout message by its type alone into one of two undo labels or none; the message's
 * fields are not read. Each alternative of `Msg` is named in exactly one arm, with no catch-all,
 * so a new message needs a place here.
 */
#include "gui/features/layout/messages/layout_labels.hpp"

#include "match/match.hpp"

namespace rudivedava::gui::features::layout {

using local_history::EditLabel;
using Label = std::optional<EditLabel>;

Label edit_label(const Msg& message) {
  using local_history::plain;
  return match::match<Label>(
      message,
      [](const match::OneOf<ShowSidebar, ShowInspector, ToggleImageOnly, ToggleActivity, ShowActivity> auto&) -> Label {
        return plain("Change workbench view");
      },
      [](const match::OneOf<SelectPanel, OpenPanel> auto&) -> Label { return plain("Change settings panel"); },
      // Not view edits.
      [](const match::OneOf<ShowErrorInActivity, PointerActivity, ControlsHovered, OpenInspector, HoldSidebar, ClosePanels, Resized,
                            Focused, Unfocused, Occluded, Appearance, DisplayRefresh, Scaled, WindowClosed,
                            ShowCameraFeatures, FocusFrameCount, FocusConnect, CopyActivityLog> auto&) -> Label {
        // `ShowErrorInActivity` and `OpenInspector` yield no label, though `ShowActivity` and
        // `ShowInspector` do.
        return std::nullopt;
      });
}

}  // namespace rudivedava::gui::features::layout
