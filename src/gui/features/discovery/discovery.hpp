#pragma once
// Discovery: the searches for cameras (the first at start-up, those the
// person asks for, and the quiet rediscoveries paced by the window's
// focus), what they found and lost, their warnings, the welcome view's
// highlights of newly found cameras and of the issues line, and the
// network scan with its report sheet. Searches and scans answer as its
// own messages.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "gui/animation/animation.hpp"
#include "gui/completion/completion.hpp"
#include "gui/features/discovery/messages/discovery_messages.hpp"
#include "gui/features/events/events.hpp"
#include "gui/scene/table.hpp"
#include "gui/task/basic_task.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "message_list/message_list.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::features::discovery {

struct State {
  bool done = false;  // a search has answered
  // What the latest search found, and what the one before found that it did not.
  std::vector<types::CameraInfo> known_cameras;
  std::vector<types::CameraInfo> lost_cameras;
  std::optional<std::vector<std::string>> ids;  // the latest list's ids, sorted
  std::uint8_t unchanged = 0;                   // rediscoveries in a row that found the same
  std::optional<Instant> rediscover_at;
  std::vector<std::string> warnings;
  bool show_all_cameras = false;
  // The found ids of the previous tick; when each newly found camera's
  // row, and the issues line, lights up on the welcome view.
  std::set<std::string> ids_seen;
  FadeMarks highlights{{}, std::chrono::milliseconds(220)};
  bool warnings_shown = false;     // there were warnings at the previous tick
  bool welcome_dismissed = false;  // the welcome hint was put away
  // While no window of this workbench has focus, background discovery
  // waits, and looks again soon once one has.
  bool paused = false;
  // The welcome view's entrance: it rises over 400 ms as the view comes back
  // (the view itself keeps still with reduced motion), and is gone at once.
  AnimatedValue welcome_anim{1, std::chrono::milliseconds(400), std::chrono::milliseconds(0), false};
  // A search and a network scan under way.
  bool searching = false;
  bool user_search = false;  // the search under way is one the person asked for
  bool scanning = false;
  // The network report sheet, and the failure it shows.
  bool network_open = false;
  std::optional<std::string> network_scan_error;
};

// What discovery reads of the window.
struct Context {
  Instant now{};
  bool include_simulator = false;  // searches list the simulated cameras too
  // A sheet or dialog other than the guide is in front: the report does
  // not open over it, and no scan starts from behind it.
  bool covered = false;
  // The quick guide or its agent briefing is open: both ask for scans, and
  // give way to the report.
  bool guide_sheet_open = false;
  // A camera is connected and the window says something: a search that
  // found nothing new says nothing over it.
  bool camera_connected = false;
  bool notice_shown = false;
};

// What discovery tells the window: something the person asked for went out
// (what was said about the last one goes) or an answer came in, a network
// scan was asked for from the guide sheet (it steps aside), a notice.
RDV_MESSAGE_LIST(Event, events::Notice, events::Withdraw, events::Operation, events::CloseGuide);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context, const completion::Sender& sender);

// Whether an operation the feature sent to the session is unanswered: the
// window reads the session as a client meanwhile, which keeps its refresh
// fast.
bool busy(const State& state);

// Whether a rediscovery may run now, as the window sees it.
struct Pace {
  bool focused = false;  // a window of this workbench has focus
  // Something else is going on: a camera listed or connected, a sheet in
  // front, a connect under way, or a screenshot run.
  bool busy = false;
};

// The tick's background discovery: paused without focus and soon again
// once back in front; a due rediscovery starts when nothing else is going
// on. A refusal to send it is tried again later, without a word.
Update rediscovery_upkeep(State& state, const Context& context, const Pace& pace, const completion::Sender& sender);
// Its two halves: the pause kept and whether a rediscovery would start
// now; and, when it would, the start itself.
bool rediscovery_due(State& state, Instant now, const Pace& pace);
Update rediscover(State& state, const Context& context, const completion::Sender& sender);

// The tick's welcome upkeep: ended highlights go, newly found cameras
// light up one after another, the issues line lights up when warnings
// first appear, and the welcome hint shows again once a camera is active.
// Whether the found cameras changed since the last pass.
bool welcome_upkeep(State& state, Instant now, bool camera_active);

// Whether a highlight is still running (one may start a little later).
bool highlighting(const State& state, Instant now);

// What the latest search found, for the parts of the window that label
// or offer those cameras.
std::span<const types::CameraInfo> found(const State& state);

// ---- screenshot scenes ----
// A search that never ends, with nothing found yet.
void hold_search(State& state);
// The scene's cameras, as if a search had found them.
void show_devices(State& state, std::vector<types::CameraInfo> devices);
// A search the person asked for, answered with these cameras and warnings.
void show_found(State& state, Instant now, std::vector<types::CameraInfo> devices, std::vector<std::string> warnings);
// The network report sheet opened, and the failure it shows.
void open_network_report(State& state);
void show_network_scan_error(State& state, std::string text);

// The screenshot scene words the feature takes, each on its own state.
std::span<const scene::Entry<State>> scene_words();

}  // namespace rudivedava::gui::features::discovery
