#pragma once
// What the other clients of the session did: the command line, the request
// interface, the browser, agents and other windows. Each of their
// operations that has just finished (or whose capture job reached an end)
// is announced once with who asked for it; their sets, captures and
// commands are handed to the window to apply as its own answers; capture
// jobs' progress becomes capture counts and a last capture. The toolbar
// reads the latest record and the unseen mark from here.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

#include "gui/animation/animation.hpp"
#include "gui/features/activity_log/rows.hpp"
#include "gui/features/events/events.hpp"
#include "gui/jobs/kinds.hpp"
#include "gui/notice/notice.hpp"
#include "message_list/message_list.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::features::client_activity {

// The window read the session's snapshot: its activity list and cameras.
struct ActivityRead {};

RDV_MESSAGE_LIST(Msg, ActivityRead);

// A capture job as the session's cameras list it, across worker restarts.
struct JobKey {
  std::string camera;
  std::uint32_t worker_pid = 0;
  std::uint64_t job = 0;
  bool operator==(const JobKey&) const = default;
};
struct JobKeyHash {
  std::size_t operator()(const JobKey& k) const;
};

struct State {
  // What each record was at the last pass, by activity id.
  std::unordered_map<std::uint64_t, session::activity::ActivityState> seen_states;
  std::unordered_map<std::uint64_t, session::activity::ActivityJob> seen_jobs;
  std::optional<std::uint64_t> latest;  // the other client's record that last appeared or changed
  bool unseen = false;                  // another client's record appeared or its job changed
  std::unordered_map<JobKey, std::uint32_t, JobKeyHash> job_counts;  // frames captured at the last pass
  // The toolbar's mark of the unseen actions fades in and out slowly, the
  // same for everyone: it is a quiet hint, not an alarm.
  AnimatedValue client_activity_fade{0, std::chrono::milliseconds(320), std::chrono::milliseconds(320), false};
};

// The toolbar's mark heads for whether it shows: other clients' actions
// unseen while the activity panel is closed. `motion` is asked only when
// it has to move.
template <class MotionOf>
void retarget(State& state, bool panel_open, Instant now, MotionOf&& motion) {
  const float target = state.unseen && !panel_open ? 1 : 0;
  if (state.client_activity_fade.target() != target) animate_to(state.client_activity_fade, now, target, motion());
}

// Waits for no answer: it reads what other clients did from the snapshot.
inline bool busy(const State&) { return false; }

struct Context {
  std::span<const session::activity::SessionActivity> activity;
  std::span<const session::CameraSnapshot> cameras;
  activity_log::Own own;
  bool panel_in_view = false;  // the activity panel is open and the window not image only
};

// Another client's set, capture or command that finished, to be applied as
// the window applies its own answer: success with the files the record
// lists, or the failure's text.
struct Finished {
  jobs::Job job;
  std::optional<std::string> camera;
  bool succeeded = false;
  std::vector<std::string> files;
  std::string error;
  std::uint64_t file_count = 0;  // every file the capture saved, listed or not
};

// Frames a capture job saved since the last pass, as a last capture: the
// newest of them.
struct CaptureEvent {
  std::string camera, path;
  std::uint32_t files = 0;
};

// The capture jobs counted at this pass: the files each camera's jobs
// saved since the last one (raised at every pass: counts of cameras no
// longer listed go).
struct JobsCounted {
  std::map<std::string, std::uint64_t> files;
};

// Another client connected this camera just now.
struct Connected {
  std::string camera;
};

// What the others did, for the window: each finished operation in
// finishing order (applied as `Finished` when the window keeps state for
// it, then announced of the window's own accord), the jobs counted, the
// newest capture, the cameras connected.
RDV_MESSAGE_LIST(Event, Finished, events::Notice, JobsCounted, CaptureEvent, Connected);

// The pass only reads what the session says: it has no task.
struct Update {
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context);

// What another client's finished operation is applied as: a set or
// command with its feature, or a capture; none for any other operation.
std::optional<jobs::Job> job_of(const session::activity::SessionActivity& a);

// Whether the record is another participant's that is still queued or
// running (by its state, or its job's status).
bool other_activity_in_progress(const session::activity::SessionActivity& a, const activity_log::Own& own);

// The status slot's line for another participant's action in progress:
// the shown text ("{name} [{id}] · {status}: {operation}{ · +N active}{ ·
// camera}"), its tooltip with the whole name, the record and the level.
struct OtherLine {
  std::uint64_t id = 0;
  std::string text, tooltip;
  notice::Level level = notice::Level::info;
};
// The watched record first, then a running one, then the newest; none
// while no other participant's action is in progress.
std::optional<OtherLine> other_participant_line(std::span<const session::activity::SessionActivity> activity,
                                                const activity_log::Own& own,
                                                std::optional<std::uint64_t> watched = std::nullopt);

}  // namespace rudivedava::gui::features::client_activity
