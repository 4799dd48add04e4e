#pragma once
// What the capture engine answers through a session for a capture, a
// schedule, the job list and a cancelled job. Each is one record with a
// field table, so the camera worker writes the reply from it and every
// front end reads the reply back into it. Reading skips keys the record
// does not know.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auto/status.hpp"
#include "error/error.hpp"
#include "context/context.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "scheduling/jobs.hpp"

namespace rudivedava::replies {

// A capture that stopped midway after saving some of its frames: the link
// that says how many, and where, carries this code, so that a front end
// tells a partial success from a failure without reading the words. Like
// every code it crosses the worker pipe and the request interface by name.
inline constexpr ErrorCode partial_capture_code{"engine.partial_capture"};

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

const json::Record<CapturedFrame>& record_of(const CapturedFrame*);
const json::Record<CaptureReply>& record_of(const CaptureReply*);
const json::Record<ScheduleReply>& record_of(const ScheduleReply*);
const json::Record<JobsReply>& record_of(const JobsReply*);
const json::Record<CancelReply>& record_of(const CancelReply*);

}  // namespace rudivedava::replies
