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
#include "dataset/status.hpp"
#include "genicam/feature_info.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "media_forward/records.hpp"
#include "network/network.hpp"
#include "replies/history.hpp"
#include "scheduling/jobs.hpp"
#include "session_protocol/activity.hpp"
#include "session_protocol/log.hpp"
#include "types/types.hpp"

namespace rudivedava::session {

using replies::CameraHistoryEntry;
using replies::CameraHistoryStatus;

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

// What the history status needs of one recorded change of a camera's
// journal; `recorded_values` is the number of setting values it recorded,
// absent for a change that records none (a stream start or stop).
struct RecordedChange {
  std::string token;
  std::string label;
  bool applied = false;
  std::uint64_t created_at_ms = 0;
  std::uint64_t last_changed_at_us = 0;
  std::optional<std::string> feature;
  std::string kind;
  std::optional<std::size_t> recorded_values;
};

// The history status of a journal's changes in recorded order, built as
// the camera worker builds it (replies::status_of). Cannot fail.
CameraHistoryStatus history_status(const std::vector<RecordedChange>& changes);

// The observable state of a whole session: what discovery found, every
// connected camera, the viewed camera's values lifted to the top, the log,
// the activity records and the open dataset.
struct SessionSnapshot {
  std::vector<types::CameraInfo> devices;
  std::optional<network::NetworkScan> network_scan;
  std::optional<types::CameraInfo> connected;
  FeatureList features = std::make_shared<const std::vector<genicam::FeatureInfo>>();
  bool streaming = false;
  std::uint64_t frames = 0;
  std::uint64_t received_bytes = 0;
  std::uint64_t dropped = 0;
  std::uint64_t lost = 0;
  std::uint64_t preview_skipped = 0;
  double fps = 0;  // written as 0 when not finite
  std::optional<std::string> last_error;
  log::LogList logs;
  std::vector<activity::SessionActivity> activity;
  std::uint64_t activity_revision = 0;
  std::vector<CameraSnapshot> cameras;
  std::optional<std::string> active_camera;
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
  std::optional<dataset::DatasetStatus> dataset;
  // Why the automatic dataset could not be opened on a save (written only
  // then); a later change of the catalogue switch clears it.
  std::optional<std::string> dataset_auto_error;

  // In memory only: the session's revision of what it built this record
  // from. Two records of one session, viewed alike, with the same nonzero
  // revision show the same; 0 is unknown (a record read from text, or one a session
  // changed after building it).
  std::uint64_t revision = 0;

  // The 29 keys as a document object; throws a nested writer's failure.
  json::Value to_value() const;
  // Compact text, keys in declaration order (a worker's reply line).
  void write(json::Writer& w) const;
  static SessionSnapshot deserialize(const json::In& in);
  static SessionSnapshot deserialize(const json::Value& v);
  static SessionSnapshot from_text(std::string_view text);

  // Views the record through the camera whose `id` is `camera` (byte for
  // byte), or through none; the session's own fields stay as they are.
  void select_view(std::optional<std::string> camera);

  bool operator==(const SessionSnapshot& o) const;
};

// Camera ids and addresses as they leave the session: the sign-in part and
// secret query values of URLs replaced (media::redact_url). The session
// keeps the full ids as its keys; a redacted id still names its camera.
void redact_identity(types::CameraInfo& info);
void redact_camera_ids(SessionSnapshot& snapshot);

// Refreshes the camera fields from the `cameras` entry that `active_camera`
// names, or empties them (keeping `last_error`) when none matches.
void camera_views(SessionSnapshot& snapshot);

}  // namespace rudivedava::session
