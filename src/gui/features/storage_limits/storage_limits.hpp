#pragma once
// The capture panel's storage limits: the person's limits from the
// preferences, edited as typed, and the cache of the app-wide policy and
// usage, read on the window's threads at most every 5 s.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "gui/animation/animation.hpp"
#include "gui/features/events/events.hpp"
#include "gui/features/storage_limits/messages/storage_limits_messages.hpp"
#include "gui/features/storage_limits/panel.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/scene/table.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::gui::features::storage_limits {

// A change of the limits that would have files deleted, asked about
// before it is made: the on-full choice, or the age limit switched on.
struct Deleting {
  std::optional<std::string> on_full;
  bool retention = false;
};

struct State {
  Cache cache;
  std::optional<Deleting> deleting;  // the question stands
  std::map<Num, std::string> typed;  // the limits as typed, while they differ from the value
  bool fixture = false;              // the policy shown is a screenshot scene's, never read again
  // The card's openness, 0 closed to 1 open: its caret turns as it opens
  // and closes.
  AnimatedValue open_anim{0, std::chrono::milliseconds(160), std::chrono::milliseconds(120), true};
};

// Waits for no answer: its reading of the policy and usage comes again at
// its own pace, and nothing waits on one.
inline bool busy(const State&) { return false; }

// What the feature reads of the window.
struct Context {
  const prefs::Prefs& prefs;
  bool open = false;  // the panel's section
  Instant now{};      // the pass's instant, for the card's openness
  Motion motion{};
};

// What the limits tell the window: the preferences they change, the
// section opened or closed, and the control to take the keyboard focus
// (the question's Cancel when it comes up, the control that asked it once
// it is answered: the question's buttons leave with it).
RDV_MESSAGE_LIST(Event, events::Prefs, events::Section, events::Focus);

struct Update {
  BasicTask<Msg> task;  // none: the limits send nothing
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context, Instant now);

// The card's openness heads for the section's state; `motion` is asked
// only when it has to move. A window opens on its state, not on its way.
template <class MotionOf>
void retarget(State& state, bool open, Instant now, MotionOf&& motion) {
  const float target = open ? 1 : 0;
  if (state.open_anim.target() != target) animate_to(state.open_anim, now, target, motion());
}
inline void start_open(State& state, bool open) { state.open_anim.jump(open ? 1 : 0); }
bool animating(const State& state, Instant now, const Motion& motion);

// The person's limits, as the preferences hold them.
Limits limits(const prefs::Prefs& prefs);

// The panel's model.
PanelModel model(const State& state, const Context& context);

// The app-wide policy as last read, for work that runs under it, or why it
// is not known (still being read, or the reading's reason).
std::variant<storage::StoragePolicy, std::string> app_policy(const State& state);

// A reading of the app-wide policy and usage on a thread of `threads`, at
// most every 5 s; none without threads, or while a scene's policy shows.
// It takes the preferences alone, not a Context: the window asks on every
// tick, and a Context works out the window's motion.
std::optional<BasicTask<Msg>> refresh(State& state, const prefs::Prefs& prefs, ::rudivedava::runtime::Threads* threads, Instant now);
// A save ended (or was refused as full): the next refresh reads the usage
// at once rather than up to 5 s later, so the meter follows each capture.
void read_again_soon(State& state);

// A screenshot scene's policy: 10 GiB, 10,000 files, stop when full, with
// the usage figures when `usage`; no reading replaces it.
void show_fixture(State& state, bool usage, Instant now);

// The screenshot scene words the feature takes, each on its own state.
std::span<const scene::Entry<State>> scene_words();

}  // namespace rudivedava::gui::features::storage_limits
