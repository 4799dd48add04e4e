/*
 * Waits until a chosen condition holds on a camera, a job or the session, or until time runs out.
 * check_wait tests the arguments against the context, and check_wait_state tests them against a
 * snapshot taken from the host. wait_for then polls: it judges the snapshot it holds, sleeps
 * briefly, fetches another and repeats. Endings such as a timeout or a stop are ordinary results
 * with satisfied false, while refused arguments and host errors come back as issues.
 */
#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "auto/status.hpp"
#include "scheduling/time.hpp"
#include "tools/camera.hpp"
#include "tools/duration.hpp"
#include "tools/read/read.hpp"

namespace rudivedava::tools::read {

namespace {

using arguments::WaitCondition;
using Clock = std::chrono::steady_clock;

// A timeout must lie between 1 second and 10 minutes, both included.
constexpr std::uint64_t kShortestMs = 1'000;
constexpr std::uint64_t kLongestMs = 600'000;
// The longest sleep between two snapshots, and so roughly the delay in noticing a change or a
// stop.
constexpr auto kPoll = std::chrono::milliseconds(250);

// The other conditions, time, job_done and activity, also work without a camera; for the last two,
// naming one narrows the search.
bool needs_camera(WaitCondition until) {
  return until == WaitCondition::frames || until == WaitCondition::auto_settled ||
         until == WaitCondition::recording_stopped;
}

// The result points into the given vector and is dead once that vector is replaced, so look the
// camera up again after each new snapshot.
const session::CameraSnapshot* find_camera(const std::vector<session::CameraSnapshot>& cameras,
                                           const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (const auto& c : cameras) {
    if (c.info.id == *id) return &c;
  }
  return nullptr;
}

// Both pointers are set together or both are null, so testing job is enough.
struct FoundJob {
  const session::CameraSnapshot* camera = nullptr;
  const scheduling::CaptureJob* job = nullptr;
};

// In the named camera's jobs only, or in every camera's in list order.
FoundJob find_job(const std::vector<session::CameraSnapshot>& cameras, const std::optional<std::string>& camera,
                  std::uint64_t id) {
  for (const auto& c : cameras) {
    if (camera && c.info.id != *camera) continue;
    for (const auto& j : c.jobs) {
      if (j.id == id) return {&c, &j};
    }
  }
  return {};
}

// How a wait finished. A note is added when the reason word alone does not tell the story.
struct Ending {
  std::string reason;
  bool satisfied = false;
  std::optional<std::string> note;
};

Ending met(std::optional<std::string> note = std::nullopt) { return {"met", true, std::move(note)}; }
Ending ended(std::string note) { return {"stopped", false, std::move(note)}; }

}  // namespace

// The steady clock does not jump when the system time is changed, so the timeout measures real
// waiting.
WaitClock WaitClock::steady() {
  return {[] { return Clock::now(); }, [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }};
}

json::Value auto_status_json(const auto_::AutoStatus& s) {
  const auto optional = [](const std::optional<double>& v, int decimals) {
    return v ? rounded(*v, decimals) : json::Value(nullptr);
  };
  // JSON has no NaN or infinity, so a balance that is not finite is written as null.
  return json::Value{{"balance", std::isfinite(s.balance) ? json::Value(s.balance) : json::Value(nullptr)},
                     {"brightness", optional(s.brightness, 3)},
                     {"exposure_us", optional(s.exposure_us, 1)},
                     {"gain_db", optional(s.gain_db, 2)},
                     {"managed", s.managed},
                     {"state", s.state},
                     {"strategy", s.strategy}};
}

Outcome<WaitPlan> check_wait(const context::Context& ctx, const arguments::WaitArgs& args, bool output_form,
                             std::chrono::nanoseconds time_left) {
  std::vector<Issue> issues;
  WaitPlan plan;
  // The checks form one chain, so a timeout yields at most one issue. The fixed limits come first,
  // then the time the task has left: 30 s is refused when 20 s remain.
  auto timeout = parse_duration_field(args.timeout);
  if (!timeout) {
    issues.push_back(issue_for_field("timeout", timeout.error()));
  } else if (*timeout < kShortestMs) {
    issues.push_back(issue_for_field("timeout", "Choose a timeout of at least 1 s."));
  } else if (*timeout > kLongestMs) {
    issues.push_back(
        issue_for_field("timeout", fmt::format("Choose a timeout of at most {}.", scheduling::format_duration(kLongestMs))));
  } else if (*timeout > whole_ms(time_left)) {
    issues.push_back(issue_for_field("timeout", fmt::format("Choose a timeout of at most {}, the time this task has left.",
                                                            scheduling::format_duration(whole_ms(time_left)))));
  } else {
    plan.timeout_ms = *timeout;
  }

  if (!args.camera && needs_camera(args.until)) {
    issues.push_back(issue_for_field("camera", "Choose the camera to watch; this condition needs one."));
  } else if (args.camera) {
    auto found = connected_camera(ctx, *args.camera, output_form);
    if (!found) {
      issues.push_back(std::move(found.error()));
    } else {
      // The id is copied instead of keeping a pointer, because the wait goes on to look at newer
      // snapshots than the one in ctx.
      plan.camera = (*found)->info.id;
    }
  }

  if (args.until == WaitCondition::frames) {
    if (!args.frames || *args.frames < 1 || *args.frames > 1000) {
      issues.push_back(issue_for_field("frames", "Choose frames from 1 to 1,000 new frames."));
    } else {
      plan.frames = static_cast<std::uint64_t>(*args.frames);
    }
  } else if (args.frames) {
    // A value that the condition would ignore is refused, so the caller does not believe it had an
    // effect. job_id is treated the same way below.
    issues.push_back(issue_for_field("frames", "Set frames only when until is frames; use null."));
  }

  if (args.until == WaitCondition::job_done) {
    if (!args.job_id || *args.job_id < 1) {
      issues.push_back(issue_for_field("job_id", "Choose the job to wait for; list_jobs shows job IDs."));
    } else {
      plan.job_id = static_cast<std::uint64_t>(*args.job_id);
    }
  } else if (args.job_id) {
    issues.push_back(issue_for_field("job_id", "Set job_id only when until is job_done; use null."));
  }
  if (!issues.empty()) return unexpected(std::move(issues));
  return plan;
}

// Refuses waits that make no sense from the start. It takes the cameras as a parameter, so it can
// judge any snapshot and not just the one in the context.
std::optional<Issue> check_wait_state(const std::vector<session::CameraSnapshot>& cameras, WaitCondition until,
                                      const std::optional<std::string>& camera, std::uint64_t job_id) {
  if (until == WaitCondition::frames) {
    const auto* c = find_camera(cameras, camera);
    if (c == nullptr || !c->streaming) {
      return issue_for_field("camera",
                             "This camera is not streaming, so no frames arrive; call start_live_view first, or wait for "
                             "something else.");
    }
  } else if (until == WaitCondition::job_done) {
    // Before the wait an unknown job is an error, but a job that vanishes during the wait counts
    // as done; see condition in wait_for.
    if (find_job(cameras, camera, job_id).job == nullptr) {
      return issue_for_field("job_id", fmt::format("There is no job {}; list_jobs shows job IDs.", job_id),
                             IssueCode::unavailable);
    }
  }
  return std::nullopt;
}

Outcome<ReadOutput> wait_for(const context::ToolHost& host, const context::Context& ctx, const ReadOptions& options,
                             const arguments::WaitArgs& args, const WaitClock& clock) {
  auto plan = check_wait(ctx, args, options.output_form, options.time_left);
  if (!plan) return unexpected(std::move(plan.error()));
  const auto failed = [&](const Error& e) {
    const json::Value camera = args.camera ? json::Value(*args.camera) : json::Value(nullptr);
    return unexpected(std::vector<Issue>{Issue::failed(e, json::Value::array({camera}), options.output_form)});
  };

  session::SessionSnapshot snap;
  try {
    snap = host.snapshot();
  } catch (const Error& e) {
    return failed(e);
  }
  if (auto refused = check_wait_state(snap.cameras, args.until, plan->camera, plan->job_id)) {
    return unexpected(std::vector<Issue>{std::move(*refused)});
  }

  const std::optional<std::string> actor = host.actor_id();
  std::uint64_t start_activity = 0;
  // The highest activity id so far is the baseline, and only records with a greater id count as
  // new. With no records it stays 0.
  for (const auto& a : snap.activity) start_activity = std::max(start_activity, a.id);
  std::uint64_t start_frames = 0;
  // find_camera cannot return null here, because check_wait_state has just refused a frames wait
  // without a listed camera in this same snapshot.
  if (args.until == WaitCondition::frames) start_frames = find_camera(snap.cameras, plan->camera)->frames;
  const auto start = clock.now();
  const auto deadline = start + std::chrono::milliseconds(plan->timeout_ms);

  // Judges one snapshot: an Ending finishes the wait, and none means keep waiting. The camera is
  // looked up afresh because snap is overwritten between calls.
  const auto condition = [&](const session::SessionSnapshot& s) -> std::optional<Ending> {
    const auto* c = find_camera(s.cameras, plan->camera);
    switch (args.until) {
      // Time has no condition to meet; the deadline in the loop below ends it as a success.
      case WaitCondition::time: return std::nullopt;
      case WaitCondition::frames:
        if (c == nullptr) return ended(fmt::format("{} is no longer connected.", *plan->camera));
        // Tested before streaming, so a camera that delivered enough and then stopped still counts
        // as met. Starting at 100 and wanting 5, it is met at 105.
        if (c->frames >= start_frames + plan->frames) return met();
        if (!c->streaming) return ended("The camera stopped streaming before enough frames arrived.");
        return std::nullopt;
      case WaitCondition::auto_settled:
        if (c == nullptr) return ended(fmt::format("{} is no longer connected.", *plan->camera));
        if (!c->auto_) return met("Auto exposure is off on this camera, so there is nothing to settle.");
        // A limited state also ends the wait as met, so satisfied does not by itself mean stable.
        if (c->auto_->state == "stable" || c->auto_->state == "limited") return met();
        return std::nullopt;
      case WaitCondition::job_done: {
        const auto found = find_job(s.cameras, plan->camera, plan->job_id);
        if (found.job == nullptr) return met(fmt::format("Job {} is no longer listed.", plan->job_id));
        if (found.job->active()) return std::nullopt;
        return met();
      }
      case WaitCondition::recording_stopped:
        // A lost camera is a success here, though it ends the frames and auto_settled waits
        // unsatisfied.
        if (c == nullptr) return met("The camera was disconnected, which stopped it.");
        if (!c->forwarding) return met();
        return std::nullopt;
      case WaitCondition::activity:
        for (const auto& record : s.activity) {
          if (record.id <= start_activity) continue;
          // The caller's own actions are skipped, when its id is known, so that it does not wake
          // itself.
          if (actor && record.actor.id == *actor) continue;
          // With a camera named, records about another camera or about none are passed over.
          if (plan->camera && record.camera != plan->camera) continue;
          std::string where;
          if (record.camera) {
            // The camera may have gone since the record was written; the note then leaves out
            // where it happened.
            if (const auto* on = find_camera(s.cameras, record.camera)) where = " on " + camera_name(ctx.families, ctx.snapshot, on->info);
          }
          return met(fmt::format("{}: {}{}", record.actor.name, record.label, where));
        }
        return std::nullopt;
    }
    return std::nullopt;
  };

  Ending end;
  // Checked before the first round, so a call that is already stopped neither tests its condition
  // nor sleeps.
  if (options.stopped()) {
    end = ended("The wait was stopped.");
  } else {
    for (;;) {
      if (options.observer) {
        // The observer goes first: its message ends the wait as human_change even if the condition
        // is met in the same round.
        if (auto message = options.observer->check()) {
          end = {"human_change", false, std::move(message)};
          break;
        }
      }
      // Runs before any sleep, so a condition that already holds returns at once.
      if (auto outcome = condition(snap)) {
        end = std::move(*outcome);
        break;
      }
      const auto now = clock.now();
      // Comes after the condition, so the snapshot fetched after the last sleep is still judged
      // before a timeout is declared.
      if (now >= deadline) {
        end = args.until == WaitCondition::time ? Ending{"met", true, std::nullopt} : Ending{"timeout", false, std::nullopt};
        break;
      }
      // The last sleep is cut to the time remaining: a 1,100 ms timeout sleeps about four times
      // 250 ms and then 100 ms.
      clock.sleep(std::min<std::chrono::nanoseconds>(deadline - now, kPoll));
      try {
        snap = host.snapshot();
      } catch (const Error& e) {
        return failed(e);
      }
      if (options.stopped()) {
        end = ended("The wait was stopped.");
        break;
      }
    }
  }
  const auto finished = clock.now();
  // A supplied clock might not move forward, and the test keeps the later unsigned cast from
  // turning a negative wait into a huge one.
  const auto waited = finished > start ? std::chrono::duration_cast<std::chrono::milliseconds>(finished - start).count() : 0;

  json::Value state = json::Value::object();
  // The state describes the last snapshot taken. Without a named camera, or when it has
  // disconnected, session totals are given instead.
  const auto* c = find_camera(snap.cameras, plan->camera);
  if (c != nullptr) {
    std::uint64_t active = 0;
    for (const auto& j : c->jobs) active += j.active() ? 1 : 0;
    auto recording = forwarding_value(ctx, *c);
    state["camera"] = c->info.id;
    state["streaming"] = c->streaming;
    state["fps"] = rounded(c->fps, 1);
    state["frames"] = c->frames;
    state["recording"] = recording ? std::move(*recording) : json::Value(nullptr);
    state["auto"] = c->auto_ ? auto_status_json(*c->auto_) : json::Value(nullptr);
    state["active_jobs"] = active;
    state["last_error"] = c->last_error ? json::Value(shorten(*c->last_error, 300)) : json::Value(nullptr);
  } else {
    state["cameras"] = snap.cameras.size();
    state["activity_revision"] = snap.activity_revision;
  }
  if (args.until == WaitCondition::frames) {
    // If the counter fell below its start, for example from 100 to 40, this reports 0 instead of
    // wrapping.
    state["new_frames"] = c != nullptr && c->frames > start_frames ? c->frames - start_frames : 0;
  }
  if (args.until == WaitCondition::job_done) {
    const auto found = find_job(snap.cameras, plan->camera, plan->job_id);
    // The key is missing when the job is no longer listed; the note then explains the ending.
    if (found.job != nullptr) state["job"] = job_value(ctx.zone, found.camera->info.id, *found.job);
  }
  json::Value out = json::Value::object();
  out["satisfied"] = end.satisfied;
  out["waited_ms"] = static_cast<std::uint64_t>(waited);
  out["reason"] = end.reason;
  out["state"] = std::move(state);
  if (end.note) out["note"] = *end.note;
  return ReadOutput{std::move(out), {}};
}

}  // namespace rudivedava::tools::read
