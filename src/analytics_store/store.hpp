#pragma once
// A session's capture analytics: a day of per-second statistics of all its
// cameras together in a private in-memory database, and the latest totals
// and rates of each camera in memory. The session hands it every snapshot
// it builds; the browser server reads snapshots, health, metrics text and
// pictures from it. Nothing is written to disk.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "analytics/snapshot.hpp"
#include "dataset/memory.hpp"
#include "error/error.hpp"
#include "session_protocol/analytics.hpp"

namespace rudivedava::analytics {

inline constexpr std::size_t kMaxCameraStates = 256;
inline constexpr std::size_t kMaxKeyBytes = 512;
inline constexpr std::uint64_t kPruneEveryMs = 60'000;

// frames, dropped, bytes, lost, preview_skipped
using Counters = std::array<std::uint64_t, 5>;

// The thirteen figures a snapshot shows, and what the store keeps to
// compute them.
struct CameraState : CameraAnalytics {
  Counters baseline{};
  std::uint64_t last_seen_ms = 0;
  Counters pending{};
  Counters pending_rate{};
  std::uint32_t worker_pid = 0;
  bool seen = false;
  bool has_baseline = false;
};

// Where the store reads its time and opens its database; tests give their own.
struct StoreEnvironment {
  std::function<std::chrono::steady_clock::time_point()> monotonic = [] { return std::chrono::steady_clock::now(); };
  std::function<std::uint64_t()> wall_ms;  // none: the system clock
  std::function<std::unique_ptr<dataset::memory::Database>(const dataset::memory::Options&)> open_database;  // none: the dataset layer
  // The row cap; the program always keeps 250,000 rows, tests reach a
  // smaller cap without writing a quarter of a million rows.
  std::uint64_t max_samples = kMaxSamples;
};

// The key of a camera id: the id itself up to 512 bytes, else a prefix of
// at most 447 bytes, "#" and the SHA-256 of the whole id in hex.
std::string camera_key(std::string_view id);

// The bucket width of the series over a retained span (max − min).
std::uint64_t bucket_ms(std::uint64_t span_ms);

// One row of the bucket query as a point of the series.
AnalyticsPoint read_point(const dataset::memory::Row& row);

class Analytics final : public session::SessionAnalytics {
 public:
  explicit Analytics(StoreEnvironment environment = {});
  ~Analytics() override;

  void observe(const session::SessionSnapshot& snapshot) override;
  void observe_final(const session::SessionSnapshot& snapshot) override;
  AnalyticsSnapshot snapshot() override;
  AnalyticsHealth health() override;
  std::string metrics(const session::SessionSnapshot& current) override;
  std::string svg() override;
  void record_measurements(std::span<const MeasurementSample> batch) override;
  std::vector<MeasurementSample> measurement_history() override;
  std::string measurement_svg() override;

  // For tests: the rows the store counts and the camera states it keeps.
  std::uint64_t sample_count();
  std::map<std::string, CameraState> camera_states();
  bool database_open();

  struct State;

 private:
  // Runs `fn` under the lock; an exception leaving it poisons the lock.
  template <class Fn>
  decltype(auto) locked(std::unique_lock<std::mutex>& lock, Fn&& fn);

  std::mutex mutex_;
  bool poisoned_ = false;
  std::unique_ptr<State> state_;
};

}  // namespace rudivedava::analytics
