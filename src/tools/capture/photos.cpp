/*
 * Checks a photo capture and builds its command, and supplies the file name preview that the
 * recording and schedule checks use as well. check_photos settles count, format, name and tags
 * first, then the camera, then the output, since the preview and the storage estimate need both
 * camera and target. Problems are collected as issues, and the function returns early only where
 * the next step lacks its input.
 */
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "naming/namer.hpp"
#include "naming/naming.hpp"
#include "session_protocol/command.hpp"
#include "sys/text.hpp"
#include "tools/capture/capture.hpp"
#include "tools/text.hpp"
#include "tools/values/values.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::tools::capture {

namespace {

// Timeouts in milliseconds handed to the capture command: 10 seconds for a camera, 60 seconds for
// a document scanner.
constexpr std::uint64_t kPhotoWaitMs = 10'000;
constexpr std::uint64_t kScanWaitMs = 60'000;

bool is_scanner(const context::Context& ctx, std::string_view id) {
  const types::CameraInfo* info = known_camera(ctx, id);
  return info != nullptr && ctx.families.describe(*info).capabilities.document_scanner;
}

}  // namespace

// Adds a "File" fact showing the name the first capture would get, numbered from 1. An unknown
// camera falls back to the label "camera".
void file_preview(const context::Context& ctx, exec::Checked& checked, std::string_view camera,
                  std::string_view output) {
  const types::CameraInfo* info = known_camera(ctx, camera);
  const std::string label = info ? naming::camera_label(*info) : std::string("camera");
  naming::NamingTime time;
  // Calendar dates end long before the largest clock value; such a clock
  // counts as the epoch.
  constexpr std::int64_t kLastCalendarMs = 253'402'300'799'000;  // 9999-12-31T23:59:59Z
  const std::int64_t now = ctx.now_ms < 0 || ctx.now_ms > kLastCalendarMs ? 0 : ctx.now_ms;
  time.utc = std::chrono::sys_seconds(std::chrono::seconds(now / 1000));
  // The offset is looked up for the same clamped instant as the UTC time, so that both describe
  // one moment even when the clock was out of range.
  time.offset = std::chrono::seconds(ctx.zone.offset_at(now));
  const std::string name = naming::preview_numbered(output, label, {}, time, 1);
  std::string path = name;
  // An output already placed in its folder is shown as it is.
  if (checked.folder && !name.starts_with('/')) {
    // Trailing slashes are dropped before joining: "/data/" and "a.png" give "/data/a.png", and a
    // root folder "/" shrinks to an empty string and gives "/a.png".
    std::string folder = checked.folder->native();
    while (folder.ends_with('/')) folder.pop_back();
    path = folder + "/" + name;
  }
  checked.facts.emplace_back("File", redact::home_path(path));
}

void check_photos(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked, const Photos& args) {
  const std::uint32_t count = photo_count(checked, args.count.value_or(1), 1000);
  const std::string format = args.format.value_or("png");
  check_format(ctx.jpeg_available, checked, format);
  auto name = values::photo_file_name(args.file_name, format, count, false);
  // No return yet: the tags and the camera are checked first, so one pass can report a bad name
  // together with a bad camera. The return follows once the camera is known.
  if (!name) checked.issue(name.error());
  const rudivedava::context::Context tags = check_tags(checked, args.tags);
  // Writes the defaults into the call, so a request without count and format is stored as count 1
  // and format "png".
  checked.call.args["count"] = count;
  checked.call.args["format"] = format;

  const auto camera = camera_step(ctx, state, checked, args.camera, true);
  if (!camera) return;
  std::uint64_t wait = kPhotoWaitMs;
  if (is_scanner(ctx, camera->id)) {
    checked.issue(Issue{IssueCode::usage, Severity::warning, std::string("count"),
                        fmt::format("Scans {} pages from the feeder.", grouped(count))});
    wait = kScanWaitMs;
  }
  if (!name) return;
  const auto output = check_output_target(ctx, state, checked, *name, args.destination);
  if (!output) return;
  file_preview(ctx, checked, camera->id, output->file_name);
  const std::uint64_t bytes = photo_bytes(ctx.snapshot.cameras, state.changed_features, checked, camera->id, count);
  check_storage(ctx, state, checked, StorageDemand{output->free_bytes, "count", bytes, count, false});

  checked.summary = fmt::format("Capture {} {} photos from {}.", grouped(count), sys::ascii_upper(format), camera->id);

  session::Capture op;
  op.output = output->file_name;
  op.count = count;
  op.timeout_ms = wait;
  op.format = format;
  op.storage = ctx.policy;
  op.destination = output->destination;
  op.on_exists = naming::OnExists::number;
  op.context = tags;
  checked.commands.emplace_back(exec::Op::CameraCommand{
      camera->target, exec::PlannedCommand::check(session::SessionCommand(std::move(op)), ctx.families)});
}

}  // namespace rudivedava::tools::capture
