/*
 * Writes a snapshot as one JSON object: the session's own fields, then the totals, the cameras and
 * the points. A single json::Writer fills the string from start to end, so the order of the calls
 * is the order of the keys and each begin needs its matching end.
 */
#include "analytics/snapshot.hpp"

#include "json/json.hpp"

namespace rudivedava::analytics {

std::string snapshot_json(const AnalyticsSnapshot& s) {
  std::string out;
  // A size estimate to spare reallocations, not a limit: 2 cameras and 100 points reserve 512 +
  // 512 + 16000 = 17024 bytes.
  out.reserve(512 + 256 * s.cameras.size() + 160 * s.points.size());
  json::Writer w(out);
  w.begin_object()
      .field("retention_seconds", s.retention_seconds)
      .field("sample_interval_seconds", s.sample_interval_seconds)
      .field("started_at_ms", s.started_at_ms)
      .field("collected_at_ms", s.collected_at_ms)
      .field("samples", s.samples)
      .field("truncated", s.truncated);
  w.key("totals")
      .begin_object()
      .field("frames", s.totals.frames)
      .field("dropped", s.totals.dropped)
      .field("bytes", s.totals.bytes)
      .field("lost", s.totals.lost)
      .field("preview_skipped", s.totals.preview_skipped)
      .end_object();
  w.key("cameras").begin_array();
  // These keys do not follow the struct: streaming and stale come before lost, preview_skipped and
  // lost_percent. Reordering the struct's fields therefore leaves the output as it is.
  for (const CameraAnalytics& c : s.cameras) {
    w.begin_object()
        .field("id", c.id)
        .field("name", c.name)
        .field("frames", c.frames)
        .field("dropped", c.dropped)
        .field("bytes", c.bytes)
        .field("fps", c.fps)
        .field("bytes_per_second", c.bytes_per_second)
        .field("drop_percent", c.drop_percent)
        .field("streaming", c.streaming)
        .field("stale", c.stale)
        .field("lost", c.lost)
        .field("preview_skipped", c.preview_skipped)
        .field("lost_percent", c.lost_percent)
        .end_object();
  }
  w.end_array();
  w.key("points").begin_array();
  // An empty list still gives the key with an empty array.
  for (const AnalyticsPoint& p : s.points) {
    w.begin_object()
        .field("timestamp_ms", p.timestamp_ms)
        .field("frames", p.frames)
        .field("dropped", p.dropped)
        .field("bytes", p.bytes)
        .field("fps", p.fps)
        .field("bytes_per_second", p.bytes_per_second)
        .field("drop_percent", p.drop_percent)
        .field("lost", p.lost)
        .field("lost_percent", p.lost_percent)
        .end_object();
  }
  w.end_array();
  w.end_object();
  return out;
}

}  // namespace rudivedava::analytics
