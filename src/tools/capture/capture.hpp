#pragma once
// The checks of the six capture tools: capture_photos, start_recording,
// stop_recording, schedule_captures, cancel_job and stream_to_url. Each
// turns one call into a reviewed plan step against the planning context
// and what earlier steps of the plan will have done: its issues, summary,
// facts and planned session operations, and the plan state later steps
// see. Nothing is touched while checking.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "context/context.hpp"
#include "session_protocol/snapshot.hpp"
#include "tools/arguments/control.hpp"
#include "tools/arguments/records.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/exec/plan.hpp"

namespace rudivedava::tools::capture {

// ---- argument records ------------------------------------------------------------

struct Photos {
  std::string camera;
  std::optional<std::uint64_t> count;  // none: 1
  std::optional<std::string> format;   // none: "png"
  std::optional<std::string> file_name;
  std::optional<std::string> destination;
  std::optional<std::vector<Tag>> tags;
};

struct Recording {
  std::string camera;
  std::optional<std::string> duration;
  std::optional<std::string> file_name;
  std::optional<std::string> destination;
  std::optional<std::string> codec;  // none: the Video settings'
  std::optional<double> fps;
  std::optional<std::string> bitrate;
  std::optional<std::vector<Tag>> tags;
};

// stop_recording.
struct Camera {
  std::string camera;
};

struct Schedule {
  std::string camera;
  std::string every;
  std::optional<std::string> duration;
  std::optional<std::uint64_t> count;
  std::optional<std::string> until;
  std::optional<std::string> start_at;  // none: now
  std::optional<std::string> format;
  std::optional<std::string> file_name;
  std::optional<std::string> destination;
  std::optional<std::vector<Tag>> tags;
};

struct Cancel {
  std::string camera;
  std::uint64_t job_id = 0;
};

// The stream password is no argument: it reaches the step apart.
struct Stream {
  std::string camera;
  std::string url;
  std::optional<std::string> duration;
  std::optional<std::string> codec;
  std::optional<double> fps;
  std::optional<std::string> bitrate;
};

const arguments::Record<Photos>& argument_record(const Photos*);
const arguments::Record<Recording>& argument_record(const Recording*);
const arguments::Record<Camera>& argument_record(const Camera*);
const arguments::Record<Schedule>& argument_record(const Schedule*);
const arguments::Record<Cancel>& argument_record(const Cancel*);
const arguments::Record<Stream>& argument_record(const Stream*);

// The check of a capture tool's call; a call of any other tool is left
// untouched.
void check_capture_tools(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked);

// ---- shared steps ------------------------------------------------------------------

using StepCamera = arguments::CameraRef;

// The camera of a step, written back under "camera". A camera that is not
// connected yet gets an Op::Connect when `allow_connect` (once per plan),
// else "Connect the camera first; propose connect_camera.". Nothing when
// the text names no camera (its issue is on the call).
std::optional<StepCamera> camera_step(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked,
                                      std::string_view text, bool allow_connect);

// The capture context of the tags, the later of a repeated key winning;
// also when issues were reported.
rudivedava::context::Context check_tags(exec::Checked& checked, const std::optional<std::vector<Tag>>& tags);

// A count from 1 to `largest`: outside it, an issue and the nearest end.
std::uint32_t photo_count(exec::Checked& checked, std::uint64_t requested, std::uint64_t largest);

// Refuses "jpeg" when the build cannot encode JPEG.
void check_format(bool jpeg_available, exec::Checked& checked, std::string_view format);

// A duration of at least `min_ms`, its canonical text written back.
std::optional<std::uint64_t> duration_argument(exec::Checked& checked, std::string_view name, std::string_view text,
                                               std::uint64_t min_ms);

// The identity of a connected camera, else of a discovered one, by exact id.
const types::CameraInfo* known_camera(const context::Context& ctx, std::string_view id);

// ---- where output goes -------------------------------------------------------------

struct OutputTarget {
  std::string file_name;  // the path in the capture folder, or the name inside a destination
  std::optional<std::string> destination;
  std::optional<std::uint64_t> free_bytes;
};

// Settles where a capture, schedule or recording writes: a saved
// destination by name, or the capture folder. Writes "file_name" and
// "destination" back, sets the call's folder or destination and adds a
// fact; none after adding the issue that failed it.
std::optional<OutputTarget> check_output_target(const context::Context& ctx, const exec::PlanState& state,
                                                exec::Checked& checked, std::string_view file_name,
                                                const std::optional<std::string>& destination);

// ---- storage estimate --------------------------------------------------------------

struct StorageDemand {
  std::optional<std::uint64_t> free_bytes;  // at the destination, when known
  std::string field;                        // the argument every issue names
  std::uint64_t bytes = 0;                  // upper estimate
  std::uint64_t files = 0;
  bool recording = false;
};

inline constexpr std::uint64_t kRecordingLimitBytes = 536'870'912;    // 512 MiB
inline constexpr std::uint64_t kLongestRecordingMinutes = 5'259'600;  // ten years of 365.25 days

// Pixels along one side ("Width", "Height"): the feature's value, or the
// largest of it, "<name>Max" and the feature's bound; 4,096 when unknown.
std::uint64_t sensor_dimension(const std::vector<genicam::FeatureInfo>* features, bool largest, std::string_view name);

// The most bytes `count` photos of the camera can take; the largest sensor
// size, with a warning, when earlier steps change the camera's settings.
std::uint64_t photo_bytes(const std::vector<session::CameraSnapshot>& cameras,
                          const std::map<std::string, std::set<std::string>>& changed, exec::Checked& checked,
                          std::string_view camera, std::uint32_t count);

// The most bytes a recording of this bitrate and length writes: the stream
// with a quarter of headroom and 16 MiB, in whole MiB, saturating.
std::uint64_t recording_bound(std::uint64_t bits_per_second, std::uint64_t duration_ms);

// The longest whole number of minutes whose bound fits in `limit`.
std::uint64_t longest_recording_minutes(std::uint64_t bits_per_second, std::uint64_t limit);

// Holds the demand against the budget, the free space and earlier steps;
// a step without errors claims its bytes and files for later steps.
void check_storage(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked,
                   const StorageDemand& demand);

// ---- the tools' own checks ---------------------------------------------------------

void check_photos(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked, const Photos& args);

// The "File" fact: the first name the template yields, in the call's folder.
void file_preview(const context::Context& ctx, exec::Checked& checked, std::string_view camera,
                  std::string_view output);

struct VideoOutput {
  std::string codec;
  double fps = 0;
  std::string bitrate;
};

// The codec, frame rate and bitrate a recording or stream uses, written
// back; a camera already recording or streaming is refused.
VideoOutput check_video_output(const context::Context& ctx, const std::set<std::string>& busy, exec::Checked& checked,
                               std::string_view camera, const std::optional<std::string>& codec,
                               std::optional<double> fps, const std::optional<std::string>& bitrate);

void check_recording(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked,
                     const Recording& args);
void check_schedule(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked, const Schedule& args);
void check_stream(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked, const Stream& args);

}  // namespace rudivedava::tools::capture
