#pragma once
// What a camera worker's engine publishes for everyone else to read: the
// worker snapshot (devices, the connected camera's state, the worker log),
// the four lock-free frame counters, and the clock that times a forwarding
// with a duration.

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/forward_clock.hpp"
#include "json/json.hpp"
#include "session/snapshot.hpp"
#include "types/types.hpp"

namespace rudivedava::engine {

using Clock = std::chrono::steady_clock;

// Milliseconds since 1970 on the system clock; 0 before the epoch.
std::uint64_t wall_ms();

// One entry of the worker log. The worker stamps entries in UTC.
struct LogEntry {
  std::int64_t unix_ms = 0;
  std::int32_t utc_offset_seconds = 0;
  std::string level;  // "info", "warn" or "error"
  std::string message;

  // {"timestamp":{"unix_ms","utc_offset_seconds"},"level","message"}
  json::Value to_value() const;
  bool operator==(const LogEntry&) const = default;
};

LogEntry stamp_entry(std::int64_t unix_ms, std::int32_t utc_offset_seconds, std::string level, std::string message);

inline constexpr std::size_t kMaxLogEntries = 200;

// The observable state of one camera worker. The camera's own fields are
// those of its `CameraSnapshot`; `camera.info` mirrors `connected` (the
// default identity when nothing is connected).
struct WorkerSnapshot {
  std::vector<types::CameraInfo> devices;
  std::optional<types::CameraInfo> connected;
  session::CameraSnapshot camera;
  std::vector<LogEntry> logs;

  // The session-snapshot document of this one worker: every key of a
  // session's state, the session-wide ones empty. Throws a nested writer's
  // failure.
  json::Value to_value() const;
};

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
  void fill(session::CameraSnapshot& camera) const;
};


}  // namespace rudivedava::engine
