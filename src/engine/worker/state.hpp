#pragma once
// What a camera worker's engine publishes besides its session snapshot:
// the worker log's entries and the four lock-free frame counters.

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/forward_clock.hpp"
#include "json/json.hpp"
#include "session_protocol/log.hpp"
#include "session_protocol/snapshot.hpp"
#include "types/types.hpp"

namespace rudivedava::engine {

using Clock = std::chrono::steady_clock;

// Milliseconds since 1970 on the system clock; 0 before the epoch.
std::uint64_t wall_ms();

inline constexpr std::size_t kMaxLogEntries = 200;

// Frames published, their bytes, receive errors and the last measured
// rate; updated without locks and copied into every reply's snapshot.
struct Counters {
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint64_t> received_bytes{0};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<std::uint64_t> fps_bits{0};

  double fps() const { return std::bit_cast<double>(fps_bits.load(std::memory_order_relaxed)); }
  void set_fps(double v) { fps_bits.store(std::bit_cast<std::uint64_t>(v), std::memory_order_relaxed); }
  void reset();
  // Writes the four values over the snapshot's own.
  void fill(session::SessionSnapshot& snapshot) const;
};


}  // namespace rudivedava::engine
