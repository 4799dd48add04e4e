#include "media_forward/queue.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

#include "error/error.hpp"
#include "media_forward/nut.hpp"
#include "media_forward/units.hpp"

namespace rudivedava::media {

namespace {

void record_input_failure(WriterQueue& q, int err) {
  q.record_error("FFmpeg input failed: " + std::string(err ? std::strerror(err) : "failed to write whole buffer"));
}

}  // namespace

std::uint64_t WriterQueue::ms_since_start() const {
  auto d = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  return d < 0 ? 0 : static_cast<std::uint64_t>(d);
}

FrameTiming recording_timing(double fps) {
  FrameTiming t;
  t.fps = fps;
  t.max_frames = static_cast<std::size_t>(std::max(2.0, std::ceil(2 * fps)));
  t.max_bytes = std::size_t{256} << 20;
  return t;
}

void WriterQueue::count_drop() {
  dropped.fetch_add(1, std::memory_order_relaxed);
  if (writing.load(std::memory_order_relaxed)) late.fetch_add(1, std::memory_order_relaxed);
}

// Under the lock. A frame takes the tick of its arrival; one that falls on
// the tick of the newest frame replaces it while it waits and is dropped
// once that one is written, so no more than the frame rate goes through.
// The oldest waiting frames give way beyond the bounds. True when nothing
// was replaced or dropped.
bool WriterQueue::offer_timed(std::vector<std::uint8_t>& bytes, Clock::time_point arrived) {
  if (!first_arrival) first_arrival = arrived;
  const double since = std::max(0.0, std::chrono::duration<double>(arrived - *first_arrival).count());
  const auto tick = static_cast<std::uint64_t>(std::llround(since * timing->fps));
  if (last_tick && tick <= *last_tick) {
    count_drop();
    if (waiting.empty() || waiting.back().tick != *last_tick) return false;
    waiting_bytes -= waiting.back().bytes.size();
    waiting.back().bytes = std::move(bytes);
    waiting_bytes += waiting.back().bytes.size();
    return false;
  }
  last_tick = tick;
  waiting_bytes += bytes.size();
  waiting.push_back(Waiting{std::move(bytes), tick});
  bool clean = true;
  while (waiting.size() > 1 &&
         (waiting.size() > timing->max_frames || (timing->max_bytes && waiting_bytes > timing->max_bytes))) {
    waiting_bytes -= waiting.front().bytes.size();
    waiting.pop_front();
    count_drop();
    clean = false;
  }
  return clean;
}

WriterQueue::OfferResult WriterQueue::offer(std::vector<std::uint8_t> bytes, Clock::time_point arrived) {
  bool replaced = false;
  {
    std::lock_guard lock(mutex);
    if (error) return {Offer::error, *error};
    if (!open.load(std::memory_order_relaxed)) return {Offer::closed, {}};
    accepted.fetch_add(1, std::memory_order_relaxed);
    last_push_ms.store(ms_since_start(), std::memory_order_relaxed);
    if (timing) {
      replaced = !offer_timed(bytes, arrived);
    } else {
      // A stream's one frame: a newer one replaces it.
      replaced = !waiting.empty();
      if (replaced) count_drop();
      waiting.clear();
      waiting_bytes = bytes.size();
      waiting.push_back(Waiting{std::move(bytes), 0});
    }
  }
  cv.notify_one();
  return {replaced ? Offer::replaced : Offer::queued, {}};
}

WriterQueue::Waiting WriterQueue::take() {
  Waiting front = std::move(waiting.front());
  waiting.pop_front();
  waiting_bytes -= front.bytes.size();
  return front;
}

void WriterQueue::record_error(std::string text) {
  std::lock_guard lock(mutex);
  if (!error) error = std::move(text);
}

std::optional<std::string> WriterQueue::current_error() {
  std::lock_guard lock(mutex);
  return error;
}

void WriterQueue::close() {
  {
    std::lock_guard lock(mutex);
    open.store(false, std::memory_order_relaxed);
  }
  cv.notify_all();
}

void run_input_writer(const std::shared_ptr<WriterQueue>& q, Fd input, std::chrono::nanoseconds interval, bool repeat,
                      bool network) {
  using Clock = WriterQueue::Clock;
  std::optional<std::vector<std::uint8_t>> held;
  auto deadline = Clock::now();
  while (true) {
    bool repeating = held && repeat &&
                     (network || q->ms_since_start() - q->last_push_ms.load(std::memory_order_relaxed) < 2000);
    std::optional<std::vector<std::uint8_t>> taken;
    {
      std::unique_lock lock(q->mutex);
      while (q->open.load(std::memory_order_relaxed)) {
        auto now = Clock::now();
        if (repeating) {
          if (now >= deadline) {
            if (!q->waiting.empty()) taken = q->take().bytes;
            break;
          }
          q->cv.wait_until(lock, deadline);
        } else {
          if (now >= deadline && !q->waiting.empty()) {
            taken = q->take().bytes;
            break;
          }
          if (!q->waiting.empty()) q->cv.wait_until(lock, deadline);
          else q->cv.wait_for(lock, std::chrono::seconds(1));
          // A long wait may end the repeat window: decide again.
          if (q->waiting.empty() && !repeating) continue;
        }
      }
      if (!q->open.load(std::memory_order_relaxed)) break;
    }
    if (taken) held = std::move(taken);
    if (!held) continue;
    q->writing.store(true, std::memory_order_relaxed);
    int err = 0;
    bool ok = try_write_all(input.get(), held->data(), held->size(), &err);
    q->writing.store(false, std::memory_order_relaxed);
    if (!ok) {
      record_input_failure(*q, err);
      break;
    }
    q->written.fetch_add(1, std::memory_order_relaxed);
    if (!repeat) held.reset();
    auto now = Clock::now();
    deadline = std::max(deadline + interval, now - interval);
  }
  input.reset();
  q->close();
}

void run_timed_input_writer(const std::shared_ptr<WriterQueue>& q, Fd input, std::vector<std::uint8_t> start) {
  int err = 0;
  const auto failed = [&](bool ok) {
    if (!ok) record_input_failure(*q, err);
    return !ok;
  };
  if (!failed(try_write_all(input.get(), start.data(), start.size(), &err))) {
    while (true) {
      std::optional<WriterQueue::Waiting> frame;
      {
        std::unique_lock lock(q->mutex);
        q->cv.wait(lock, [&] { return !q->waiting.empty() || !q->open.load(std::memory_order_relaxed) || q->error; });
        // A failure ends the input; a stop only ends it once nothing waits.
        if (q->error || q->waiting.empty()) break;
        frame = q->take();
      }
      q->writing.store(true, std::memory_order_relaxed);
      const auto header = nut::frame_start(frame->tick, frame->bytes.size());
      const bool ok = try_write_all(input.get(), header.data(), header.size(), &err) &&
                      try_write_all(input.get(), frame->bytes.data(), frame->bytes.size(), &err);
      q->writing.store(false, std::memory_order_relaxed);
      if (failed(ok)) break;
      q->written.fetch_add(1, std::memory_order_relaxed);
    }
  }
  input.reset();
  q->close();
}

EncodedOutput run_recording_writer(const std::shared_ptr<WriterQueue>& q, Fd output,
                                   std::unique_ptr<storage::StorageWriter> writer, std::string_view muxer) {
  EncodedOutput result;
  std::vector<char> buf(8192);
  ContainerUnits units(muxer);
  // Set once the size bound or the disk stopped the file at a unit
  // boundary: FFmpeg is let finish (its input ends) and the rest it writes
  // is dropped, so it never meets a closed pipe.
  bool stopped = false;
  try {
    while (true) {
      const std::size_t n = sys::read_some(output.get(), buf.data(), buf.size());
      if (n == 0) break;
      if (stopped) continue;
      units.append(buf.data(), n);
      try {
        // Each whole unit goes in one write: one that would pass the
        // bound is refused before any of its bytes reach the file.
        if (!units.ready().empty()) writer->write_all(units.ready());
        units.take();
      } catch (const Error& e) {
        if (e.category() != Category::storage_full) throw;
        result.error = "write bounded recording: " + e.text();
        q->record_error(*result.error);
        q->output_failed.store(true, std::memory_order_relaxed);
        q->close();
        stopped = true;
      }
    }
    if (!stopped && !units.rest().empty()) writer->write_all(units.rest());
  } catch (const Error& e) {
    std::string text = "write bounded recording: " + e.text();
    q->record_error(text);
    q->output_failed.store(true, std::memory_order_relaxed);
    q->close();
    result.error = text;
  }
  output.reset();
  result.writer = std::move(writer);
  return result;
}

}  // namespace rudivedava::media
