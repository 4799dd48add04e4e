/*
 * Carries operations from calling threads to one engine thread, and frames, log entries and
 * snapshots back. submit queues an operation with a promise and blocks until the engine answers or
 * drops it; interrupt sets a flag and wakes the queue, and shutdown then joins the thread. In the
 * other direction publish_frame writes to the ring or keeps the latest frame, and ring trouble
 * passes through report_ring into the snapshot's log. The shared state is split over several
 * mutexes, and the code here releases one before taking the next.
 */
#include "engine/worker/handle.hpp"

#include <fmt/format.h>

#include "engine/worker/engine.hpp"
#include "engine/worker/captures.hpp"
#include "engine/worker/parts.hpp"
#include "session_protocol/client.hpp"

namespace rudivedava::engine {

// ---- request queue ----

bool RequestQueue::push(Request request) {
  std::unique_lock lock(mutex_);
  // Senders and the receiver wait on the same condition variable, hence notify_all: notify_one
  // could wake another sender and leave the receiver asleep. With 32 requests queued, a sender
  // waits here until one is taken or close() runs.
  changed_.wait(lock, [&] { return closed_ || items_.size() < kCapacity; });
  if (closed_) return false;
  items_.push_back(std::move(request));
  changed_.notify_all();
  return true;
}

std::optional<Request> RequestQueue::receive_until(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return !items_.empty(); });
  if (items_.empty()) return std::nullopt;
  Request r = std::move(items_.front());
  items_.pop_front();
  changed_.notify_all();
  return r;
}

// A deadline in the distant past has already expired, so this takes a queued request or gives
// nothing without waiting.
std::optional<Request> RequestQueue::try_receive() { return receive_until(Clock::time_point::min()); }

void RequestQueue::wake() {
  std::lock_guard lock(mutex_);
  if (closed_ || items_.size() >= kCapacity) return;
  // An empty request at the back is a wake-up not yet taken, so a second one would add nothing.
  if (!items_.empty() && !items_.back().op) return;
  items_.push_back(Request{});
  changed_.notify_all();
}

void RequestQueue::close() {
  // Declared outside the locked block so that the promises are destroyed after the mutex is
  // released.
  std::deque<Request> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(items_);
    changed_.notify_all();
  }
  // Dropping the promises closes their replies: "camera worker stopped".
}

// ---- handle ----

WorkerHandle WorkerHandle::create(std::shared_ptr<FrameRing> ring, logins::Logins logins,
                                  camera::SourceFamilies families, runtime::Settings& settings,
                                  storage::Ledgers& ledgers, std::shared_ptr<media::Programs> programs,
                                  accel::Accelerators& accelerators, std::unique_ptr<Parts> parts) {
  auto shared = std::make_shared<Shared>(std::move(logins), std::move(families), settings, ledgers,
                                         std::move(programs), accelerators);
  shared->ring = std::move(ring);
  WorkerHandle handle(shared);
  if (!parts) parts = capture_parts();
  auto threads = std::make_unique<runtime::Threads>(std::chrono::seconds(30));
  try {
    // The body owns the parts; the thread ends on the interrupt, not on
    // the set's stop request, so that the shutdown sequence always runs.
    std::shared_ptr<Parts> owned(std::move(parts));
    // The closure holds a clone of the handle, which keeps the shared state alive while the engine
    // loop runs.
    threads->start("rudivedava-camera", [handle, owned](std::stop_token) { worker_loop(handle, *owned); });
  } catch (const std::exception& e) {
    throw Error(error_text(e)).context("spawn camera worker");
  }
  std::lock_guard lock(shared->thread_lock);
  shared->thread = std::move(threads);
  return handle;
}

Outcome WorkerHandle::submit(session::CheckedCommand op) const {
  if (shared_->interrupt.load()) return unexpected(session::shutting_down());
  auto reply = std::make_shared<std::promise<Outcome>>();
  auto future = reply->get_future();
  // The promise is moved into the queue and no reference stays here. If submit kept one, a dropped
  // request would not break the promise and get() below would wait forever.
  if (!shared_->commands.push(Request{std::move(op), std::move(reply)})) {
    return unexpected(Error("camera worker stopped"));
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return unexpected(Error("camera worker stopped"));
  }
}

void WorkerHandle::interrupt() const {
  shared_->interrupt.store(true);
  shared_->commands.wake();
}

void WorkerHandle::shutdown() const {
  interrupt();
  std::unique_ptr<runtime::Threads> thread;
  {
    // The thread set is taken out under the lock and stopped outside it, so the join holds no
    // mutex and a second shutdown finds nothing to stop.
    std::lock_guard lock(shared_->thread_lock);
    thread = std::move(shared_->thread);
  }
  if (thread) thread->stop();
}

// ---- log ----

void append_log(session::SessionSnapshot& snapshot, std::string_view level, std::string message) {
  // Copied here because the message is moved into the log entry below.
  if (level == "error") snapshot.last_error = message;
  auto stamp = static_cast<std::int64_t>(wall_ms());
  snapshot.logs.push_back(session::log::stamp_entry(stamp, 0, std::string(level), std::move(message)), kMaxLogEntries);
}

void push_log(const WorkerHandle& h, std::string_view level, std::string message) {
  std::unique_lock lock(h->snapshot_lock);
  append_log(h->snapshot, level, std::move(message));
}

void clear_error(const WorkerHandle& h, std::string_view text) {
  std::unique_lock lock(h->snapshot_lock);
  if (h->snapshot.last_error == text) h->snapshot.last_error.reset();
}

session::SessionSnapshot read_shared(const WorkerHandle& h) {
  session::SessionSnapshot copy;
  {
    std::shared_lock lock(h->snapshot_lock);
    copy = h->snapshot;
  }
  h->counters.fill(copy);
  return copy;
}

bool interrupted(const WorkerHandle& h) {
  if (h->interrupt.load()) return true;
  std::lock_guard lock(h->ring_lock);
  return h->ring && h->ring->stop_requested();
}

bool capture_stop_requested(const WorkerHandle& h) {
  std::lock_guard lock(h->ring_lock);
  return h->ring && h->ring->capture_stop_requested();
}

// ---- frames ----

void publish_frame(const WorkerHandle& h, const types::SharedFrame& frame, types::Publish when) {
  const std::uint64_t bytes = frame->data.size();
  std::optional<FrameRing::Outcome> outcome;
  std::optional<Error> failure;
  std::uint64_t slot = 0;
  bool with_ring = false;
  {
    std::lock_guard lock(h->ring_lock);
    if (h->ring) {
      with_ring = true;
      slot = h->ring->slot_capacity();
      try {
        outcome = h->ring->write(*frame, when);
        // Holding happens under the same lock as the write, so pending() still speaks of this
        // frame.
        if (*outcome == FrameRing::Outcome::deferred && h->ring->pending()) h->ring->hold(frame);
      } catch (const Error& e) {
        failure = e;
      } catch (const std::exception& e) {
        failure = Error(e.what());
      }
    }
  }
  if (with_ring) {
    // Reported after the ring lock is released. A failed write still counts as a received frame in
    // the counters below.
    report_ring(h, outcome, failure, bytes, slot);
  } else {
    std::unique_lock lock(h->latest_lock);
    h->latest_frame = frame;
  }
  h->counters.frames.fetch_add(1, std::memory_order_relaxed);
  h->counters.received_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

std::string size_text(std::uint64_t bytes) {
  constexpr double kib = 1024.0, mib = 1048576.0, gib = 1073741824.0;
  auto b = static_cast<double>(bytes);
  // There is no plain byte unit: 512 bytes read 0.5 KiB, and 25165824 bytes read 24.0 MiB.
  if (bytes < 1048576) return fmt::format("{:.1f} KiB", b / kib);
  if (bytes < 1073741824) return fmt::format("{:.1f} MiB", b / mib);
  return fmt::format("{:.2f} GiB", b / gib);
}

void report_ring(const WorkerHandle& h, const std::optional<FrameRing::Outcome>& outcome,
                 const std::optional<Error>& failure, std::uint64_t frame_bytes, std::uint64_t slot_bytes) {
  std::string level;
  std::string message;
  if (failure) {
    level = "error";
    message = "Shared frame buffer: " + failure->text();
  } else if (outcome == FrameRing::Outcome::written) {
    std::lock_guard lock(h->ring_message_lock);
    h->ring_message.reset();
    return;
  } else if (outcome == FrameRing::Outcome::downscaled) {
    level = "warn";
    message = fmt::format(
        "Frames of {} are larger than the {} preview buffer, so previews show them downscaled; saved files keep "
        "full resolution. Set RUDIVEDAVA_FRAME_BYTES for full-resolution previews.",
        size_text(frame_bytes), size_text(slot_bytes));
  } else {
    // A deferred frame logs nothing and leaves the remembered message alone, so the same problem
    // stays silent afterwards.
    return;
  }
  {
    std::lock_guard lock(h->ring_message_lock);
    if (h->ring_message == message) return;
    h->ring_message = message;
  }
  push_log(h, level, std::move(message));
}

}  // namespace rudivedava::engine
