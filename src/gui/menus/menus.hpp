#pragma once
// The window's menus: five menus ("File", "Edit", "View", "Camera", "Help")
// built from scratch out of what the window shows and awaits, whenever a
// reader needs them (the in-window bar on every event, the desktop's global
// menu after each update). One build decides, in one place, which commands
// the window accepts at this moment; nothing here is kept between builds.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/keys/keys.hpp"
#include "session_protocol/snapshot.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::menus {

// What a menu item asks the window to do: a kind and its payload byte.
struct Command {
  enum Kind : std::uint8_t {
    Action = 0,  // payload: a keyboard action's number
    Edit = 1,    // 0 cut, 1 copy, 2 paste, 3 select all
    DisconnectCamera = 2,
    AllStreams = 3,      // 1 start, 0 stop
    ExposureForAll = 4,  // 1 automatic, 0 manual
    RecordAll = 5,
    RefreshFeatures = 6,
    ManageDestinations = 7,
    RecordingOrForwarding = 8,
    ScheduleCapture = 9,
    Quit = 10,
    ConnectAgent = 11,
    SaveSetup = 12,
    RestoreSetup = 13,
    Update = 14,
    HelpLink = 15,  // 0 documentation, 1 troubleshooting, 2 release notes, 3 problem report
    About = 16,     // the About page (the Help menu's home for it here)
  };
  std::uint8_t kind = 0;
  std::uint8_t payload = 0;
  friend bool operator==(const Command&, const Command&) = default;
};

// Edit's payloads.
enum class EditKind : std::uint8_t { cut = 0, copy = 1, paste = 2, select_all = 3 };

struct Item {
  std::string title;
  std::optional<keys::Chord> key;  // the key equivalent, as the window's shortcuts read it
  Command command;
  bool enabled = false;
  bool checked = false;
  bool checkable = false;  // a check item, read as one whether on or off
  // The action's other keys (a bare letter, Space, a second chord): shown
  // beside the key equivalent so that every key the item has is seen, but
  // never taken as the item's shortcut by the bar.
  std::vector<keys::Chord> other_keys;
};

struct Menu {
  std::vector<std::optional<Item>> items;  // an absent item is a separator
  std::string_view title;
};

// The operations a window awaits, by the kinds the menus weigh.
enum class OperationKind : std::uint8_t {
  discover = 0,
  network_scan = 1,
  disconnect = 3,
  start = 4,
  stop = 5,
  capture = 6,
  auto_exposure = 7,
  manual_exposure = 8,
  exposure = 9,
  features = 10,
  schedule = 11,
  forward = 14,
  stop_forward = 15,
  set = 20,
  set_many = 21,
  apply_setup = 24,
};

// One awaited operation: its kind, the sub-kind byte of forwards (1: every
// camera), the setting it writes, the camera it is for (none: every
// camera), and whether it is under way.
struct Pending {
  OperationKind kind = OperationKind::discover;
  std::uint8_t sub_kind = 0;
  std::optional<std::string> setting;
  std::optional<std::string> camera;
  bool in_flight = true;
  bool user = true;  // a discovery the person asked for, not the welcome's own
};

// The awaited kinds that change a camera's settings or its stream: other
// camera changes wait while one is under way.
bool changes_camera(OperationKind kind);

// Whether one of the awaited operations is under way with the pattern's
// kind (and its sub-kind for forwards, its setting for the two writes).
bool operation_in_flight(std::span<const Pending> awaited, const Pending& pattern);

// What the menus read of the window.
struct Window {
  const session::SessionSnapshot& snapshot;
  const session::CameraSnapshot* connected = nullptr;  // the window's camera, when connected
  // What a camera can do, as its family says (the menus never ask its transport).
  std::function<types::Capabilities(const types::CameraInfo&)> capabilities;
  std::span<const Pending> awaited;
  // The window's actor: the session's activity records under any other
  // are other clients' operations.
  std::string_view actor;

  // Sheets and editors over the window.
  bool sign_in = false, guide = false, quick_command = false, network_report = false, analytics = false,
       resources = false, update_sheet = false, setups = false;
  bool settings_shown = false;  // the settings shown inside the main window
  bool capture_destinations = false, recording_destinations = false, destinations_job = false;
  bool settings_window_focused = false;  // the separate Settings window has the focus
  bool closing = false;
  bool close_confirmation = false;  // a close or quit confirmation shows
  bool text_focus = false;          // a text input of the window has the keyboard focus

  // The edit history's newest labels, and whether an undo or redo is applied now.
  std::optional<std::string> undo_label, redo_label;
  bool undo_replaying = false;

  // The view.
  bool sidebar_visible = false, inspector_visible = false, activity_shown = false;
  std::optional<std::uint8_t> panel;  // 0 capture, 1 record and forward
  bool picture = false;               // the stage shows a picture
  bool zoom_to_fit = true;
  double zoom = 1.0;
  bool histogram = false, focus_region = false, image_only = false, full_screen = false;

  std::optional<std::string> announced_update;  // the newer release an update check announced
};

// As above, or another client of the session runs one (for the camera the
// pattern names, when it names one); another client's capture holds back
// nothing here.
bool operation_in_flight(const Window& w, const Pending& pattern);

// The derived conditions, evaluated once per build.
struct Conditions {
  bool ready = false, selected = false, scanner = false, busy = false, several = false, nobody_records = true;
};
Conditions conditions(const Window& w);

// Whether a sheet of the window is open (an editor counts, the settings
// inside the window too).
bool has_modal(const Window& w);

// An item sending the keyboard action, with its key equivalent.
Item push_item(std::string title, keys::Action action, bool enabled);
// The Undo item (`undo` true) or the Redo item.
Item undo_item(const Window& w, bool busy, bool undo);
// The five menus for the window as it is now.
std::vector<Menu> desktop_items(const Window& w);
// "Settings…", put after "Manage Destinations…" in File.
void insert_settings(std::vector<Menu>& menus, bool enabled);

// The key equivalent of an action: its first binding with a modifier, or
// F1, F5 or F11; none for Close Panel and for bare keys.
std::optional<keys::Chord> key_equivalent(keys::Action action);

// The window's shortcut text of every key an item has, its key equivalent
// first ("Ctrl+R, F5", "Space"), or "".
std::string key_text(const Item& item);

}  // namespace rudivedava::gui::menus
