/*
 * Compares the session's activity records and capture jobs with what the last pass left in State,
 * and turns the differences into events. update() handles the records first, passing those that
 * finished through announce(), then the cameras' jobs, and puts newly connected cameras last. It
 * overwrites the stored values as it goes, so a second pass over the same snapshot announces
 * nothing again. The status slot's line is worked out apart from this, from the current records
 * alone.
 */
#include "gui/features/client_activity/client_activity.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "gui/features/activity_log/activity_log.hpp"
#include "gui/format/format.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::gui::features::client_activity {

namespace {

using session::activity::ActivityJob;
using session::activity::ActivityState;
using session::activity::SessionActivity;

bool finished(ActivityState s) { return s == ActivityState::succeeded || s == ActivityState::failed; }

// A job's status outranks the record's state: a record that succeeded but whose job failed is told
// as an error.
notice::Level level_of(const SessionActivity& a) {
  const bool failed = a.job ? a.job->status == scheduling::JobStatus::failed : a.state == ActivityState::failed;
  return failed ? notice::Level::error : notice::Level::info;
}

std::string camera_suffix(const SessionActivity& a) {
  return a.camera ? " \u00B7 " + format::redacted_url(*a.camera) : std::string();
}

// The finished operation as the window applies it (when it keeps state
// for it), then its announcement.
void announce(const SessionActivity& a, events::Events<Event>& out) {
  Notice told;
  const std::string who = activity_log::ellipsize(a);
  const std::string status = activity_log::frames_text(a);
  const std::string camera = camera_suffix(a);
  const std::string label = activity_log::hide_camera_secret(a.label, a.camera);
  // A plain success without a job leaves the status word out, "label · who"; a failure, or any
  // record with a job, starts with it, "status: label · who".
  told.text = !a.job && a.state == ActivityState::succeeded
                  ? fmt::format("{} \u00B7 {}{}", label, who, camera)
                  : fmt::format("{}: {} \u00B7 {}{}", status, label, who, camera);
  told.detail = fmt::format("{}{} \u00B7 {}: {}\nParticipant: {} \u00B7 {}", who, camera, status, label,
                            a.actor.kind == session::ActorKind::agent ? "AI agent" : "Human", a.actor.id);
  if (a.detail) *told.detail += "\n" + activity_log::hide_camera_secret(*a.detail, a.camera);
  told.level = level_of(a);
  if (const auto job = job_of(a)) {
    Finished f;
    f.job = *job;
    f.camera = a.camera;
    f.succeeded = a.state == ActivityState::succeeded;
    if (f.succeeded) f.files = a.files;
    else f.error = a.detail.value_or("command failed");
    f.file_count = a.file_count;
    out.push_back(std::move(f));
  }
  // What others did is told of the window's own accord.
  events::say(out, std::move(told), true);
}

// Where a running record stands for the status slot: a job's status
// decides when there is one.
bool running(const SessionActivity& a) {
  return a.job ? a.job->status == scheduling::JobStatus::running : a.state == ActivityState::running;
}

}  // namespace

std::size_t JobKeyHash::operator()(const JobKey& k) const {
  std::size_t h = std::hash<std::string>{}(k.camera);
  // The pid is widened before the shift, as shifting a 32-bit value by 32 is undefined. Pid 1 with
  // job 2 gives 0x100000002, so job ids below 2^32 leave the pid's half untouched.
  h ^= std::hash<std::uint64_t>{}((std::uint64_t{k.worker_pid} << 32) ^ k.job) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

std::optional<jobs::Job> job_of(const SessionActivity& a) {
  // Tested before the feature check because a capture counts without a feature, while a set or
  // command without one yields no job.
  if (a.operation == session::op_of<session::Capture>) return jobs::Job{jobs::JobKind::capture};
  if (!a.feature) return std::nullopt;
  if (a.operation == session::op_of<session::Set>) return jobs::Job{jobs::JobKind::set, false, *a.feature};
  if (a.operation == session::op_of<session::Execute>) return jobs::Job{jobs::JobKind::execute, false, *a.feature};
  return std::nullopt;
}

Update update(State& state, const Msg&, const Context& context) {
  Update u;
  std::unordered_set<std::uint64_t> seen;
  // Pointers into context.activity, used within this call and not kept in State.
  std::vector<const SessionActivity*> announced;
  bool news = false;
  for (const auto& a : context.activity) {
    seen.insert(a.id);
    std::optional<ActivityState> before;
    // try_emplace leaves an existing entry alone, so the last pass's state can be read before it
    // is overwritten. `before` stays empty for a record seen for the first time.
    if (auto [it, fresh] = state.seen_states.try_emplace(a.id, a.state); !fresh) {
      before = it->second;
      it->second = a.state;
    }
    std::optional<ActivityJob> job_before;
    if (a.job) {
      if (auto [it, fresh] = state.seen_jobs.try_emplace(a.id, *a.job); !fresh) {
        job_before = std::move(it->second);
        it->second = *a.job;
      }
    }
    // Our own records are skipped after their state and job are stored, so the maps cover them too
    // but they raise no mark and no notice.
    if (context.own.owns(a.actor.id)) continue;
    // A job that appears on an already known record counts as a change, since there is no earlier
    // one to compare with.
    const bool job_changed = a.job && (!job_before || *job_before != *a.job);
    if (!before) {
      state.latest = a.id;
      news = true;
    } else if (*before != a.state || job_changed) {
      state.latest = a.id;
      // A change of state alone moves `latest` but does not set the unseen mark; a new record or a
      // changed job does.
      news = news || job_changed;
    }
    // An empty `before` differs from every state, so a record first seen already finished is
    // announced too. When its state and its job both end in one pass, it is still listed once.
    if ((finished(a.state) && before != a.state) || (job_changed && !a.job->active())) announced.push_back(&a);
  }
  std::erase_if(state.seen_states, [&](const auto& e) { return !seen.count(e.first); });
  std::erase_if(state.seen_jobs, [&](const auto& e) { return !seen.count(e.first); });
  if (news) state.unseen = true;
  // Comes after the mark is set, so news arriving while the panel is in view does not stay unseen.
  if (context.panel_in_view) state.unseen = false;

  // Unfinished ones first, then by finishing time, then by id.
  std::stable_sort(announced.begin(), announced.end(), [](const SessionActivity* x, const SessionActivity* y) {
    const auto key = [](const SessionActivity* r) {
      // False sorts before true, which puts records without a finishing time first.
      return std::tuple(r->finished_at_ms.has_value(), r->finished_at_ms.value_or(0), r->id);
    };
    return key(x) < key(y);
  });
  std::vector<std::string> connected;
  for (const auto* a : announced) {
    announce(*a, u.events);
    if (a->operation == session::op_of<session::Connect> && a->state == ActivityState::succeeded && a->camera)
      connected.push_back(*a->camera);
  }

  JobsCounted counted;
  std::optional<CaptureEvent> capture;
  std::unordered_set<JobKey, JobKeyHash> jobs_seen;
  for (const auto& c : context.cameras)
    for (const auto& j : c.jobs) {
      JobKey key{c.info.id, c.worker_pid, j.id};
      // A job not seen before starts from 0, so all its frames so far count as new. The key is
      // copied into the map here, which lets it be moved into jobs_seen below.
      std::uint32_t& stored = state.job_counts[key];
      const std::uint32_t previous = std::exchange(stored, j.captured);
      jobs_seen.insert(std::move(key));
      // Also guards the unsigned subtraction: from 3 to 5 adds 2, while a count that fell is
      // stored and adds nothing.
      if (j.captured > previous && j.last_file) {
        counted.files[c.info.id] += j.captured - previous;
        // Overwritten by each later job with new frames, so one capture event at most leaves a
        // pass.
        capture = CaptureEvent{c.info.id, *j.last_file, j.captured - previous};
      }
    }
  std::erase_if(state.job_counts, [&](const auto& e) { return !jobs_seen.count(e.first); });
  u.events.push_back(std::move(counted));
  if (capture) u.events.push_back(std::move(*capture));
  for (auto& camera : connected) u.events.push_back(Connected{std::move(camera)});
  return u;
}

bool other_activity_in_progress(const SessionActivity& a, const activity_log::Own& own) {
  if (own.owns(a.actor.id)) return false;
  if (a.state == ActivityState::queued || a.state == ActivityState::running) return true;
  // A record whose own state has ended still counts while its job is active.
  return a.job && a.job->active();
}

std::optional<OtherLine> other_participant_line(std::span<const SessionActivity> activity,
                                                const activity_log::Own& own, std::optional<std::uint64_t> watched) {
  const SessionActivity* best = nullptr;
  std::size_t active = 0;
  // Compared left to right: with 7 running and 9 queued, 7 wins despite the lower id, unless 9 is
  // watched. With nothing watched the first part is false for every record.
  const auto rank = [&](const SessionActivity& a) { return std::tuple(watched == a.id, running(a), a.id); };
  for (const auto& a : activity) {
    if (!other_activity_in_progress(a, own)) continue;
    ++active;
    if (!best || rank(a) >= rank(*best)) best = &a;
  }
  if (!best) return std::nullopt;
  const auto& a = *best;
  // The record shown is part of the count, so three in progress read "+2 active".
  const std::string others = active > 1 ? fmt::format(" \u00B7 +{} active", active - 1) : std::string();
  const std::string status = activity_log::frames_text(a);
  const std::string camera = camera_suffix(a);
  const std::string_view operation = session::op_word(a.operation);
  OtherLine line;
  line.id = a.id;
  line.tooltip =
      fmt::format("{} [{}] \u00B7 {}{} \u00B7 {}: {}{}", a.actor.name, a.actor.id,
                  a.actor.kind == session::ActorKind::agent ? "AI agent" : "Human", others, status, operation, camera);
  line.text = fmt::format("{} \u00B7 {}: {}{}{}", activity_log::ellipsize(a), status, operation, others, camera);
  line.level = level_of(a);
  return line;
}

}  // namespace rudivedava::gui::features::client_activity
