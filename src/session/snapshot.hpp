#pragma once
// The observable state of one connected camera, as every session client
// reads it: identity, features, stream counters, forwarding, jobs,
// automatic control, transport figures and the undo/redo history.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auto/status.hpp"
#include "engine/history.hpp"
#include "genicam/feature_info.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "media/forward/records.hpp"
#include "scheduling/jobs.hpp"
#include "types/types.hpp"

namespace rudivedava::session {

using engine::history::CameraHistoryEntry;
using engine::history::CameraHistoryStatus;

// Built once and shared by every copy of a record: copying a snapshot does
// not copy the feature descriptions.
using FeatureList = std::shared_ptr<const std::vector<genicam::FeatureInfo>>;

struct CameraSnapshot {
  types::CameraInfo info;
  FeatureList features = std::make_shared<const std::vector<genicam::FeatureInfo>>();
  bool streaming = false;
  std::uint64_t frames = 0;
  std::uint64_t received_bytes = 0;
  std::uint64_t dropped = 0;
  double fps = 0;  // written as 0 when not finite
  std::optional<std::string> last_error;
  std::uint32_t worker_pid = 0;
  std::optional<std::string> forwarding;
  std::optional<std::string> forwarding_id;
  std::optional<media::ForwardingProgress> forwarding_progress;
  std::optional<std::string> recording_path;
  std::optional<std::uint64_t> forwarding_since_ms;
  std::optional<std::uint64_t> forwarding_until_ms;
  std::vector<scheduling::CaptureJob> jobs;
  std::optional<auto_::AutoStatus> auto_;
  std::optional<types::TransportStats> transport;
  CameraHistoryStatus history;
  std::uint64_t lost = 0;
  std::uint64_t preview_skipped = 0;

  // In memory only: the record was carried over from the previous snapshot
  // because the camera's live state was busy.
  bool carried_over = false;
  // In memory only, carried by copies.
  std::optional<std::string> note;

  // The 21 keys as a document object; throws a nested writer's failure.
  json::Value to_value() const;
  // Compact text, keys in declaration order (the worker's reply lines).
  void write(json::Writer& w) const;
  // From a document value or a value of a text being read.
  static CameraSnapshot deserialize(const json::In& in);
  static CameraSnapshot from_text(std::string_view text);

  // Equal in every JSON field (the in-memory members are not compared).
  bool operator==(const CameraSnapshot& o) const;
};

const json::Record<CameraSnapshot>& record_of(const CameraSnapshot*);

// One element per record, in order; the first failing record fails the list.
json::Value cameras_to_value(const std::vector<CameraSnapshot>& cameras);

// The capture-job list: one element per job, in order; the first job that
// cannot be written fails the list.
json::Value jobs_to_value(const std::vector<scheduling::CaptureJob>& jobs);

// Writes "history" and the status into a worker line being written.
void write_history(json::Writer& w, const CameraHistoryStatus& status);

}  // namespace rudivedava::session
