#pragma once
// The window's keyboard actions and menu commands: a key press becomes one
// of the keyboard's actions, and each action and each menu command is one
// row of a table that says in which states it is refused and what it asks
// of the window otherwise (a panel, a capture, a sheet, a notice, a page to
// browse).
// What the keys read of the window comes through the Context.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/actions/actions.hpp"
#include "gui/features/commands/messages/commands_messages.hpp"
#include "gui/features/events/events.hpp"
#include "gui/keys/keys.hpp"
#include "gui/notice/notice.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::features::commands {

// A menu's edit request for the focused field: its count and the Edit
// payload (0 cut, 1 copy, 2 paste, 3 select all).
using EditRequest = std::pair<std::uint64_t, std::uint8_t>;

struct State {
  bool popup_open = false;  // a drop-down list's popup is open
  // The menus' last widget request: a counter and the request number, and
  // the window whose focused field it is for.
  std::optional<EditRequest> widget_request;
  std::optional<WindowId> widget_request_window;
};

// Waits for no answer: it turns the menus' commands into the window's
// messages.
inline bool busy(const State&) { return false; }

// What is in front of the main window, as the keys see it: the close
// dialog outranks the Settings window in use, which outranks a sheet (or
// the settings shown inline).
enum class Front : std::uint8_t { window, sheet, settings_window, close_dialog };

struct Context {
  const session::SessionSnapshot& snapshot;
  const session::CameraSnapshot* camera = nullptr;  // the selected camera, when the snapshot has it
  bool selection = false;                           // a camera is shown, listed or not
  // A sheet is in front, as the sheet layer says, and whether it takes
  // Escape (else it keeps the key).
  bool sheet = false;
  bool sheet_takes_escape = false;
  // What the Help and Quick Command keys turn over: the guide and the
  // assistant's panel are open.
  bool guide_open = false, assistant_open = false;
  bool close_dialog = false;
  bool settings_in_use = false;  // the Settings window has the focus
  bool field_focused = false;    // a text field had the keyboard focus
  WindowId window = 0;                      // the main window
  std::optional<WindowId> settings_window;  // the Settings window while it is open
  std::optional<WindowId> last_focused_window;
  std::string_view session_name;
};

// A sheet, the settings inline or the close dialog in front of the window.
bool modal(const Context& context);
Front front(const Context& context);

// What a key or a menu command asks of the window, by kind of request.

// A panel of the window's body opens, closes or turns over.
enum class Panel : std::uint8_t {
  close_panels,     // the narrow panels close, image only ends
  connect_field,    // the connect field takes the focus
  feature_search,   // the Features column opens at its top
  camera_features,  // the camera's features shown
  capture_tab,
  video_tab,
  activity_log,  // turns over
  inspector,
  sidebar,
  image_only,  // turns over
};
struct PanelAsked {
  Panel panel{};
};

// The picture's zoom or one of its tools.
enum class View : std::uint8_t { zoom_in, zoom_out, zoom_to_fit, actual_pixels, histogram, focus_region };
struct ViewAsked {
  View view{};
};

// The window's history steps back (`undo`) or forward.
struct HistoryAsked {
  bool undo = true;
};

// Something the cameras are to do: `on` for the automatic and every-camera
// switches, `camera` the one to disconnect.
enum class CameraRequest : std::uint8_t {
  toggle_streaming,
  automatic,      // the selected camera automatic (`on`) or manual
  all_streaming,  // every stream starts (`on`) or stops
  all_automatic,  // every camera automatic (`on`) or manual
  refresh_features,
  discover,
  disconnect,
  connect_another,  // in a window of its own: the host reuses an idle one or opens one
};
struct CameraAsked {
  CameraRequest request{};
  bool on = false;
  std::string camera;
};

// A capture or recording: `on` for every camera's recording.
enum class CaptureRequest : std::uint8_t {
  capture_and_save,
  capture_all,
  toggle_recording,
  record_all,  // every camera records (`on`), or every recording stops
  stop_recording,
  schedule,  // the capture schedule on
};
struct CaptureAsked {
  CaptureRequest request{};
  bool on = false;
};

// A sheet or panel in front of the window opens (`open`) or closes.
enum class Sheet : std::uint8_t {
  settings,       // the Settings window
  quick_command,  // the assistant's panel
  guide,
  agent_briefing,
  about,
  save_setup,
  restore_setup,
  software_update,
  capture_destinations,
};
struct SheetAsked {
  Sheet sheet{};
  bool open = true;
};

// Escape goes to the sheet in front, which takes it as its own.
struct EscapeSheet {};

// The close dialog goes (`cancel_close`), the application is to quit, or
// the window asks to close.
enum class Closing : std::uint8_t { cancel_close, quit, window };
struct CloseAsked {
  Closing what{};
  WindowId window = 0;  // the window to close
};

// The main window's full screen turns on or off.
struct FullScreen {};

// The session command copied: the window remembers the copy; with
// `replaces_notice` the notice the picture shows gives way first.
struct Copied {
  std::string text;
  bool replaces_notice = false;
};

// The capture panel's options card opens.
struct CaptureOptionsOpen {};

// An address to open in the browser.
struct Browse {
  std::string address;
};

// What the keys and menus raise (the options card before what opens it).
RDV_MESSAGE_LIST(Event, events::Notice, CaptureOptionsOpen, Copied, Browse, PanelAsked, ViewAsked, HistoryAsked,
                 CameraAsked, CaptureAsked, SheetAsked, EscapeSheet, CloseAsked, FullScreen);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context);

// Carries out a keyboard action as the state in front has it; an action
// refused in that state does nothing.
Update perform(keys::Action action, const Context& context);
// Whether the action is refused where the Context stands.
bool refused(keys::Action action, const Context& context);

// Tab (`back` false) and Shift+Tab: the focus to the next or previous
// control that takes it, round from the last to the first.
BasicTask<Msg> focus_next(bool back);

// The about line: "Rudivedava {version} on linux {machine}".
std::string about_line();

// Opens the address in the desktop's browser (only https:// addresses
// open); the notice to show when it could not.
std::optional<Notice> open_in_browser(const reveal::Opener* opener, const std::string& address);

}  // namespace rudivedava::gui::features::commands
