/*
 * Samples one camera in a background thread and stores a model's answers about its frames. A start
 * validates the settings, checks that the camera streams, then hands the worker its own copies of
 * the settings, the session pointer and the shared state. The worker loops through finding a new
 * frame, asking the analyzer, storing the answers and sleeping. Handle and worker meet only in the
 * shared state, whose mutex guards the fields and whose condition variable cuts sleeps short. A
 * run owns its stop flag, and no new run starts until the worker has cleared that flag.
 */
#include "video_analytics/video_analytics.hpp"

#include <chrono>
#include <set>

#include <fmt/format.h>

#include "ai/analyze.hpp"
#include "analytics/format.hpp"
#include "analytics_measurements/sample.hpp"
#include "media/url.hpp"

namespace rudivedava::video_analytics {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kThreadName = "rudivedava-video-analytics";

// A clock set before 1970 gives 0, since a negative count would wrap to a huge unsigned number.
std::uint64_t wall_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The camera's record in a snapshot, which shows ids as the session shows
// them (sign-in details redacted), as the session itself finds a camera by
// its shown id.
const session::CameraSnapshot* find_camera(const session::SessionSnapshot& s, std::string_view id) {
  const std::string shown = media::redact_url(id);
  for (const auto& c : s.cameras)
    if (c.info.id == shown) return &c;
  return nullptr;
}

// A snapshot built now, noting a client's read so the status refresh keeps
// its fast pace while the run samples.
session::SessionSnapshot look(session::Client& session) { return session.snapshot(session::SnapshotRead::client_read); }

// The run ended: the worker's failure, or nothing when it was stopped.
struct Ended {
  std::optional<Error> failure;
};

}  // namespace

std::optional<std::string> VideoAnalyticsConfig::validate() const {
  // Trimming only decides whether the id is blank; the 512 limit counts the bytes of the id as
  // given.
  if (analytics::trim_white_space(camera).empty() || camera.size() > 512) return "Select a camera for video analytics.";
  if (!ai::valid_model(model.model)) return std::string(ai::kModelRule);
  if (interval_seconds < 5 || interval_seconds > 3600) return "Sampling interval must be 5..3600 seconds.";
  if (measurements.empty() || measurements.size() > ai::kMaxDefinitions) return "Configure 1..16 measurements.";
  std::set<std::string_view> seen;
  for (const auto& m : measurements) {
    if (auto problem = m.validate()) return problem;
    // The worker pairs answers with definitions by id, so a repeated id would give two
    // measurements the same answer.
    if (!seen.insert(m.id).second) return "Measurement IDs must be unique.";
  }
  return std::nullopt;
}

VideoAnalytics::VideoAnalytics(std::shared_ptr<session::Client> session, runtime::Threads& threads, Analyzer analyzer)
    : session_(std::move(session)), threads_(threads), analyzer_(std::move(analyzer)) {
  if (!session_) throw Error("video analytics needs a session client");
  if (!analyzer_) {
    analyzer_ = [](const ai::ModelConfig& model, std::span<const ai::MeasurementDefinition> definitions,
                   const types::Frame& frame, const std::atomic<bool>* cancel) {
      return ai::analyze_frame(model, definitions, frame, ai::Providers{}, cancel);
    };
  }
}

// Does not wait for the worker, which holds its own references to the session and shared state and
// so can outlive this object.
VideoAnalytics::~VideoAnalytics() { stop(); }

void VideoAnalytics::start(VideoAnalyticsConfig config) {
  if (auto problem = config.validate()) throw Error(*problem);
  const session::SessionSnapshot snapshot = look(*session_);
  const session::CameraSnapshot* camera = find_camera(snapshot, config.camera);
  if (camera == nullptr || !camera->streaming)
    throw Error("Start the selected camera's live stream before collecting measurements.");
  std::lock_guard lock(shared_->mutex);
  // The flag stays set until the worker has ended, so a start soon after a stop can be refused
  // even though the status already says it is not running.
  if (shared_->stop_flag) throw Error("The previous analytics worker is still finishing. Try again shortly.");
  shared_->running = true;
  shared_->last_error.reset();
  // A fresh flag for this run, so a stop meant for an earlier run cannot reach it.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  shared_->stop_flag = flag;
  shared_->worker = false;
  try {
    // The mutex is held across the thread start, so a worker that ends at once has to wait before
    // it can clear the flag and the worker mark.
    threads_.start(std::string(kThreadName),
                   [config = std::move(config), session = session_, shared = shared_, flag,
                    analyzer = analyzer_](std::stop_token exiting) {
                     run_worker(config, *session, *shared, flag, analyzer, exiting);
                   });
  } catch (const std::exception& e) {
    // Without this reset, later starts would be refused as if a worker were still finishing.
    shared_->stop_flag.reset();
    shared_->running = false;
    const std::string cause = error_text(e);
    shared_->last_error = fmt::format("Could not start video analytics: {}", cause);
    throw Error(cause).context("Could not start video analytics");
  }
  shared_->worker = shared_->stop_flag != nullptr;
}

void VideoAnalytics::stop() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->running = false;
    // Set under the mutex so that the worker cannot check the flag, miss the change and then sleep
    // through the wake-up.
    if (shared_->stop_flag) shared_->stop_flag->store(true);
  }
  shared_->wake.notify_all();
}

Status VideoAnalytics::status() const {
  std::lock_guard lock(shared_->mutex);
  return Status{shared_->last_error, shared_->recorded, shared_->running, shared_->measuring};
}

void run_worker(const VideoAnalyticsConfig& config, session::Client& session, Shared& shared,
                const std::shared_ptr<std::atomic<bool>>& stop_flag, const Analyzer& analyzer,
                const std::stop_token& exiting) {
  runtime::name_thread(kThreadName);
  // The program's exit ends a transfer in flight; a person's stop does not.
  std::atomic<bool> abort{false};
  // If the exit was requested before this line, the callback runs right here and the loop below is
  // not entered.
  std::stop_callback on_exit(exiting, [&] {
    abort.store(true);
    {
      std::lock_guard lock(shared.mutex);
      stop_flag->store(true);
    }
    shared.wake.notify_all();
  });
  auto stopped = [&] { return stop_flag->load(); };
  // Waits up to `d`; a stop ends the wait at once. True when stopped.
  auto pause = [&](std::chrono::milliseconds d) {
    // The flag is tested before sleeping and after each wake-up, so an earlier stop returns at
    // once and a spurious wake-up does not shorten the wait.
    std::unique_lock lock(shared.mutex);
    shared.wake.wait_for(lock, d, stopped);
    return stopped();
  };

  std::optional<Error> failure;
  struct LastFrame {
    std::uint32_t worker_pid = 0;
    std::uint64_t frame_id = 0;
    std::uint64_t timestamp_ns = 0;
  };
  std::optional<LastFrame> last;
  try {
    while (!stopped()) {
      types::SharedFrame frame;
      std::uint32_t pid = 0;
      while (true) {
        if (!session.health().ready) throw Error("The camera session has closed.");
        const session::SessionSnapshot snapshot = look(session);
        const session::CameraSnapshot* camera = find_camera(snapshot, config.camera);
        if (camera == nullptr) throw Error("The analytics camera was disconnected.");
        if (!camera->streaming) throw Error("The analytics camera's stream has stopped.");
        pid = camera->worker_pid;
        frame = session.fresh_frame(config.camera, 1s);
        // A frame is new when any of the three values differs. The process id matters because a
        // restarted camera worker may count from the beginning: frame 7 of process 200 is not
        // frame 7 of process 100.
        if (frame && (!last || last->worker_pid != pid || last->frame_id != frame->frame_id ||
                      last->timestamp_ns != frame->timestamp_ns))
          break;
        if (pause(250ms)) break;
      }
      // The inner loop also ends on a stop, when the frame may be empty or already measured, so it
      // must not be used past here.
      if (stopped()) break;
      // Taken before the model call, so the samples carry the time the frame was picked up and not
      // the time the answer came.
      const std::uint64_t now = wall_ms();
      {
        std::lock_guard lock(shared.mutex);
        if (stopped()) break;
        shared.measuring = true;
      }
      // Called without the lock, so a stop or a status read does not wait for the model.
      std::vector<ai::MeasurementOutput> answers = analyzer(config.model, config.measurements, *frame, &abort);
      if (stopped()) break;
      if (auto problem = ai::validate_outputs(config.measurements, answers)) throw Error(*problem);
      std::vector<analytics::measurements::MeasurementSample> batch;
      batch.reserve(config.measurements.size());
      // Walking the definitions rather than the answers keeps the batch in configured order, one
      // sample for each definition.
      for (const auto& m : config.measurements) {
        auto answer = std::find_if(answers.begin(), answers.end(), [&](const auto& a) { return a.id == m.id; });
        if (answer == answers.end()) throw Error("The model omitted a configured measurement.");
        batch.push_back({now, media::redact_url(config.camera), frame->frame_id, m, config.model.provider,
                         config.model.model, *answer});
      }
      {
        std::lock_guard lock(shared.mutex);
        // Checked and stored under one lock: a stop either comes first and nothing is written, or
        // waits until the batch is in. No samples are added after a stop has returned.
        if (stopped()) break;
        const auto store = session.analytics();
        if (!store) throw Error("This session keeps no analytics store for measurements.");
        store->record_measurements(batch);
        shared.measuring = false;
        // The sum saturates instead of wrapping: with 2 left below the maximum, a batch of 3 gives
        // the maximum.
        shared.recorded = batch.size() > UINT64_MAX - shared.recorded ? UINT64_MAX : shared.recorded + batch.size();
      }
      last = LastFrame{pid, frame->frame_id, frame->timestamp_ns};
      // The interval counts from the end of storing, so 60 seconds with a model call of 8 puts
      // samples about 68 seconds apart.
      if (pause(std::chrono::seconds(config.interval_seconds))) break;
    }
  } catch (const std::exception& e) {
    failure = Error(error_text(e));
  }
  {
    // Every way out of the loop passes here, including the breaks that leave the measuring mark
    // set.
    std::lock_guard lock(shared.mutex);
    shared.running = false;
    shared.measuring = false;
    const bool was_stopped = stopped();
    if (shared.stop_flag == stop_flag) {
      shared.stop_flag.reset();
      shared.worker = false;
    }
    // An error that surfaces after a stop is dropped, since the run was ending anyway.
    if (failure && !was_stopped) shared.last_error = failure->text();
  }
  shared.wake.notify_all();
}

}  // namespace rudivedava::video_analytics
