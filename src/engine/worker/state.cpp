/*
 * Reads the wall clock and clears or copies the frame counters. Each counter is loaded on its own
 * without a lock, so a snapshot filled while frames arrive can mix values from neighbouring
 * moments.
 */
#include "engine/worker/state.hpp"

#include <limits>

namespace rudivedava::engine {

std::uint64_t wall_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void Counters::reset() {
  frames.store(0);
  received_bytes.store(0);
  dropped.store(0);
  set_fps(0);
}

void Counters::fill(session::SessionSnapshot& snapshot) const {
  snapshot.frames = frames.load(std::memory_order_relaxed);
  snapshot.received_bytes = received_bytes.load(std::memory_order_relaxed);
  snapshot.dropped = dropped.load(std::memory_order_relaxed);
  snapshot.fps = fps();
}

}  // namespace rudivedava::engine
