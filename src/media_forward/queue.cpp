#include "media_forward/queue.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "error/error.hpp"
#include "media_forward/units.hpp"

namespace rudivedava::media {

std::uint64_t WriterQueue::ms_since_start() const {
  auto d = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  return d < 0 ? 0 : static_cast<std::uint64_t>(d);
}

WriterQueue::OfferResult WriterQueue::offer(std::vector<std::uint8_t> bytes) {
  bool replaced = false;
  {
    std::lock_guard lock(mutex);
    if (error) return {Offer::error, *error};
    if (!open.load(std::memory_order_relaxed)) return {Offer::closed, {}};
    replaced = slot.has_value();
    slot = std::move(bytes);
    accepted.fetch_add(1, std::memory_order_relaxed);
    last_push_ms.store(ms_since_start(), std::memory_order_relaxed);
    if (replaced) {
      dropped.fetch_add(1, std::memory_order_relaxed);
      if (writing.load(std::memory_order_relaxed)) late.fetch_add(1, std::memory_order_relaxed);
    }
  }
  cv.notify_one();
  return {replaced ? Offer::replaced : Offer::queued, {}};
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
            taken = std::move(q->slot);
            q->slot.reset();
            break;
          }
          q->cv.wait_until(lock, deadline);
        } else {
          if (now >= deadline && q->slot) {
            taken = std::move(q->slot);
            q->slot.reset();
            break;
          }
          if (q->slot) q->cv.wait_until(lock, deadline);
          else q->cv.wait_for(lock, std::chrono::seconds(1));
          // A long wait may end the repeat window: decide again.
          if (!q->slot && !repeating) continue;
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
      q->record_error("FFmpeg input failed: " + std::string(err ? std::strerror(err) : "failed to write whole buffer"));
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
