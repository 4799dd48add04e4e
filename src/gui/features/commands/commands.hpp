#pragma once
// The window's keyboard actions and menu commands: a key press becomes one
// of the keyboard's actions, and each action and each menu command is one
// row of a table that says in which states it is refused and what it sends
// otherwise (the other features' messages, a notice, a page to browse).
// What the keys read of the window comes through the Context.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/actions/actions.hpp"
#include "gui/features/commands/messages/commands_messages.hpp"
#include "gui/keys/keys.hpp"
#include "gui/message/message.hpp"
#include "gui/notice/notice.hpp"
#include "gui/task/task.hpp"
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

// What is in front of the main window, as the keys see it: the close
// dialog outranks the Settings window in use, which outranks a sheet (or
// the settings shown inline).
enum class Front : std::uint8_t { window, sheet, settings_window, close_dialog };

struct Context {
  const session::SessionSnapshot& snapshot;
  const session::CameraSnapshot* camera = nullptr;  // the selected camera, when the snapshot has it
  bool selection = false;                           // a camera is shown, listed or not
  // A sheet is in front, as the sheet layer says, and what Escape sends it
  // (none: the sheet keeps the key).
  bool sheet = false;
  std::optional<Message> sheet_escape;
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

// What the window is to do besides the feature's own state.
struct Said {
  struct Notice {
    std::string text;
    std::optional<std::string> detail;
    notice::Level level = notice::Level::info;
  };
  // The capture panel's options card opens (before anything is sent).
  bool capture_options_open = false;
  // The session command copied: the window remembers the copy; with
  // `copy_replaces_notice` the notice the picture shows gives way first.
  std::optional<std::string> copied;
  bool copy_replaces_notice = false;
  std::optional<Notice> notice;
  std::optional<std::string> browse;  // an address to open in the browser
  // Messages the window handles at once, in this order.
  std::vector<Message> send;
  // Messages the window's task publishes afterwards.
  std::vector<Message> publish;
  // The main window's full screen turns on or off.
  bool full_screen = false;
};

struct Update {
  BasicTask<Msg> task;
  Said said;
};

Update update(State& state, const Msg& message, const Context& context);

// Carries out a keyboard action as the state in front has it; an action
// refused in that state does nothing.
Update perform(keys::Action action, const Context& context);
// Whether the action is refused where the Context stands.
bool refused(keys::Action action, const Context& context);

// Full screen on and off for the window; its new mode comes back as the
// window's WindowModeChanged.
Task full_screen_toggle(WindowId window);

// Tab (`back` false) and Shift+Tab: the focus to the next or previous
// control that takes it, round from the last to the first.
BasicTask<Msg> focus_next(bool back);

// The about line: "Rudivedava {version} on linux {machine}".
std::string about_line();

// Opens the address in the desktop's browser (only https:// addresses
// open); the notice to show when it could not.
std::optional<Said::Notice> open_in_browser(const reveal::Opener* opener, const std::string& address);

}  // namespace rudivedava::gui::features::commands
