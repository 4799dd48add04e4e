#pragma once
// Scheduled capture jobs of one camera worker: `count` frames taken at
// first_at_ms and every interval_ms after it. The engine loop gives the
// jobs a turn every cycle (results, due shots, the stream they started)
// and hands them the frames it receives; their files are stored by the
// background saver. All job state belongs to the engine thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auto/controller.hpp"
#include "camera/camera.hpp"
#include "context/context.hpp"
#include "destination/resolve.hpp"
#include "engine/capture_host.hpp"
#include "engine/saver/saver.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "naming/namer.hpp"
#include "replies/capture.hpp"
#include "scheduling/jobs.hpp"
#include "storage/policy.hpp"

namespace rudivedava::engine {

inline constexpr std::size_t kMaxActiveJobs = 32;
inline constexpr std::size_t kMaxHeldJobs = 132;
inline constexpr std::string_view kNoCamera = "no camera connected; select --camera or use connect in a session";

struct Scheduled {
  scheduling::CaptureJob job;
  destination::Resolved resolved;
  naming::Plan plan{"-", 1, "png"};
  std::string format;
  std::uint64_t timeout_ms = 0;
  naming::OnExists on_exists;
  storage::StoragePolicy storage;
  std::string camera_label;
  // The first name reserved for the current shot and the time it was named with.
  std::optional<std::pair<std::filesystem::path, naming::NamingTime>> reserved_name;
  std::optional<std::chrono::steady_clock::time_point> deadline;   // a triggered shot waits for its frame
  std::optional<std::chrono::steady_clock::time_point> settle_by;  // latest wait for automatic control
  bool in_flight = false;  // a frame of this job is with the saver
};

struct ScheduleRequest {
  std::string output;
  std::uint32_t count = 1;
  std::uint64_t timeout_ms = 1000;
  std::string format = "png";
  std::uint64_t first_at_ms = 0;
  std::uint64_t interval_ms = 0;
  std::optional<std::string> destination;
  context::Context context;
  storage::StoragePolicy storage;
  naming::OnExists on_exists;
};

// A busy storage manager, or an input/output error that timed out.
bool is_retryable(const Error& error);

// Refuses a static output whose files an active job that fails on existing
// files has still to write.
void check_schedule_collision(std::string_view resolved, std::uint32_t count, std::string_view format,
                              bool on_exists_number, const std::vector<Scheduled>& jobs);

// The first free name of a job's next shot, inside its destination.
std::pair<std::filesystem::path, naming::NamingTime> job_candidate(const Scheduled& job, SharedNamer& namer);

class Jobs {
 public:
  explicit Jobs(std::shared_ptr<CaptureHost> host, saver::SaveRoutine routine = saver::save);

  // The schedule operation: the new job.
  replies::ScheduleReply schedule(const camera::Camera* camera, const ScheduleRequest& request);
  // Every held job, in creation order.
  replies::JobsReply list() const;
  // The cancel_job operation.
  replies::CancelReply cancel(std::uint64_t id);
  // Every active job becomes "cancelled" (stop, disconnect); publishes.
  void cancel_all();

  bool any_active() const;
  // Some active job has triggered a shot and waits for its frame.
  bool any_triggered() const;

  // Applies the saver's outcomes; true when a job changed (the caller then
  // refreshes the camera).
  bool collect();

  struct Turn {
    bool changed = false;
    bool stream_stopped = false;  // the stream the jobs started was stopped
  };
  // Starts due shots, fails shots past their deadline, and stops the stream
  // the jobs started once none needs it.
  Turn due(camera::Camera* camera, const auto_::AutoController* controller, bool forwarding_active,
           bool& stream_started_for_jobs);

  // A streamed frame: the triggered jobs that take it go to the saver as
  // one batch, or skip the shot while two batches are still being saved.
  void frame(const types::SharedFrame& frame, camera::Camera& camera, const auto_::AutoController* controller);

  // A document scanner's stream failed: its triggered shots fail.
  void scanner_stream_failed(const Error& error);

  // The longest the loop may wait before a job needs attention.
  std::optional<std::chrono::steady_clock::duration> next_attention() const;

  // Before a disconnect: the saver stores what it holds, its outcomes are
  // applied, and a new saver takes its place.
  void replace_saver();

  void publish();
  const std::vector<Scheduled>& held() const { return jobs_; }
  saver::Saver& saver() { return *saver_; }

 private:
  void finish_shot(Scheduled& job, const saver::Outcome& outcome);
  void fail(Scheduled& job, const std::string& error, std::string log);
  void prune();
  Scheduled* find(std::uint64_t id);

  std::shared_ptr<CaptureHost> host_;
  saver::SaveRoutine routine_;
  std::unique_ptr<saver::Saver> saver_;
  std::vector<Scheduled> jobs_;
  std::uint64_t last_id_ = 0;
};

}  // namespace rudivedava::engine
