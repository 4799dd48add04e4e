/*
 * Runs scheduled capture jobs from request to saved file. due() starts the stream if needed and
 * asks for a frame, frame() hands the arriving frame to the saver, and collect() applies the
 * saver's outcomes to the jobs. Between these steps a job is waiting for its slot, waiting for a
 * frame (deadline set) or being saved (in_flight set); the last two never hold together. The
 * caller must keep calling due() and collect(), and next_attention() tells how long it may wait
 * for the former. Changes to the jobs are passed to the host through publish().
 */
#include "engine/jobs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>

#include "engine/output.hpp"
#include "naming/naming.hpp"
#include "scheduling/time.hpp"
#include "storage/manager.hpp"

namespace rudivedava::engine {

namespace {

using Clock = std::chrono::steady_clock;
// The longest a cancel waits for the shot in hand to be saved.
constexpr std::chrono::milliseconds kCancelWait{10'000};

// Slots are counted from the first start time, so delays do not add up: start 1000, interval 500
// and slot 3 give 2500. A product or sum that would overflow gives the largest value instead of
// wrapping round to an early time.
std::uint64_t slot_at(const scheduling::CaptureJob& job, std::uint64_t slot) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  if (job.interval_ms != 0 && slot > (max - job.first_at_ms) / job.interval_ms) return max;
  return job.first_at_ms + job.interval_ms * slot;
}

// Skipped and retried shots use up a slot just as saved ones do. The first term is widened so that
// the sum is done in 64 bits.
std::uint64_t shots_used(const scheduling::CaptureJob& job) {
  return std::uint64_t{job.captured} + job.skipped + job.retries;
}

// Picks out plans whose paths can be compared before the job runs. Numbering on an existing file
// would step round a clash, so such jobs are left out, as are template plans with has_seq().
bool static_fails_on_existing(const naming::Plan& plan, bool on_exists_number) {
  if (!plan.is_static() || on_exists_number) return false;
  return plan.kind() != naming::Plan::Kind::template_text || !plan.has_seq();
}

bool is_scanner(const camera::Camera& camera) { return camera.capabilities().triggered_shots; }

}  // namespace

// Decides in finish_shot() whether a failed save costs one slot or ends the job. The whole error
// chain is searched, because the timeout may lie beneath errors that wrap it.
bool is_retryable(const Error& error) {
  if (storage::is_busy(error)) return true;
  for (const auto& link : error.chain()) {
    if (auto os = link.as<OsError>(); os && os->number == ETIMEDOUT) return true;
  }
  return false;
}

void check_schedule_collision(std::string_view resolved, std::uint32_t count, std::string_view format,
                              bool on_exists_number, const std::vector<Scheduled>& jobs) {
  naming::Plan plan(resolved, count, format);
  if (!static_fails_on_existing(plan, on_exists_number)) return;
  std::vector<const Scheduled*> candidates;
  for (const auto& j : jobs) {
    if (j.job.active() && static_fails_on_existing(j.plan, j.on_exists == naming::OnExists::number)) {
      candidates.push_back(&j);
    }
  }
  if (candidates.empty()) return;
  // Paths are made absolute on both sides, so a relative and an absolute spelling of the same file
  // still match.
  std::set<std::filesystem::path> wanted;
  for (std::uint32_t i = 0; i < count; ++i) wanted.insert(absolute_output(frame_path(resolved, count, i, format)));
  for (const Scheduled* c : candidates) {
    // Only frames not yet saved can clash: a job with count 5 and captured 3 is checked for
    // indexes 3 and 4. The shot being saved is included, as captured has not risen for it yet.
    for (std::uint32_t i = c->job.captured; i < c->job.count; ++i) {
      auto path = absolute_output(frame_path(c->job.output, c->job.count, i, c->format));
      if (wanted.contains(path)) {
        throw Error(fmt::format(
            "capture output is already scheduled by active job {}: {}; choose a different path or cancel that job",
            c->job.id, path.string()));
      }
    }
  }
}

// The time is returned with the path so that the save carries the same moment the name was built
// from. The index is captured, so a retried shot is named with the same index again.
std::pair<std::filesystem::path, naming::NamingTime> job_candidate(const Scheduled& job, SharedNamer& namer) {
  naming::NamingTime time = naming::NamingTime::now();
  naming::Values values{job.camera_label, time, job.job.context, job.job.captured};
  auto path = namer.candidate(job.plan, values, job.on_exists);
  job.resolved.contain(path);
  return {std::move(path), time};
}

// The saver is built from the members because the parameters have already been moved from; host_
// and routine_ must therefore be declared before saver_. The routine is kept so that
// replace_saver() can build another saver.
Jobs::Jobs(std::shared_ptr<CaptureHost> host, saver::SaveRoutine routine)
    : host_(std::move(host)), routine_(std::move(routine)), saver_(std::make_unique<saver::Saver>(host_, routine_)) {}

// Every check comes before the ID is taken and the job is added, so a refused request changes
// neither the ID counter nor the list.
replies::ScheduleReply Jobs::schedule(const camera::Camera* camera, const ScheduleRequest& r) {
  validate_capture(r.output, r.count, r.timeout_ms, r.format);
  destination::Resolved resolved = destination::resolve(r.destination, r.output);
  const bool number = r.on_exists == naming::OnExists::number;
  capture_count(resolved.path, r.count, r.format, number);
  check_schedule_collision(resolved.path, r.count, r.format, number, jobs_);
  r.storage.validate();
  scheduling::check_schedule_output(r.output);
  if (std::count_if(jobs_.begin(), jobs_.end(), [](const Scheduled& j) { return j.job.active(); }) >=
      static_cast<std::ptrdiff_t>(kMaxActiveJobs)) {
    throw Error("capture schedule queue is full (32 active jobs)");
  }
  scheduling::validate_schedule(r.first_at_ms, r.interval_ms, r.count);
  if (camera == nullptr) throw Error(std::string(kNoCamera));
  if (last_id_ == std::numeric_limits<std::uint64_t>::max()) throw Error("job ID exhausted");

  Scheduled s;
  s.camera_label = naming::camera_label(camera->info());
  s.job.id = ++last_id_;
  s.job.status = scheduling::JobStatus::pending;
  s.job.output = resolved.path;
  s.job.count = r.count;
  // A start time in the past is raised to now, which keeps later slots from being counted from a
  // moment long gone.
  s.job.first_at_ms = std::max(r.first_at_ms, scheduling::now_ms());
  s.job.next_at_ms = s.job.first_at_ms;
  s.job.interval_ms = r.interval_ms;
  s.job.destination = resolved.destination;
  s.job.context = r.context;
  s.plan = naming::Plan(resolved.path, r.count, r.format);
  // The resolved destination is moved only after its path and destination have been copied into
  // the job and its plan.
  s.resolved = std::move(resolved);
  s.format = r.format;
  s.timeout_ms = r.timeout_ms;
  s.on_exists = r.on_exists;
  s.storage = r.storage;
  jobs_.push_back(std::move(s));
  replies::ScheduleReply reply{jobs_.back().job, std::nullopt};
  prune();
  publish();
  host_->push_log(LogLevel::info, fmt::format("Capture job {} scheduled", reply.job.id));
  return reply;
}

replies::JobsReply Jobs::list() const {
  replies::JobsReply all;
  for (const auto& j : jobs_) all.jobs.push_back(j.job);
  return all;
}

replies::CancelReply Jobs::cancel(std::uint64_t id) {
  Scheduled* job = find(id);
  if (job == nullptr) throw Error("capture job not found");
  if (!job->job.active()) throw Error("capture job is already finished");
  // The shot already with the saver is finished first, so the cancelled
  // job counts every file it leaves behind.
  if (job->in_flight && saver_->wait_idle(kCancelWait)) {
    collect();
    // collect() may erase jobs, so the earlier pointer cannot be used again. The collected shot
    // may also have completed or failed the job, which leaves nothing to cancel. If the wait runs
    // out instead, the job is cancelled with its shot in hand, and finish_shot() still counts the
    // file later.
    job = find(id);
    if (job == nullptr || !job->job.active()) throw Error("capture job is already finished");
  }
  job->job.status = scheduling::JobStatus::cancelled;
  publish();
  return replies::CancelReply{id};
}

// Does not wait for shots in hand; their outcomes are still counted when collected, but the jobs
// stay cancelled.
void Jobs::cancel_all() {
  for (auto& j : jobs_) {
    if (j.job.active()) j.job.status = scheduling::JobStatus::cancelled;
  }
  publish();
}

bool Jobs::any_active() const {
  return std::any_of(jobs_.begin(), jobs_.end(), [](const Scheduled& j) { return j.job.active(); });
}

// True while an active job has asked for a frame that has not yet been taken for it.
bool Jobs::any_triggered() const {
  return std::any_of(jobs_.begin(), jobs_.end(),
                     [](const Scheduled& j) { return j.job.active() && j.deadline.has_value(); });
}

bool Jobs::collect() {
  saver::Saver::Collected got = saver_->collect();
  bool changed = false;
  for (const auto& outcome : got.outcomes) {
    // An outcome whose job is no longer held is passed over.
    if (Scheduled* job = find(outcome.job_id)) {
      finish_shot(*job, outcome);
      changed = true;
    }
  }
  // Real outcomes are applied first, so shots that were saved still count. Then the stop error
  // goes to every job still active, even one only waiting for its slot, and to finished jobs with
  // a shot in hand.
  if (got.stopped) {
    for (auto& j : jobs_) {
      if (j.in_flight || j.job.active()) {
        finish_shot(j, saver::Outcome{j.job.id, std::nullopt, Error("capture saver stopped")});
        changed = true;
      }
    }
  }
  // Pruning waits until the loops are done, because erasing would upset the iteration and the
  // pointers from find().
  if (changed) {
    prune();
    publish();
  }
  return changed;
}

// Works in two stages for each due job: without a deadline it asks for a frame and sets one, and
// with a deadline that has passed it fails the job. Jobs with a shot in hand are left alone, so a
// job has at most one shot under way.
Jobs::Turn Jobs::due(camera::Camera* camera, const auto_::AutoController* controller, bool forwarding_active,
                     bool& stream_started_for_jobs) {
  Turn turn;
  const std::uint64_t now_ms = scheduling::now_ms();
  for (auto& j : jobs_) {
    if (!j.job.active() || j.in_flight || j.job.next_at_ms > now_ms) continue;
    if (!j.deadline) {
      try {
        if (camera == nullptr) throw Error(std::string(kNoCamera));
        const bool was_streaming = camera->streaming();
        if (!was_streaming) {
          camera->start();
          // Set only after start() succeeds. If a later step throws, the check at the end of this
          // method can still stop the stream.
          stream_started_for_jobs = true;
        }
        // For a scanner the jobs take over the stream even when it was already running, so it is
        // stopped once no shot is under way.
        if (is_scanner(*camera)) stream_started_for_jobs = true;
        try {
          j.reserved_name = job_candidate(j, host_->namer());
        } catch (const std::exception&) {
          j.reserved_name.reset();  // tried again when the frame arrives
        }
        camera->request_frame();
        // The clock is read after the start and the request, so a slow start does not eat into the
        // frame timeout.
        auto now = Clock::now();
        j.job.status = scheduling::JobStatus::running;
        j.deadline = now + std::chrono::milliseconds(j.timeout_ms);
        j.settle_by.reset();
        // Automatic control gets time to settle only on a stream started just now and without a
        // software trigger. The wait is half the timeout, at most three seconds: 4000 ms gives
        // 2000 ms, and 10000 ms gives 3000 ms.
        if (!was_streaming && controller != nullptr && camera->software_trigger().empty()) {
          j.settle_by = now + std::min<Clock::duration>(std::chrono::milliseconds(j.timeout_ms / 2),
                                                        std::chrono::seconds(3));
        }
      } catch (const std::exception& e) {
        std::string text = error_text(e);
        fail(j, text, fmt::format("Capture job {} failed: {}", j.job.id, text));
      }
      turn.changed = true;
    } else if (Clock::now() >= *j.deadline) {
      // A frame that does not come in time ends the whole job; it is not retried at the next slot.
      fail(j, "frame timeout", fmt::format("Capture job {}: frame timeout", j.job.id));
      turn.changed = true;
    }
  }
  // A job that only waits for a later slot does not hold the stream, so it may be stopped between
  // shots and started again. The flag is cleared even if the stop fails, so it is not tried again
  // every turn.
  if (stream_started_for_jobs && !forwarding_active &&
      std::none_of(jobs_.begin(), jobs_.end(),
                   [](const Scheduled& j) { return j.job.active() && (j.deadline || j.in_flight); })) {
    if (camera != nullptr) {
      try {
        camera->stop();
      } catch (const std::exception&) {
        // the jobs no longer need the stream; a failed stop changes nothing for them
      }
    }
    stream_started_for_jobs = false;
    turn.stream_stopped = true;
    turn.changed = true;
  }
  if (turn.changed) {
    prune();
    publish();
  }
  return turn;
}

// Gives one frame to every job that is waiting for it. Room in the saver is judged once before the
// loop, because all the saves leave in a single batch; a scanner's frame is taken whatever is
// pending.
void Jobs::frame(const types::SharedFrame& frame, camera::Camera& camera, const auto_::AutoController* controller) {
  const bool settled =
      controller == nullptr || controller->not_metered() || controller->status().settled();
  const std::uint64_t now_ms = scheduling::now_ms();
  const auto now = Clock::now();
  const bool scanner = is_scanner(camera);
  const bool room = scanner || saver_->pending() < saver::kMaxPending;
  std::vector<saver::Save> saves;
  bool changed = false;
  for (auto& j : jobs_) {
    if (!j.job.active() || !j.deadline || j.job.next_at_ms > now_ms) continue;
    // While control is unsettled, a job with a settle limit lets frames pass until that limit.
    // Jobs without one take the first frame.
    if (!(settled || !j.settle_by || now >= *j.settle_by)) continue;
    j.deadline.reset();
    j.settle_by.reset();
    auto reserved = std::exchange(j.reserved_name, std::nullopt);
    changed = true;
    if (!room) {
      // The skipped shot uses its slot but does not count as captured. With start 1000, interval
      // 500, one captured and this first skip, two slots are used and the next is due at 2000. The
      // warning is logged only for the first skip of a job.
      ++j.job.skipped;
      j.job.status = scheduling::JobStatus::pending;
      j.job.next_at_ms = slot_at(j.job, shots_used(j.job));
      if (j.job.skipped == 1) {
        host_->push_log(LogLevel::warn,
                        fmt::format("Capture job {} is skipping shots while earlier ones are still being saved",
                                    j.job.id));
      }
      continue;
    }
    if (!reserved) {
      try {
        reserved = job_candidate(j, host_->namer());
      } catch (const std::exception& e) {
        std::string text = error_text(e);
        fail(j, text, fmt::format("Capture job {} stopped: {}", j.job.id, text));
        continue;
      }
    }
    saver::Save save;
    save.job_id = j.job.id;
    save.first_path = std::move(reserved->first);
    save.time = reserved->second;
    save.camera_label = j.camera_label;
    save.context = j.job.context;
    save.frame_index = j.job.captured;
    save.plan = j.plan;
    save.on_exists_number = j.on_exists == naming::OnExists::number;
    save.destination = j.resolved;
    save.format = j.format;
    save.storage = j.storage;
    saves.push_back(std::move(save));
    // The shot in hand is not in shots_used() until its outcome arrives, hence the extra one: the
    // first shot uses slot 0 and the next is due at slot 1. A last shot keeps the job running,
    // since no further slot is to come.
    j.in_flight = true;
    j.job.next_at_ms = slot_at(j.job, shots_used(j.job) + 1);
    j.job.status = j.job.captured + 1 < j.job.count ? scheduling::JobStatus::pending : scheduling::JobStatus::running;
  }
  if (!saves.empty()) {
    // All saves of this frame share one copy of the settings, read once while the camera is at
    // hand.
    saver::Batch batch;
    batch.frame = frame;
    batch.settings = std::make_shared<const CaptureSettings>(capture_settings(camera));
    batch.saves = std::move(saves);
    batch.wall_ms = wall_clock_ms();
    saver_->offer(std::move(batch));
  }
  if (changed) publish();
}

// Fails only jobs waiting for a frame. Those waiting for a slot or with a shot at the saver are
// not touched.
void Jobs::scanner_stream_failed(const Error& error) {
  for (auto& j : jobs_) {
    if (!j.job.active() || !j.deadline) continue;
    j.settle_by.reset();
    fail(j, error.text(), fmt::format("Capture job {} failed: {}", j.job.id, error.text()));
  }
  publish();
}

// Gives the shortest wait until due() has something to do: zero when a job is already due, nullopt
// when no job needs it. Jobs with a shot in hand are left out, as their next step comes through
// collect(). Deadlines use the steady clock, slots the schedule's own time.
std::optional<Clock::duration> Jobs::next_attention() const {
  std::optional<Clock::duration> soonest;
  const auto now = Clock::now();
  const std::uint64_t now_ms = scheduling::now_ms();
  for (const auto& j : jobs_) {
    if (!j.job.active() || j.in_flight) continue;
    Clock::duration wait{};
    if (j.deadline) {
      wait = *j.deadline > now ? *j.deadline - now : Clock::duration::zero();
    } else {
      wait = std::chrono::milliseconds(j.job.next_at_ms > now_ms ? j.job.next_at_ms - now_ms : 0);
    }
    if (!soonest || wait < *soonest) soonest = wait;
  }
  return soonest;
}

void Jobs::replace_saver() {
  // The old saver's outcomes must be taken before it is destroyed. Otherwise its saved shots would
  // go uncounted and their jobs would stay in flight, where due() passes them over.
  std::vector<saver::Outcome> left = saver_->finish();
  saver_ = std::make_unique<saver::Saver>(host_, routine_);
  for (const auto& outcome : left) {
    if (Scheduled* job = find(outcome.job_id)) finish_shot(*job, outcome);
  }
  prune();
  publish();
}

void Jobs::publish() {
  std::vector<scheduling::CaptureJob> copy;
  copy.reserve(jobs_.size());
  for (const auto& j : jobs_) copy.push_back(j.job);
  host_->publish_jobs(std::move(copy));
}

// Requires an error whenever the outcome has no path. A file saved for a job that is no longer
// active still raises its count and last file, but its status and error stay as they are.
void Jobs::finish_shot(Scheduled& j, const saver::Outcome& outcome) {
  j.in_flight = false;
  if (outcome.path) {
    ++j.job.captured;
    j.job.last_file = *outcome.path;
    if (j.job.active()) {
      // A successful save clears the error left by an earlier retry.
      j.job.error.reset();
      if (j.job.captured >= j.job.count) {
        j.job.status = scheduling::JobStatus::complete;
        host_->push_log(LogLevel::info,
                        fmt::format("Capture job {} complete: {} frame(s)", j.job.id, j.job.captured));
      }
    }
    return;
  }
  const Error& error = *outcome.error;
  if (!j.job.active()) {
    host_->push_log(LogLevel::error, fmt::format("Capture job {}: {}", j.job.id, error.text()));
  } else if (is_retryable(error)) {
    // The next time needs no change: frame() already moved it one slot on, and the raised retry
    // count keeps shots_used() in step with it.
    ++j.job.retries;
    j.job.status = scheduling::JobStatus::pending;
    j.job.error = error.text();
    host_->push_log(LogLevel::warn,
                    fmt::format("Capture job {} retries at its next interval: {}", j.job.id, error.text()));
  } else {
    fail(j, error.text(), fmt::format("Capture job {} stopped: {}", j.job.id, error.text()));
  }
}

// Clears what belongs to a frame request but not in_flight, which finish_shot() resets before
// calling here.
void Jobs::fail(Scheduled& j, const std::string& error, std::string log) {
  j.job.status = scheduling::JobStatus::failed;
  j.job.error = error;
  j.deadline.reset();
  j.settle_by.reset();
  j.reserved_name.reset();
  host_->push_log(LogLevel::error, std::move(log));
}

// New jobs are added at the end, so the oldest finished one goes first. Active jobs are never
// dropped, even if the list then stays above its limit.
void Jobs::prune() {
  while (jobs_.size() > kMaxHeldJobs) {
    auto it = std::find_if(jobs_.begin(), jobs_.end(), [](const Scheduled& j) { return !j.job.active(); });
    if (it == jobs_.end()) return;
    jobs_.erase(it);
  }
}

// The pointer holds only until jobs_ is next added to or pruned.
Scheduled* Jobs::find(std::uint64_t id) {
  auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const Scheduled& j) { return j.job.id == id; });
  return it == jobs_.end() ? nullptr : &*it;
}

}  // namespace rudivedava::engine
