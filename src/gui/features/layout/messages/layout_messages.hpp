#pragma once
// What the window's layout hears: the panel toggles of the toolbar, the
// strip, the stage, the keyboard and the menus, the activity drawer's copy
// of the log, the pointer moving over the picture, what the window asks of
// the panels for its other parts (a panel to open, the panels to put
// away), and the platform's news of the window's chrome as the window
// passes it on (its size, focus, occlusion, the desktop's appearance, the
// display's refresh and scale).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "gui/platform/shell.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::gui::features::layout {

using platform::WindowId;

// The sidebar's toggle: it closes when it shows, else opens (also out of
// image only).
struct ShowSidebar {};
// The Features column's toggle, the same way.
struct ShowInspector {};
// The picture alone, without panels and toolbar, or back.
struct ToggleImageOnly {};
// The activity drawer's toggle.
struct ToggleActivity {};
// The activity drawer opens.
struct ShowActivity {};
// The activity drawer opens with the camera's entries marked.
struct ShowErrorInActivity {
  std::string camera;
};
// The pointer moved over the picture: its controls show for a while.
struct PointerActivity {};
// The pointer came onto the stage's controls (they stay while it rests
// there) or left them.
struct ControlsHovered {
  bool hovered = false;
};
// The Features column opens; `at_once`: its width starts moving now, before
// the next pass (a camera handed to the person by the assistant).
struct OpenInspector {
  bool at_once = false;
};
// The sidebar opens in both layouts and stays while no camera is selected
// (the assistant handing its dataset back).
struct HoldSidebar {};
// Escape with nothing else to close: image only ends, else the narrow
// layout's slide-over panels close.
struct ClosePanels {};
// The main window's new size.
struct Resized {
  Size size;
};
// One of the workbench's windows gained the focus.
struct Focused {
  WindowId window = 0;
};
// One of the workbench's windows lost the focus.
struct Unfocused {
  WindowId window = 0;
};
// Whether the main window is hidden behind others; none: not known.
struct Occluded {
  std::optional<bool> occluded;
};
// The desktop's appearance: dark or not.
struct Appearance {
  bool dark = false;
};
// The display's refresh interval; none: not known.
struct DisplayRefresh {
  std::optional<std::chrono::nanoseconds> interval;
};
// A window's pixels per point.
struct Scaled {
  WindowId window = 0;
  float factor = 1;
};
// A window of the workbench other than the main one closed.
struct WindowClosed {
  WindowId window = 0;
};
// The sidebar's tab chosen: 1 the video panel, any other the capture panel.
struct SelectPanel {
  std::uint8_t tab = 0;
};
// The tab shows in the opened sidebar and its button takes the focus (the
// strip's pills, the keyboard and the menus).
struct OpenPanel {
  std::uint8_t tab = 0;
};
// The Features column opens with its search field focused.
struct ShowCameraFeatures {};
// The capture panel shows in the opened sidebar with its frame count
// focused and selected; the quick guide that asked for it closes.
struct FocusFrameCount {};
// The connect bar's address field takes the focus with its text selected,
// out of image only; the quick guide that asked for it closes (the menus,
// the keyboard, the guide, another window's Connect Camera).
struct FocusConnect {};
// The activity drawer's Copy log: the session's log goes to the clipboard.
struct CopyActivityLog {};

RDV_MESSAGE_LIST(Msg, ShowSidebar, ShowInspector, ToggleImageOnly, ToggleActivity, ShowActivity, ShowErrorInActivity,
                 PointerActivity, ControlsHovered, OpenInspector, HoldSidebar, ClosePanels, Resized, Focused, Unfocused, Occluded,
                 Appearance, DisplayRefresh, Scaled, WindowClosed, SelectPanel, OpenPanel, ShowCameraFeatures,
                 FocusFrameCount, FocusConnect, CopyActivityLog);

}  // namespace rudivedava::gui::features::layout
