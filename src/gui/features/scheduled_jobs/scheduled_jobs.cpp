/*
 * Lists and stops a camera's scheduled jobs by sending operations to the session and turning the
 * answers into state or notices. update() is the entry point: a request returns a task, whose
 * answer comes back later as another message. The state keeps the cameras with a refresh under way
 * and the last report received, and shown_jobs decides between that report and the snapshot.
 */
#include "gui/features/scheduled_jobs/scheduled_jobs.hpp"

#include <algorithm>

#include "gui/notice/results.hpp"
#include "match/match.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::gui::features::scheduled_jobs {

namespace {

const jobs::Job kJobsJob{jobs::JobKind::jobs};
const jobs::Job kCancelJob{jobs::JobKind::cancel_job};

Update said(std::optional<Notice> notice) {
  Update u;
  events::say(u.events, std::move(notice));
  return u;
}

// Sends the operation to the camera; a refusal to queue it is said at once.
template <session::Operation T, class F>
Update send(const completion::Sender& sender, const std::string& camera, const T& fields, const jobs::Job& job,
            F to_msg) {
  // Withdraw is pushed only after the send has succeeded, so its presence in the events also tells
  // the caller that a task was queued. A throw leaves just the failure notice.
  Update u;
  try {
    u.task = completion::send(sender, fields, session::Call{.camera = camera}, std::move(to_msg));
    u.events.push_back(events::Withdraw{});
  } catch (const std::exception& e) {
    events::say(u.events, notice::describe_failure(job, e.what()));
  }
  return u;
}

Update refresh(State& state, const std::string& camera, const completion::Sender& sender) {
  // The camera's name is copied into the callback, because the answer may come after the selection
  // has changed.
  Update u = send(sender, camera, session::Jobs{}, kJobsJob, [camera](completion::Answer<session::Jobs> a) -> Msg {
    return JobsListed{camera, std::move(a)};
  });
  // Marked only when the request was queued. Otherwise no answer would ever clear the mark, and
  // later refreshes of this camera would be ignored.
  if (events::raised<events::Withdraw>(u.events)) state.refreshing.insert(camera);
  return u;
}

}  // namespace

// If the snapshot listed A and B when a refresh answered with just A, then A alone is shown until
// the snapshot's list changes. With no camera selected, the last report is shown, whichever camera
// it came from.
std::pair<std::optional<std::string>, std::vector<scheduling::CaptureJob>> shown_jobs(const State& state,
                                                                                    const Context& context) {
  const auto& report = state.report;
  if (const auto* c = context.selected) {
    // A refresh's answer stands until the snapshot reports a different list.
    if (report && report->camera == c->info.id && report->seen == c->jobs) return {c->info.id, report->jobs};
    return {c->info.id, c->jobs};
  }
  if (report) return {report->camera, report->jobs};
  return {std::nullopt, {}};
}

JobsModel model(const State& state, const Context& context, bool schedule_on,
                std::chrono::system_clock::time_point wall_now) {
  JobsModel m;
  auto [camera, jobs] = shown_jobs(state, context);
  m.jobs = std::move(jobs);
  m.camera_selected = context.selected != nullptr;
  m.schedule_on = schedule_on;
  m.refreshing = camera && state.refreshing.contains(*camera);
  m.wall_now = wall_now;
  return m;
}

bool busy(const State& state) { return !state.refreshing.empty(); }

Update update(State& state, const Msg& message, const Context& context, const completion::Sender& sender) {
  return match::match(
      message,
      [&](const RefreshJobs&) -> Update {
        const auto* c = context.selected;
        if (!c || state.refreshing.contains(c->info.id)) return {};
        return refresh(state, c->info.id, sender);
      },
      [&](const CancelJob& stop) -> Update {
        // The job belongs to the camera whose list is shown, selected or not.
        const auto camera = shown_jobs(state, context).first;
        if (!camera) return {};
        return send(sender, *camera, session::CancelJob{stop.job}, kCancelJob,
                    [camera = *camera](completion::Answer<session::CancelJob> a) -> Msg {
                      return JobCancelled{camera, std::move(a)};
                    });
      },
      [&](const JobsListed& listed) -> Update {
        // Cleared before the reply is examined, so a failed refresh also frees the camera for
        // another try.
        state.refreshing.erase(listed.camera);
        if (!listed.reply) return said(notice::describe_result(kJobsJob, listed.reply.error()));
        Report r{listed.camera, listed.reply->jobs, {}};
        // Remembers what the snapshot said when the answer came, for shown_jobs to compare with. A
        // camera absent from the snapshot leaves this list empty.
        for (const auto& c : context.snapshot.cameras)
          if (c.info.id == r.camera) r.seen = c.jobs;
        state.report = std::move(r);
        return {};
      },
      [&](const JobCancelled& cancelled) -> Update {
        // A job that ended meanwhile (or whose worker died) cannot be stopped
        // and needs no saying so: the fresh list shows how it ended.
        if (cancelled.reply) return said(notice::describe_result(kCancelJob, *cancelled.reply));
        // A refresh already under way will bring a list, so no second one is queued.
        if (state.refreshing.contains(cancelled.camera)) return {};
        return refresh(state, cancelled.camera, sender);
      });
}

}  // namespace rudivedava::gui::features::scheduled_jobs
