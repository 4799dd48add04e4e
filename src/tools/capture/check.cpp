/*
 * Turns the calls of six capture tools into typed arguments and checks them, leaving issues, a
 * summary and planned commands on the shared Checked object. The constexpr tables tie argument
 * names to struct members, and check_capture_tools uses the tool name to pick the struct to read
 * and the check to run. Stopping and cancelling are checked right here. PlanState carries the
 * effects of earlier steps in the same plan, so steps have to be checked in plan order: a stop
 * frees its camera for a later recording, and a cancel frees a schedule slot.
 */
#include <fmt/format.h>

#include "session_protocol/command.hpp"
#include "tools/arguments/reader.hpp"
#include "tools/capture/capture.hpp"

namespace rudivedava::tools::capture {

namespace {

using arguments::field;

// Each entry ties an argument name to the member it fills. The checks use the same names as keys
// when they write values back to checked.call.args and when they attach an issue to a field, so a
// rename here has to be repeated there.
constexpr arguments::Field<Photos> kPhotosFields[] = {
    field<&Photos::camera>("camera"),           field<&Photos::count>("count"),
    field<&Photos::format>("format"),           field<&Photos::file_name>("file_name"),
    field<&Photos::destination>("destination"), field<&Photos::tags>("tags")};
constexpr arguments::Record<Photos> kPhotos{"Photos", kPhotosFields};

constexpr arguments::Field<Recording> kRecordingFields[] = {
    field<&Recording::camera>("camera"),       field<&Recording::duration>("duration"),
    field<&Recording::file_name>("file_name"), field<&Recording::destination>("destination"),
    field<&Recording::codec>("codec"),         field<&Recording::fps>("fps"),
    field<&Recording::bitrate>("bitrate"),     field<&Recording::tags>("tags")};
constexpr arguments::Record<Recording> kRecording{"Recording", kRecordingFields};

constexpr arguments::Field<Camera> kCameraFields[] = {field<&Camera::camera>("camera")};
constexpr arguments::Record<Camera> kCamera{"Camera", kCameraFields};

constexpr arguments::Field<Schedule> kScheduleFields[] = {field<&Schedule::camera>("camera"),
                                                          field<&Schedule::every>("every"),
                                                          field<&Schedule::duration>("duration"),
                                                          field<&Schedule::count>("count"),
                                                          field<&Schedule::until>("until"),
                                                          field<&Schedule::start_at>("start_at"),
                                                          field<&Schedule::format>("format"),
                                                          field<&Schedule::file_name>("file_name"),
                                                          field<&Schedule::destination>("destination"),
                                                          field<&Schedule::tags>("tags")};
constexpr arguments::Record<Schedule> kSchedule{"Schedule", kScheduleFields};

constexpr arguments::Field<Cancel> kCancelFields[] = {field<&Cancel::camera>("camera"),
                                                      field<&Cancel::job_id>("job_id")};
constexpr arguments::Record<Cancel> kCancel{"Cancel", kCancelFields};

constexpr arguments::Field<Stream> kStreamFields[] = {
    field<&Stream::camera>("camera"), field<&Stream::url>("url"), field<&Stream::duration>("duration"),
    field<&Stream::codec>("codec"),   field<&Stream::fps>("fps"), field<&Stream::bitrate>("bitrate")};
constexpr arguments::Record<Stream> kStream{"Stream", kStreamFields};

// Plans a stop for whatever the plan state says is running on the camera at this point, which may
// be a recording that an earlier step only planned. An idle camera is no error: the summary says
// so and no command is added.
void check_stop(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked, const Camera& args) {
  const auto camera = camera_step(ctx, state, checked, args.camera, false);
  if (!camera) return;
  checked.summary = fmt::format("Stop recording or streaming on {}.", camera->id);
  const bool busy = state.forwarding.contains(camera->id);
  const auto id = state.forwarding_ids.find(camera->id);
  // A recording counts as identified if its id is known or if an earlier step of this plan starts
  // it. In the second case there is no id yet, because check_recording erases the old one when it
  // marks the camera as planned.
  const bool identified = id != state.forwarding_ids.end() || state.forwarding_planned.contains(camera->id);
  if (busy && !identified) {
    checked.issue(issue_for_field(
        std::string("camera"), "This camera worker did not identify its recording. Stop it in the camera inspector."));
  }
  if (busy) {
    // The id, when known, names the recording this stop is meant for. With forwarding_ids mapping
    // a camera to "r7" the command carries "r7"; for a recording planned in this same plan it
    // carries nullopt.
    checked.commands.emplace_back(exec::Op::StopForwardIf{
        camera->target, id != state.forwarding_ids.end() ? std::optional<std::string>(id->second) : std::nullopt});
  } else {
    checked.summary = fmt::format("No recording or stream is active on {}.", camera->id);
  }
  // Whatever was found, a later step may start a new recording on it.
  state.forwarding.erase(camera->id);
  // The three containers describe one recording and have to be cleared together. A leftover
  // planned mark, for example, would make a later unidentified recording on this camera pass as
  // identified.
  state.forwarding_ids.erase(camera->id);
  state.forwarding_planned.erase(camera->id);
}

void check_cancel(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked, const Cancel& args) {
  const auto camera = camera_step(ctx, state, checked, args.camera, false);
  if (!camera) return;
  // Stays null when the snapshot has no camera with this id; the job search below then runs over
  // an empty list and the job is reported as unavailable.
  const session::CameraSnapshot* snapshot = nullptr;
  for (const auto& c : ctx.snapshot.cameras) {
    if (c.info.id == camera->id) {
      snapshot = &c;
      break;
    }
  }
  // Job ids are paired with the camera id, so canceling job 3 on one camera does not block
  // canceling job 3 on another.
  const std::pair<std::string, std::uint64_t> key{camera->id, args.job_id};
  if (state.canceled_jobs.contains(key)) {
    checked.issue(issue_for_field(std::string("job_id"), "This schedule is already canceled by an earlier step."));
  } else {
    // The snapshot is not changed by earlier steps, so a job canceled by one of them still looks
    // active in it. That is why canceled_jobs is consulted first and this search is only the
    // fallback.
    bool active = false;
    for (const auto& job : snapshot ? snapshot->jobs : std::vector<scheduling::CaptureJob>{}) {
      active = active || (job.id == args.job_id && job.active());
    }
    if (!active) {
      checked.issue(
          issue_for_field(std::string("job_id"), "Choose an active schedule from list_jobs.", IssueCode::unavailable));
    }
  }
  checked.summary = fmt::format("Cancel schedule {} on {}.", args.job_id, camera->id);
  checked.commands.emplace_back(exec::Op::CameraCommand{
      camera->target,
      exec::PlannedCommand::check(session::SessionCommand(session::CancelJob{args.job_id}), ctx.families)});
  // A refused cancel must leave the plan state alone. Otherwise a later step would see the job as
  // canceled and a slot as free although nothing was canceled.
  if (!checked.passes()) return;
  state.canceled_jobs.insert(key);
  // Gives the slot back to check_schedule, which refuses a camera at 32 active jobs: after one
  // cancel the count is 31 and a later schedule step is accepted. The test for zero keeps the
  // count from going below it.
  if (auto it = state.active_jobs.find(camera->id); it != state.active_jobs.end() && it->second > 0) --it->second;
}

}  // namespace

// The pointer parameter has no name and is never read; its type alone selects the overload, so a
// typed null pointer is enough. The returned references stay valid for the whole run because the
// records have static storage.
const arguments::Record<Photos>& argument_record(const Photos*) { return kPhotos; }
const arguments::Record<Recording>& argument_record(const Recording*) { return kRecording; }
const arguments::Record<Camera>& argument_record(const Camera*) { return kCamera; }
const arguments::Record<Schedule>& argument_record(const Schedule*) { return kSchedule; }
const arguments::Record<Cancel>& argument_record(const Cancel*) { return kCancel; }
const arguments::Record<Stream>& argument_record(const Stream*) { return kStream; }

// Entry point for checking one call. An unknown tool, or a known one not named below, leaves the
// call untouched and adds no issue. A check runs only if its arguments could be read, so the check
// functions can rely on a filled struct.
void check_capture_tools(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked) {
  const ToolEntry* tool = entry(checked.call.tool);
  if (tool == nullptr) return;
  const std::string_view name = tool->name;
  if (name == "capture_photos") {
    if (auto args = arguments::read_arguments<Photos>(*tool, checked)) check_photos(ctx, state, checked, *args);
  } else if (name == "start_recording") {
    if (auto args = arguments::read_arguments<Recording>(*tool, checked)) check_recording(ctx, state, checked, *args);
  } else if (name == "stop_recording") {
    if (auto args = arguments::read_arguments<Camera>(*tool, checked)) check_stop(ctx, state, checked, *args);
  } else if (name == "schedule_captures") {
    if (auto args = arguments::read_arguments<Schedule>(*tool, checked)) check_schedule(ctx, state, checked, *args);
  } else if (name == "cancel_job") {
    if (auto args = arguments::read_arguments<Cancel>(*tool, checked)) check_cancel(ctx, state, checked, *args);
  } else if (name == "stream_to_url") {
    if (auto args = arguments::read_arguments<Stream>(*tool, checked)) check_stream(ctx, state, checked, *args);
  }
}

}  // namespace rudivedava::tools::capture
