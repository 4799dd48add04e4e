/*
 * Checks a recording request and turns it into a Forward command with a fixed duration and file
 * size limit. check_video_output settles codec, frame rate and bitrate, filling gaps from the
 * recording defaults, and check_recording uses the bitrate to relate time to size. An accepted
 * recording is entered in the plan state, where later steps find the camera busy and a stop step
 * finds something to stop.
 */
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "error/error.hpp"
#include "media_forward/config.hpp"
#include "naming/namer.hpp"
#include "session_protocol/command.hpp"
#include "tools/camera.hpp"
#include "tools/capture/capture.hpp"
#include "tools/duration.hpp"
#include "tools/text.hpp"
#include "tools/values/values.hpp"

namespace rudivedava::tools::capture {

namespace {

// Turns the Error thrown by the parser into an issue on the given field. The caller picks the
// field, since the same bitrate is read again when working out a duration or a size.
std::optional<std::uint64_t> read_bitrate(exec::Checked& checked, std::string_view text, const char* field) {
  try {
    return media::parse_bitrate(text);
  } catch (const Error& e) {
    checked.issue(issue_for_field(std::string(field), sentence(e.text())));
    return std::nullopt;
  }
}

}  // namespace

// Never signals failure through its result: the returned values may be out of range, and the
// issues on checked tell whether they are acceptable. Callers must therefore be ready for a frame
// rate that is not finite or a bitrate that does not parse.
VideoOutput check_video_output(const context::Context& ctx, const std::set<std::string>& busy, exec::Checked& checked,
                               std::string_view camera, const std::optional<std::string>& codec,
                               std::optional<double> fps, const std::optional<std::string>& bitrate) {
  if (busy.contains(std::string(camera))) {
    checked.issue(issue_for_field(std::string("camera"),
                                  fmt::format("{} is already recording or streaming. Add a stop step first.", camera)));
  }
  if (!ctx.media.available) {
    checked.issue(issue_for_field(std::string("codec"), "Install FFmpeg before recording or streaming video.",
                                  IssueCode::unavailable));
  }
  VideoOutput out;
  out.codec = codec.value_or(ctx.recording_defaults.codec);
  // Done before the encoder lookup and the write-back, so "h265" and "hevc" find the same encoders
  // and the stored argument reads "hevc" for both.
  if (out.codec == "h265") out.codec = "hevc";
  const auto encoders = ctx.media.encoders.find(out.codec);
  if (encoders == ctx.media.encoders.end() || encoders->second.empty()) {
    checked.issue(issue_for_field(
        std::string("codec"), fmt::format("Choose a codec with an available FFmpeg encoder; {} has none.", out.codec),
        IssueCode::unavailable));
  }
  out.fps = fps.value_or(ctx.recording_defaults.fps);
  // The finiteness test is needed because NaN compares false with both limits and would otherwise
  // pass.
  if (!std::isfinite(out.fps) || out.fps < 0.1 || out.fps > 240) {
    checked.issue(issue_for_field(std::string("fps"), "Enter a frame rate from 0.1 to 240."));
  }
  out.bitrate = bitrate.value_or(ctx.recording_defaults.bitrate);
  // Called only for the issue it may add; the text itself is kept and the number is dropped.
  read_bitrate(checked, out.bitrate, "bitrate");
  for (const auto& c : ctx.snapshot.cameras) {
    if (c.info.id != camera) continue;
    // Warns only beyond a 10 percent margin: a camera delivering 30 fps accepts up to about 33
    // without a remark, while 60 triggers the warning. A camera whose rate is reported as 0 is not
    // compared.
    if (c.fps > 0 && std::isfinite(out.fps) && out.fps > c.fps * 1.1) {
      checked.issue(
          Issue{IssueCode::usage, Severity::warning, std::string("fps"),
                fmt::format("{} delivers about {:.0f} fps; at {} fps frames repeat and the video is not smoother.",
                            camera_name(ctx.families, ctx.snapshot, c.info), c.fps, out.fps)});
    }
    break;
  }
  checked.call.args["codec"] = out.codec;
  // JSON has no NaN or infinity, so such a rate is stored as null.
  checked.call.args["fps"] = std::isfinite(out.fps) ? json::Value(out.fps) : json::Value(nullptr);
  checked.call.args["bitrate"] = out.bitrate;
  return out;
}

void check_recording(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked,
                     const Recording& args) {
  const rudivedava::context::Context tags = check_tags(checked, args.tags);
  const auto camera = camera_step(ctx, state, checked, args.camera, true);
  if (!camera) return;
  if (const auto* info = known_camera(ctx, camera->id); info && ctx.families.describe(*info).capabilities.document_scanner) {
    checked.issue(issue_for_field(std::string("camera"),
                                  "Choose a video camera; a document scanner cannot record video.",
                                  IssueCode::unsupported));
  }
  const VideoOutput video =
      check_video_output(ctx, state.forwarding, checked, camera->id, args.codec, args.fps, args.bitrate);

  std::uint64_t duration_ms = 0;
  // The general limit is the starting value; a given duration replaces it with a bound worked out
  // from bitrate and length.
  std::uint64_t max_file_bytes = kRecordingLimitBytes;
  if (args.duration) {
    const auto ms = duration_argument(checked, "duration", *args.duration, 1000);
    if (!ms) return;
    const auto bps = read_bitrate(checked, video.bitrate, "duration");
    if (!bps) return;
    duration_ms = *ms;
    max_file_bytes = recording_bound(*bps, duration_ms);
  } else {
    const auto bps = read_bitrate(checked, video.bitrate, "bitrate");
    if (!bps) return;
    // Without a duration the calculation runs the other way, from the size limit to whole minutes.
    // A result of 8 gives a duration of 480,000 ms. A result of 0 would mean a recording of no
    // length, so it is refused.
    const std::uint64_t minutes = longest_recording_minutes(*bps, kRecordingLimitBytes);
    if (minutes == 0) {
      checked.issue(issue_for_field(
          std::string("bitrate"),
          "Lower the bitrate so at least one minute fits in the 512 MiB recording limit, or set a duration."));
      return;
    }
    duration_ms = minutes * 60'000;
    checked.issue(Issue{
        IssueCode::usage, Severity::warning, std::string("duration"),
        fmt::format("Without a duration this recording stops after about {} minutes. Set a duration to record longer.",
                    minutes)});
    checked.facts.emplace_back("Stops after", fmt::format("≈ {} (512 MiB limit)", format_duration_field(duration_ms)));
  }
  const std::uint64_t now = static_cast<std::uint64_t>(std::max<std::int64_t>(ctx.now_ms, 0));
  // The test subtracts instead of adding because now + duration_ms could wrap around to a small
  // number and put the end in the past. The negative clock was raised to 0 before the cast for a
  // similar reason.
  const std::uint64_t end = now > std::numeric_limits<std::uint64_t>::max() - duration_ms
                                ? std::numeric_limits<std::uint64_t>::max()
                                : now + duration_ms;
  if (auto awake = values::awake_warning(ctx, end)) checked.issue(std::move(*awake));

  auto name = values::recording_file_name(args.file_name, video.codec);
  if (!name) {
    checked.issue(std::move(name.error()));
    return;
  }
  const auto output = check_output_target(ctx, state, checked, *name, args.destination);
  if (!output) return;
  file_preview(ctx, checked, camera->id, output->file_name);
  check_storage(ctx, state, checked, StorageDemand{output->free_bytes, "duration", max_file_bytes, 1, true});
  checked.summary = fmt::format("Record {} for {}.", camera->id, format_duration_field(duration_ms));

  session::Forward op;
  op.output = output->file_name;
  op.codec = video.codec;
  op.encoder = "auto";
  op.fps = std::isfinite(video.fps) ? video.fps : 0;
  op.bitrate = video.bitrate;
  op.storage = ctx.policy;
  op.max_file_bytes = max_file_bytes;
  op.destination = output->destination;
  op.on_exists = naming::OnExists::number;
  op.context = tags;
  op.duration_ms = duration_ms;
  checked.commands.emplace_back(exec::Op::CameraCommand{
      camera->target, exec::PlannedCommand::check(session::SessionCommand(std::move(op)), ctx.families)});
  // Only an accepted recording marks the camera as busy. Any old id is erased because the new
  // recording has none until it runs; the planned mark tells check_stop that it may stop it
  // without an id.
  if (checked.passes()) {
    state.forwarding.insert(camera->id);
    state.forwarding_ids.erase(camera->id);
    state.forwarding_planned.insert(camera->id);
  }
}

}  // namespace rudivedava::tools::capture
