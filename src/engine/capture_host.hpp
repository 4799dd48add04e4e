#pragma once
// What captures, the background saver, scheduled jobs and forwarding need
// from the engine's shared handles. The worker's handle implements it; the
// calls may come from the engine thread and the saver thread, so each
// implementation guards its own state and never blocks on the camera.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dataset/saved.hpp"
#include "frame/work.hpp"
#include "media_forward/records.hpp"
#include "naming/namer.hpp"
#include "scheduling/jobs.hpp"
#include "storage/manager.hpp"
#include "types/types.hpp"

namespace rudivedava::auto_ {
class AutoController;
}
namespace rudivedava::accel {
class Accelerators;
}

namespace rudivedava::engine {

enum class LogLevel : std::uint8_t { info, warn, error };

// A log entry published together with a change it tells of.
struct LogEntry {
  LogLevel level;
  std::string message;
};

// The namer shared by the engine thread and the saver. The lock is held for
// one proposal only, never while a file is encoded or written.
class SharedNamer {
 public:
  virtual ~SharedNamer() = default;
  virtual std::filesystem::path candidate(const naming::Plan& plan, const naming::Values& values,
                                          naming::OnExists on_exists) {
    std::lock_guard lock(mutex_);
    return namer_.candidate(plan, values, on_exists);
  }

 private:
  std::mutex mutex_;
  naming::Namer namer_;
};

// The snapshot fields that forwarding owns, replaced together.
struct ForwardingFields {
  std::optional<std::string> forwarding;
  std::optional<std::string> forwarding_id;
  std::optional<std::uint64_t> since_ms;
  std::optional<std::uint64_t> until_ms;
  std::optional<std::string> recording_path;
};

class CaptureHost {
 public:
  virtual ~CaptureHost() = default;

  // The engine was asked to stop (shutdown line or the ring's stop word).
  virtual bool interrupted() = 0;
  // The capture in progress was asked to stop taking frames (its client
  // hung up); the engine goes on.
  virtual bool capture_stop_requested() { return false; }
  // One worker log entry; an error entry also becomes the last error.
  virtual void push_log(LogLevel level, std::string message) = 0;
  // Hands a frame to the frame ring and the counters; force publishes it
  // even when the ring is not due for one.
  virtual void publish_frame(const types::SharedFrame& frame, types::Publish when) = 0;
  // Copies the controller's status into the snapshot.
  virtual void publish_auto(const auto_::AutoController& controller) = 0;
  // Appends a saved file to the saved-files log (any thread).
  virtual void push_saved(dataset::SavedFile file) = 0;
  virtual SharedNamer& namer() = 0;
  // Wakes the engine loop with an empty request; never waits (a full
  // queue or a wake-up already queued wakes it as well), and does nothing
  // once the loop has ended (saver thread).
  virtual void wake() = 0;
  // Replaces the snapshot's job list.
  virtual void publish_jobs(std::vector<scheduling::CaptureJob> jobs) = 0;
  // The snapshot's forwarding fields; the progress is replaced only when
  // given, and `log` is appended in the same step, so that no look at the
  // snapshot sees a forwarding's end without the entry that tells why, nor
  // that entry while the forwarding still shows.
  virtual ForwardingFields forwarding_fields() = 0;
  virtual void publish_forwarding(const ForwardingFields& fields,
                                  const std::optional<media::ForwardingProgress>& progress,
                                  std::optional<LogEntry> log) = 0;
  // The threads the pixel conversion of a saved file may use: the
  // process's limits and host pressure now.
  virtual frame::Work conversion_work() = 0;
  // The process's JPEG hardware encoders, which every captured JPEG is
  // offered to before the software encoder (any thread).
  virtual accel::Accelerators& accelerators() = 0;
  // The process's storage ledgers, which saved files and recordings are
  // admitted through.
  virtual storage::Ledgers& ledgers() = 0;
};

}  // namespace rudivedava::engine
