#pragma once
// The sheet layer over a workbench window: whether a sheet is in front (the
// table of registered sheets in gui/workbench/sheet_layer.hpp says which; each sheet keeps
// whether it is open, the layer reads that and never changes it), the backdrop that fades in behind it and out after the last one,
// the window that is in use, and the close dialog: closing the window of a
// camera that records to a file asks first, and a final save that failed
// keeps the window open and says why.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "gui/animation/animation.hpp"
#include "gui/features/events/events.hpp"
#include "gui/features/sheets/messages/sheets_messages.hpp"
#include "gui/notice/notice.hpp"
#include "gui/scene/table.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::gui::features::sheets {

// The close dialog: without an error the confirmation to stop a recording,
// with one the final save that failed.
struct ClosePrompt {
  std::optional<std::string> error;
  WindowId window = 0;
  bool quit = false;
};

struct State {
  std::optional<ClosePrompt> close_prompt;
  bool quit_prompt = false;  // quitting waits on the assistant quit dialog
  bool prompt_quits = true;  // its Stop and quit quits, else closes the window
  // The window of the workbench last in use (its main or Settings window).
  std::optional<WindowId> last_focused_window;
  AnimatedValue fade{0, std::chrono::milliseconds(220), std::chrono::milliseconds(140), false};
};

// Waits for no answer: its prompts wait for the person, not for an answer.
inline bool busy(const State&) { return false; }

// What the layer reads of the window.
struct Context {
  bool covered = false;  // a sheet covers the main window
  WindowId window = 0;  // the main window
  std::optional<WindowId> settings_window;
  bool closing = false;            // a close is under way
  bool only_window = true;         // no other workbench window is open
  bool recording_to_file = false;  // the window's camera records to a file
};

// What the layer asks of the window, each raised when it is to happen:
// the Settings window closes (its close button);
struct CloseSettings {};
// the sheet in front closes as Escape closes it (the main window's close
// button over a sheet);
struct CloseSheet {};
// the assistant's task ends, before the quit that follows;
struct StopAssistant {};
// the host quits every window;
struct QuitAll {};
// the final save runs and the window closes (`quit`: to quit).
struct Finish {
  bool quit = false;
};

// And a notice.
RDV_MESSAGE_LIST(Event, events::Notice, CloseSettings, CloseSheet, StopAssistant, QuitAll, Finish);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context);

// The close dialog or the assistant quit dialog is up (in whichever window
// of the workbench).
bool prompting(const State& state);
// A sheet (`covered`) or the dialog is in front of the window.
bool modal_state(const State& state, bool covered);
// A scene may open the guide: it is open already, or nothing else is in
// front (a sheet, the dialog, or a panel the layer does not draw).
bool guide_may_open(const State& state, bool guide_open, bool covered, bool panel_in_front);

// The height bounds of sheets for a window height: the sign-in sheet's, and
// the one of sheets that bring their own bodies (bound B).
float sign_in_height_bound(float window_height);
float sheet_height_bound(float window_height);

// The backdrop heads for where the open sheets (`covered`) and the dialog say.
template <class MotionOf>
void retarget(State& state, bool covered, Instant now, MotionOf&& motion) {
  const float target = modal_state(state, covered) ? 1 : 0;
  if (state.fade.target() != target) animate_to(state.fade, now, target, motion());
}

bool animating(const State& state, Instant now, const Motion& motion);

// What the layer draws over the window's content at this pass.
struct Model {
  bool covered = false;  // a sheet covers the content
  float backdrop = 0;    // the backdrop's strength (0..1)
  bool efficient = false;
  bool blocked = false;  // the dialog is up: nothing beneath takes input
  // The dialog as this window shows it (a dialog of the workbench's other
  // window blocks this one without showing here); a failed save's error
  // without the dialog's own lead.
  std::optional<ClosePrompt> prompt;
  bool quit_prompt = false;  // the assistant quit dialog
  float width = 0, height = 0;  // the window's, which the dialogs fit
};
Model model(const State& state, bool covered, WindowId window, Instant now, const Motion& motion, bool efficient);

// The failed save's error as the close dialog shows it after its own
// "Could not save settings: ".
std::string close_dialog_error(std::string text);

// ---- screenshot scenes ----
// "close-error": the dialog of a final save that failed while quitting.
void show_close_error(State& state, std::string error, WindowId window);

// What the layer's scene words act on: its state, and the window the
// dialog shows in.
struct ScenePart {
  State& state;
  WindowId window = 0;
};
// The screenshot scene words the layer takes.
std::span<const scene::Entry<ScenePart>> scene_words();

}  // namespace rudivedava::gui::features::sheets
