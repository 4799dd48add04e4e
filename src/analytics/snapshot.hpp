#pragma once
// The aggregated view of a session's capture analytics, its health, and
// their JSON forms (fields in declared order).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rudivedava::analytics {

inline constexpr std::uint64_t kRetentionSeconds = 86400;
inline constexpr std::uint64_t kRetentionMs = 86'400'000;
inline constexpr std::uint64_t kSampleIntervalSeconds = 1;
inline constexpr std::uint64_t kMaxSamples = 250'000;

struct Totals {
  std::uint64_t frames = 0;
  std::uint64_t dropped = 0;
  std::uint64_t bytes = 0;
  std::uint64_t lost = 0;
  std::uint64_t preview_skipped = 0;
  bool operator==(const Totals&) const = default;
};

struct CameraAnalytics {
  std::string id;
  std::string name;
  std::uint64_t frames = 0;
  std::uint64_t dropped = 0;
  std::uint64_t bytes = 0;
  double fps = 0;
  double bytes_per_second = 0;
  double drop_percent = 0;
  std::uint64_t lost = 0;
  std::uint64_t preview_skipped = 0;
  double lost_percent = 0;
  bool streaming = false;
  bool stale = false;
  bool operator==(const CameraAnalytics&) const = default;
};

struct AnalyticsPoint {
  std::uint64_t timestamp_ms = 0;
  std::uint64_t frames = 0;
  std::uint64_t dropped = 0;
  std::uint64_t bytes = 0;
  double fps = 0;
  double bytes_per_second = 0;
  double drop_percent = 0;
  std::uint64_t lost = 0;
  double lost_percent = 0;
  bool operator==(const AnalyticsPoint&) const = default;
};

struct AnalyticsSnapshot {
  std::uint64_t retention_seconds = kRetentionSeconds;
  std::uint64_t sample_interval_seconds = kSampleIntervalSeconds;
  std::uint64_t started_at_ms = 0;
  std::uint64_t collected_at_ms = 0;
  std::uint64_t samples = 0;
  bool truncated = false;
  Totals totals;
  std::vector<CameraAnalytics> cameras;
  std::vector<AnalyticsPoint> points;
  bool operator==(const AnalyticsSnapshot&) const = default;
};

struct AnalyticsHealth {
  std::optional<std::string> error;
  std::uint64_t retention_seconds = kRetentionSeconds;
  std::uint64_t sample_interval_seconds = kSampleIntervalSeconds;
  std::uint64_t max_samples = kMaxSamples;
  bool ready = true;
};

// The browser server's analytics summary: the snapshot's fields in order,
// a camera's keys as the server writes them; non-finite numbers as null.
std::string snapshot_json(const AnalyticsSnapshot& snapshot);

}  // namespace rudivedava::analytics
