#pragma once
// The shared handles of one camera worker: the request queue into the
// engine thread, the published snapshot and counters, the latest frame,
// the interrupt flag, the frame ring, the namer and the forwarding clock.
// The worker process, the engine thread and the saver each hold a clone;
// every member has its own lock, held only for the update at hand.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "camera/families.hpp"
#include "dataset/saved.hpp"
#include "engine/capture_host.hpp"
#include "engine/history/journal.hpp"
#include "engine/worker/state.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "logins/store/logins.hpp"
#include "naming/namer.hpp"
#include "runtime/settings.hpp"
#include "runtime/threads.hpp"
#include "scheduling/jobs.hpp"
#include "session_protocol/command.hpp"
#include "types/types.hpp"

namespace rudivedava::media {
class Programs;
}  // namespace rudivedava::media
namespace rudivedava::accel {
class Accelerators;
}  // namespace rudivedava::accel

namespace rudivedava::engine {

class Parts;

// The worker's end of the shared-memory frame ring, as the engine uses it.
// Called under the handle's ring mutex only.
class FrameRing {
 public:
  enum class Outcome : std::uint8_t {
    written,     // stored at full resolution
    downscaled,  // stored as a reduced preview: larger than a slot
    deferred,    // not taken now; `pending` says whether the ring wants one soon
  };
  virtual ~FrameRing() = default;
  // Drops any held frame first; unless published now, takes the frame only
  // when the ring is due for one. Throws when the shared memory fails.
  virtual Outcome write(const types::Frame& frame, types::Publish when) = 0;
  // Publishes the held frame when the ring takes frames again; a frame
  // still deferred stays held.
  virtual Outcome flush() = 0;
  virtual bool holds_frame() const = 0;
  // Keeps a frame that was deferred, to publish later.
  virtual void hold(types::SharedFrame frame) = 0;
  // The last write was deferred and the ring wants a frame soon.
  virtual bool pending() const = 0;
  virtual std::uint64_t slot_capacity() const = 0;
  // Pixel bytes of the held frame, 0 without one.
  virtual std::uint64_t held_bytes() const = 0;
  // The header's stop word (32-bit, byte offset 24) is non-zero.
  virtual bool stop_requested() const = 0;
  // The session asked the capture in progress to stop taking frames.
  virtual bool capture_stop_requested() const { return false; }
};

// What an operation answers: its JSON result, or its error.
using Outcome = Result<json::Value>;

// One element of the request queue: a checked operation with its own
// reply channel, or nothing (a wake-up).
struct Request {
  std::optional<session::CheckedCommand> op;
  std::shared_ptr<std::promise<Outcome>> reply;
};

// The bounded queue of requests into the engine thread.
class RequestQueue {
 public:
  static constexpr std::size_t kCapacity = 32;

  // Waits while the queue is full; false when the engine has gone.
  bool push(Request request);
  // The next request, waiting until `deadline`; nothing on time-out.
  std::optional<Request> receive_until(Clock::time_point deadline);
  std::optional<Request> try_receive();
  // An empty request, unless one is queued already or the queue is full:
  // either way the engine wakes. Never waits, so a waker cannot block on
  // an engine that is waiting for it.
  void wake();
  // The engine's end is gone: later pushes fail, queued replies close.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Request> items_;
  bool closed_ = false;
};

// The members behind the handle.
struct Shared {
  RequestQueue commands;
  logins::Logins logins;
  // The source families through which cameras are discovered and opened.
  camera::SourceFamilies families;
  // The process's settings: what opened cameras and forwarders may use.
  // They outlive the handle.
  runtime::Settings& settings;
  // The process's storage ledgers, outliving the handle: what saved files
  // and recordings are admitted through.
  storage::Ledgers& ledgers;
  // The process's FFmpeg programs, which forwarders run.
  std::shared_ptr<media::Programs> programs;
  // The process's JPEG hardware encoders, outliving the handle: what
  // captured JPEGs are offered to first.
  accel::Accelerators& accelerators;

  mutable std::shared_mutex snapshot_lock;
  session::SessionSnapshot snapshot;

  Counters counters;

  mutable std::shared_mutex latest_lock;
  types::SharedFrame latest_frame;

  std::atomic<bool> interrupt{false};

  std::mutex thread_lock;
  std::unique_ptr<runtime::Threads> thread;

  std::mutex ring_message_lock;
  std::optional<std::string> ring_message;

  // The files saved and not yet reported; the worker command loop takes them.
  dataset::SharedSavedLog saved;

  // Shared by captures and the saver; the recording metadata and the
  // forward clock stay with the forwarding, on the engine thread.
  SharedNamer namer;

  // The reversible changes of the current connection.
  history::SharedJournal journal;

  // Absent when the worker runs without a frame ring.
  mutable std::mutex ring_lock;
  std::shared_ptr<FrameRing> ring;

  Shared(logins::Logins l, camera::SourceFamilies f, runtime::Settings& s, storage::Ledgers& g,
         std::shared_ptr<media::Programs> p, accel::Accelerators& a)
      : logins(std::move(l)), families(std::move(f)), settings(s), ledgers(g), programs(std::move(p)),
        accelerators(a) {}
};

class WorkerHandle {
 public:
  // Builds the shared state and starts the engine thread
  // "rudivedava-camera" with `parts` (the capture, job and forwarding
  // operations; the base class answers them as not available, and none
  // means the capture parts), the process's `settings`, its storage
  // `ledgers`, its FFmpeg `programs` and its JPEG `accelerators`. Throws
  // "spawn camera worker" when the thread cannot start.
  static WorkerHandle create(std::shared_ptr<FrameRing> ring, logins::Logins logins, camera::SourceFamilies families,
                             runtime::Settings& settings, storage::Ledgers& ledgers,
                             std::shared_ptr<media::Programs> programs, accel::Accelerators& accelerators,
                             std::unique_ptr<Parts> parts = nullptr);

  Shared* operator->() const { return shared_.get(); }
  Shared& operator*() const { return *shared_; }

  // Runs one checked operation on the engine thread and waits for its outcome.
  // "session is shutting down" once interrupted, "camera worker stopped"
  // when the engine ended without answering.
  Outcome submit(session::CheckedCommand op) const;

  // Sets the interrupt and wakes the engine: the operation in hand stops as
  // at a shutdown, and the engine ends; its thread is not joined.
  void interrupt() const;
  // Interrupts, then joins the engine's thread.
  void shutdown() const;

 private:
  explicit WorkerHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// ---- publishing, the worker log and the stop check ----

// Appends a log entry under the snapshot's write lock; "error" entries
// also become `last_error`. At most 200 entries are kept.
void push_log(const WorkerHandle& h, std::string_view level, std::string message);
// The same inside a write lock already held.
void append_log(session::SessionSnapshot& snapshot, std::string_view level, std::string message);

// Clears `last_error` while it still holds `text` (nothing set another
// error since).
void clear_error(const WorkerHandle& h, std::string_view text);

// A copy of the snapshot with the current counters.
session::SessionSnapshot read_shared(const WorkerHandle& h);

// The interrupt flag, or the frame ring's stop word.
bool interrupted(const WorkerHandle& h);
// The ring's capture word: the capture in progress is to stop taking frames.
bool capture_stop_requested(const WorkerHandle& h);

// Offers the frame to the ring (or keeps it as the latest frame without
// one) and advances the counters. Frames are shared, never copied.
void publish_frame(const WorkerHandle& h, const types::SharedFrame& frame, types::Publish when);

// Logs a ring problem once: the same message is not repeated until a
// full-resolution write clears it. `failure` is the error of a failed
// write or flush.
void report_ring(const WorkerHandle& h, const std::optional<FrameRing::Outcome>& outcome,
                 const std::optional<Error>& failure, std::uint64_t frame_bytes, std::uint64_t slot_bytes);

// 1023.9 KiB, 24.0 MiB, 1.00 GiB.
std::string size_text(std::uint64_t bytes);

}  // namespace rudivedava::engine
