#pragma once
// The capture panel's scheduled jobs: the list the session last reported
// for the camera, its refresh, and Stop, which is harmless on a job that has
// already ended. Its operations answer as its own messages.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gui/completion/completion.hpp"
#include "gui/features/events/events.hpp"
#include "gui/features/scheduled_jobs/messages/scheduled_jobs_messages.hpp"
#include "gui/features/scheduled_jobs/scheduled_jobs_view.hpp"
#include "gui/notice/notice.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"
#include "scheduling/jobs.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::features::scheduled_jobs {

// The last list a refresh brought, and the snapshot's list when it came.
struct Report {
  std::string camera;
  std::vector<scheduling::CaptureJob> jobs, seen;
};

struct State {
  std::optional<Report> report;
  std::set<std::string> refreshing;  // the cameras whose list a refresh is fetching
};

// What the feature reads of the window.
struct Context {
  const session::SessionSnapshot& snapshot;
  const session::CameraSnapshot* selected = nullptr;  // none: no camera selected
};

// What the jobs tell the window: an operation went out (what was said
// about the last one goes), or a notice.
RDV_MESSAGE_LIST(Event, events::Notice, events::Withdraw);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context, const completion::Sender& sender);

// Whether an operation the feature sent to the session is unanswered: the
// window reads the session as a client meanwhile, which keeps its refresh
// fast.
bool busy(const State& state);

// The camera and jobs the section shows: the selected camera's, as a
// refresh or the snapshot last reported them.
std::pair<std::optional<std::string>, std::vector<scheduling::CaptureJob>> shown_jobs(const State& state,
                                                                                    const Context& context);

// The section's model; `schedule_on` is the capture options' switch.
JobsModel model(const State& state, const Context& context, bool schedule_on,
                std::chrono::system_clock::time_point wall_now);

}  // namespace rudivedava::gui::features::scheduled_jobs
