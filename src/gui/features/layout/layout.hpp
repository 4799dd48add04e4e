#pragma once
// The window's layout and chrome around the stage: which panels show (the
// sidebar, the Features column, the activity drawer, image only), the
// animated widths and fades of the body, the stage controls that show
// while the pointer moves, and what the platform said of the window (its
// size, focus, occlusion, the desktop's appearance, the display's refresh
// and scale). In a wide window the panel flags are the
// preferences' (the window says what to set); a narrow window keeps its
// own, at most one slide-over panel open.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "gui/animation/animation.hpp"
#include "gui/features/events/events.hpp"
#include "gui/features/layout/messages/layout_messages.hpp"
#include "gui/scene/table.hpp"
#include "gui/stage/stage_sizes.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::gui::features::layout {

struct State {
  bool sidebar_open_narrow = false, inspector_open_narrow = false;
  bool sidebar_forced = false;  // opened while no camera was selected
  bool image_only = false;
  bool activity_open = false;
  std::optional<std::string> activity_camera;  // the camera whose entries the drawer shows marked
  std::optional<Instant> panels_hidden_at;     // when the panels were last hidden
  bool had_camera = false;                     // a camera was selected at the last pass
  AnimatedValue sidebar_anim{0, std::chrono::milliseconds(200), std::chrono::milliseconds(160), true};
  AnimatedValue features_anim{0, std::chrono::milliseconds(200), std::chrono::milliseconds(160), true};
  AnimatedValue chrome_anim{1, std::chrono::milliseconds(240), std::chrono::milliseconds(200), true};
  AnimatedValue activity_anim{0, std::chrono::milliseconds(200), std::chrono::milliseconds(160), true};
  AnimatedValue panels_hint_anim{0, std::chrono::milliseconds(140), std::chrono::milliseconds(300), false};
  AnimatedValue stage_reveal_anim{1, std::chrono::milliseconds(240), std::chrono::milliseconds(200), false};
  // The stage controls show while the pointer moved in the last 2 s.
  AnimatedValue controls_anim{1, std::chrono::milliseconds(140), std::chrono::milliseconds(300), false};
  std::optional<Instant> pointer_instant;
  bool controls_hovered = false;  // the pointer rests on them: they stay
  // The main window's size in interface units.
  Size window_size{1280, 840};
  bool focused = false;                    // one of the workbench's windows has the focus
  std::optional<WindowId> focused_window;  // which one
  bool window_hidden = false;              // the main window is behind others
  bool system_dark = false;
  std::optional<std::chrono::nanoseconds> display_interval;  // the display's refresh, once known
  std::map<WindowId, float> window_scales;                   // pixels per point, by window
  std::optional<Instant> accessibility_checked_at;  // the desktop's display settings last read
};

// Waits for no answer: it keeps the window's chrome as the platform tells it.
inline bool busy(const State&) { return false; }

// A window this wide or wider lays its panels out beside the stage, and
// its panel flags are the preferences'.
inline bool wide(const State& state) { return state.window_size.width >= 1080; }

// What the panels' flags depend on: the window's width (wide: the
// preferences hold them), whether a camera is selected, and the
// preferences' two flags.
struct Panels {
  bool wide = false;
  bool camera = false;
  bool sidebar_open = false, inspector_open = false;
};

struct Context {
  Panels panels;
  Instant now{};
  Motion motion;
  WindowId window = 0;                      // the main window
  std::optional<WindowId> settings_window;  // the Settings window while it is open
};

// The preferences' sidebar flag is to be set (a wide window's sidebar
// opens or closes).
struct SidebarOpen {
  bool open = false;
};
// The preferences' Features column flag is to be set.
struct InspectorOpen {
  bool open = false;
};
// The preferences' sidebar tab is to be set: 1 the video panel, any other
// the capture panel.
struct TabChosen {
  std::uint8_t tab = 0;
};

// The activity drawer's Copy log was pressed: the window copies the
// session's log to the clipboard.
struct LogCopyAsked {};

// What the layout tells the window besides its own state: the preferences'
// panel flags and tab to set, the quick guide to close (a field it offered
// was asked for), and the log to copy.
RDV_MESSAGE_LIST(Event, events::CloseGuide, SidebarOpen, InspectorOpen, TabChosen, LogCopyAsked);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context);

// Whether each panel shows now.
bool sidebar_visible(const State& state, const Panels& panels);
bool inspector_visible(const State& state, const Panels& panels);
// Whether the Features column is set to show, camera or not.
bool inspector_set(const State& state, const Panels& panels);
// The pointer rested long enough for the picture to take another move.
bool pointer_throttle_passed(const State& state, Instant now);

// The body's animated values at this instant (`settled`: the panels,
// toolbar and drawer where their animations end); the welcome entrance is the
// window's.
gui::stage::Animations animations(const State& state, Instant now, const Motion& motion, bool settled = false);

// The animations head for where the flags say: the panels, the toolbar and
// drawer by image only, the hint for 2 s after the panels were hidden, the
// reveal when a camera arrives (`camera`: the selected camera is in the
// snapshot). `motion` is asked only for one that moved.
template <class MotionOf>
void retarget(State& state, const Panels& panels, bool camera, Instant now, MotionOf&& motion) {
  const auto to = [&](AnimatedValue& v, float target) {
    if (v.target() != target) animate_to(v, now, target, motion());
  };
  to(state.sidebar_anim, sidebar_visible(state, panels) ? 1 : 0);
  to(state.features_anim, camera && inspector_visible(state, panels) ? 1 : 0);
  to(state.chrome_anim, state.image_only ? 0 : 1);
  to(state.activity_anim, state.activity_open ? 1 : 0);
  const bool hinting =
      state.image_only && state.panels_hidden_at && now - *state.panels_hidden_at < std::chrono::seconds(2);
  to(state.panels_hint_anim, hinting ? 1 : 0);
  if (camera && !state.had_camera) {
    state.stage_reveal_anim.jump(0);
    animate_to(state.stage_reveal_anim, now, 1, motion());
  }
  // Controls that went with their camera are no longer under the pointer.
  if (!camera) state.controls_hovered = false;
  state.had_camera = camera;
}

// The stage controls fade once the pointer has rested for two seconds off
// them.
template <class MotionOf>
void fade_controls(State& state, Instant now, MotionOf&& motion) {
  if (state.controls_anim.target() != 0 && !state.controls_hovered &&
      (!state.pointer_instant || now - *state.pointer_instant >= std::chrono::seconds(2)))
    animate_to(state.controls_anim, now, 0, motion());
}

bool animating(const State& state, Instant now, const Motion& motion);

// The desktop's accessibility display settings (contrast, reduced motion)
// are read again every 2 s while the window runs: true when a read is due
// now, which is then noted. The first tick counts from the read at start.
bool accessibility_check_due(State& state, Instant now);

// The stage controls in view at once, as if the pointer had just moved
// (the window's first pass, screenshot scenes).
void show_controls(State& state, Instant now);

// A screenshot scene's layout, at once: the activity drawer open; the
// narrow layout's Features column peeking unless its sidebar is open; the
// narrow sidebar open; image only; the panels hint in full.
void scene_show_activity(State& state);
void scene_peek(State& state);
void scene_open_sidebar(State& state);
void scene_image_only(State& state);
void scene_hint(State& state, Instant now);

// The screenshot scene words the feature takes, each on its own state.
std::span<const scene::Entry<State>> scene_words();

}  // namespace rudivedava::gui::features::layout
