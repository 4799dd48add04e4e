#pragma once
// The session's store of activity records: every admitted operation's
// record from queued to its end, a bound on completed records, a revision
// that clients wait on, and the cleaning every stored text goes through.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "scheduling/jobs.hpp"
#include "session_protocol/activity.hpp"

namespace rudivedava {
class Error;
}

namespace rudivedava::session::activity {

// Limits of stored texts, in bytes.
inline constexpr std::size_t kActorNameLimit = 128;
inline constexpr std::size_t kFeatureLimit = 512;
inline constexpr std::size_t kTextLimit = 1024;   // labels, cameras, paths
inline constexpr std::size_t kDetailLimit = 4096; // details, errors
inline constexpr std::size_t kCompletedKept = 200;

// The text with the sign-in details of every URL in it removed.
std::string redact_text(std::string_view text);
// One word with each URL in it redacted.
std::string redact_urls(std::string_view word);
// Where the URLs of a word begin, in increasing order.
std::vector<std::size_t> url_starts(std::string_view word);
// At most `limit` bytes (limit >= 3), cut on a character boundary and ended
// with "…" when it had to be cut.
std::string truncate(std::string_view text, std::size_t limit);
// Milliseconds since 1970 now: 0 before it, saturating.
std::uint64_t now_ms();

ActivityJob job_from_capture_job(const scheduling::CaptureJob& job, std::uint32_t worker_pid);

// What the job merge needs of one camera of the snapshot being built.
struct CameraJobs {
  std::string id;
  std::uint32_t worker_pid = 0;
  std::vector<scheduling::CaptureJob> jobs;
};

class Activity;

// An admitted operation's handle on its record. Released unfinished, it
// fails the record with "command stopped before completion".
class ActivityTicket {
 public:
  ActivityTicket(std::shared_ptr<Activity> store, std::uint64_t id) : store_(std::move(store)), id_(id) {}
  ActivityTicket(ActivityTicket&& o) noexcept
      : store_(std::move(o.store_)), id_(o.id_), finished_(std::exchange(o.finished_, true)) {}
  ActivityTicket& operator=(ActivityTicket&&) = delete;
  ~ActivityTicket();

  std::uint64_t id() const { return id_; }
  bool finished() const { return finished_; }
  void finish(const json::Value& result);
  void finish(const Error& error);

 private:
  std::shared_ptr<Activity> store_;
  std::uint64_t id_ = 0;
  bool finished_ = false;
};

class Activity : public std::enable_shared_from_this<Activity> {
 public:
  static std::shared_ptr<Activity> create() { return std::shared_ptr<Activity>(new Activity()); }

  // Texts already cleaned and cut by the caller.
  ActivityTicket begin(ActivityOrigin origin, SessionActor actor, Op operation, std::optional<std::string> camera,
                       std::optional<std::string> feature, std::string label);
  void mark_running(std::uint64_t id);
  void finish_ok(std::uint64_t id, const json::Value& result);
  // `detail` is the error's whole text, not yet cleaned.
  void finish_failed(std::uint64_t id, std::string_view detail);
  void cancel_jobs(const std::optional<std::string>& camera, std::optional<std::uint32_t> worker_pid,
                   std::string_view reason);
  void sync_jobs(const std::vector<CameraJobs>& cameras);

  std::pair<std::vector<SessionActivity>, std::uint64_t> list() const;
  std::uint64_t revision() const;
  // Returns once the revision differs from `seen`, the store is closed or
  // the time-out passed; the revision then.
  std::uint64_t wait_newer(std::uint64_t seen, std::chrono::nanoseconds timeout) const;
  void close();
  // Whether close() has run: the session is shutting down.
  bool closed() const;
  // Also calls `listener` after every change of the revision and at the
  // close; set before the store is shared, it must not call back into it.
  void on_change(std::function<void()> listener);

 private:
  Activity() = default;
  SessionActivity* find(std::uint64_t id);
  void trim();
  void changed();  // trim, revision, wake
  void bump();     // revision, wake

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::deque<SessionActivity> records_;
  std::uint64_t next_id_ = 0;
  std::uint64_t revision_ = 0;
  bool closed_ = false;
  std::function<void()> listener_;
};

}  // namespace rudivedava::session::activity
