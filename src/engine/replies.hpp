#pragma once
// What the capture engine answers through a session: the replies of a
// capture, a schedule, the job list, a forwarding and a setup preview or
// restore, and the camera change a recorded operation adds to its reply.
// Each is one record with a field table, so the camera worker writes the
// reply from it and every front end reads the reply back into it. Reading
// skips keys the record does not know.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auto/status.hpp"
#include "context/context.hpp"
#include "engine/history.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "scheduling/jobs.hpp"
#include "setup/setup.hpp"

namespace rudivedava::engine {

// One frame a capture took.
struct CapturedFrame {
  std::uint64_t id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pixel_format = 0;  // PFNC code
  std::uint64_t timestamp_ns = 0;
  std::string pixel_format_name;
  std::uint64_t bytes = 0;  // pixel data
  std::uint64_t wall_ms = 0;
  // The camera settings written into the file's metadata, when it has any.
  std::optional<json::Value> settings;
  // The saved file and its size; none for standard output.
  std::optional<std::string> file;
  std::optional<std::uint64_t> file_bytes;
  bool operator==(const CapturedFrame&) const = default;
};

// `capture`: {"files", "frames", "count", "context"?, "destination"?,
// "auto"?, "removed"?, "interrupted"?}.
struct CaptureReply {
  std::vector<std::string> files;
  std::vector<CapturedFrame> frames;
  std::uint32_t count = 0;  // frames asked for
  context::Context context;
  std::optional<std::string> destination;
  std::optional<auto_::AutoStatus> auto_;  // automatic control at the first frame
  std::vector<std::string> removed;        // older outputs retention deleted
  bool interrupted = false;                // stopped on request before `count`
  bool operator==(const CaptureReply&) const = default;
};

// `schedule`: {"job", "worker_pid"}; the worker's own reply has no pid, the
// session adds the one of the worker that runs the job.
struct ScheduleReply {
  scheduling::CaptureJob job;
  std::optional<std::uint32_t> worker_pid;
  bool operator==(const ScheduleReply&) const = default;
};

// `jobs`: {"jobs"}, every job the camera's worker keeps, oldest first.
struct JobsReply {
  std::vector<scheduling::CaptureJob> jobs;
  bool operator==(const JobsReply&) const = default;
};

// `cancel_job`: {"cancelled": the job's id}.
struct CancelReply {
  std::uint64_t cancelled = 0;
  bool operator==(const CancelReply&) const = default;
};

// `stop_forward` and `stop_forward_if`: {"forwarding": null, "stats"}: the
// statistics of the forwarding that ended, null when none ran.
struct StopForwardReply {
  json::Value forwarding;  // always null: nothing forwards after a stop
  json::Value stats;
  bool operator==(const StopForwardReply&) const = default;
};

// `forward`: {"forwarding", "forwarding_id", "since_ms", "until_ms"?,
// "path"?}: the target as shown, the identity of this forwarding, its
// start, its planned end when timed, and the recording file's absolute
// path when it records to a file.
struct ForwardReply {
  std::string forwarding;
  std::string forwarding_id;
  std::uint64_t since_ms = 0;
  std::optional<std::uint64_t> until_ms;
  std::optional<std::string> path;
  bool operator==(const ForwardReply&) const = default;
};

// The change a recorded operation made, as its reply names it
// ("camera_change"): undo and redo refer to it by its token.
struct ChangeSummary {
  std::string camera;
  std::string label;
  std::uint64_t last_changed_at_us = 0;
  std::string token;
  bool operator==(const ChangeSummary&) const = default;
};

// One feature of a setup preview. Which members are present says which
// list it is in: "value" for unchanged rows; "saved", "current", "risk",
// "stream_locked", "deferred"? and "warning"? for changes; "status",
// "saved" and "reason" for rows that cannot be applied.
struct SetupRow {
  std::string feature;
  std::vector<setup::Bank> at;  // the selector settings it applies under
  std::optional<std::string> status;
  std::optional<json::Value> saved;
  std::optional<json::Value> value;
  std::optional<json::Value> current;  // null when the camera's value is unknown
  std::optional<std::string> risk;
  std::optional<bool> stream_locked;
  bool deferred = false;
  std::optional<std::string> warning;
  std::optional<std::string> reason;
  bool operator==(const SetupRow&) const = default;
};

struct SetupCamera {
  std::string id;
  std::string vendor;
  std::string model;
  std::string serial;
  bool operator==(const SetupCamera&) const = default;
};

// What restoring does to automatic control: the balance now and in the
// setup (none when off), and the action it takes.
struct SetupAutoChange {
  std::optional<double> current;
  std::optional<double> saved;
  std::string action;  // "none", "enter", "release", "balance"
  std::string risk;
  bool operator==(const SetupAutoChange&) const = default;
};

// `setup_diff`, and `apply_setup` with the members of a restore: the
// automatic control after it ("auto", null when off), the values it
// changed, whether it changed automatic control, and the change recorded
// for undo.
struct SetupReply {
  std::string setup;
  std::string digest;
  SetupCamera camera;
  std::string match;
  std::vector<std::string> warnings;
  std::uint64_t unchanged = 0;
  std::vector<SetupRow> changes;
  std::vector<SetupRow> matched;
  std::vector<SetupRow> not_applied;
  std::string risk;  // "disruptive" or "reversible"
  bool restarts_stream = false;
  std::optional<std::string> blocked;  // what must stop first
  SetupAutoChange auto_change;
  // apply_setup only:
  std::optional<std::optional<auto_::AutoStatus>> auto_;
  std::optional<std::uint64_t> applied;
  std::optional<bool> auto_changed;
  std::optional<bool> restarted_stream;
  std::optional<ChangeSummary> camera_change;
  std::optional<engine::history::CameraHistoryStatus> history;
  bool operator==(const SetupReply&) const = default;
};

const json::Record<CapturedFrame>& record_of(const CapturedFrame*);
const json::Record<CaptureReply>& record_of(const CaptureReply*);
const json::Record<ScheduleReply>& record_of(const ScheduleReply*);
const json::Record<JobsReply>& record_of(const JobsReply*);
const json::Record<ForwardReply>& record_of(const ForwardReply*);
const json::Record<CancelReply>& record_of(const CancelReply*);
const json::Record<StopForwardReply>& record_of(const StopForwardReply*);
const json::Record<ChangeSummary>& record_of(const ChangeSummary*);
const json::Record<SetupRow>& record_of(const SetupRow*);
const json::Record<SetupCamera>& record_of(const SetupCamera*);
const json::Record<SetupAutoChange>& record_of(const SetupAutoChange*);
const json::Record<SetupReply>& record_of(const SetupReply*);

}  // namespace rudivedava::engine
