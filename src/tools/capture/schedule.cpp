/*
 * Checks a timed series of photos and turns it into a Schedule command with a start, an interval
 * and a count. Whichever way the request ends the series, the end is reduced to a number of
 * photos, and the time of the last photo is then computed back from that number. Start time comes
 * before end time, because the end is read relative to it. Accepted schedules raise the camera's
 * active job count in the plan state, which limits later steps.
 */
#include <limits>

#include <fmt/format.h>

#include "naming/namer.hpp"
#include "session_protocol/command.hpp"
#include "tools/capture/capture.hpp"
#include "tools/capture/saturating.hpp"
#include "tools/duration.hpp"
#include "tools/text.hpp"
#include "tools/values/values.hpp"

namespace rudivedava::tools::capture {

namespace {

// Ten years of 365.25 days: 3652.5 days of 86,400,000 ms each.
constexpr std::uint64_t kTenYearsMs = 315'576'000'000;
constexpr std::uint64_t kMostPhotos = 100'000;
constexpr std::uint64_t kMostActive = 32;
using saturating::add;
using saturating::mul;

std::string needs_frames(std::uint64_t n) {
  return fmt::format("the schedule needs {} frames; count must be 1..100000", n);
}

// A time argument pinned and written back, its warnings added.
std::optional<std::uint64_t> read_time(const context::Context& ctx, exec::Checked& checked, const char* field,
                                       const std::string& text, std::optional<std::int64_t> start) {
  auto parsed = values::parse_time(ctx, field, text, start);
  if (!parsed) {
    checked.issue(std::move(parsed.error()));
    return std::nullopt;
  }
  // Stores the resolved text in place of what was typed, so the call keeps the time that was
  // checked here.
  checked.call.args[field] = parsed->text;
  for (auto& w : parsed->warnings) checked.issue(std::move(w));
  return static_cast<std::uint64_t>(parsed->unix_ms);
}

}  // namespace

void check_schedule(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked, const Schedule& args) {
  const std::optional<std::uint64_t> interval = duration_argument(checked, "every", args.every, 1);
  // Counts the ways to end that were given. Zero and two or more are both refused, but checking
  // goes on, so the branches below must cope with any combination.
  const int ways = (args.duration ? 1 : 0) + (args.count ? 1 : 0) + (args.until ? 1 : 0);
  if (ways != 1) checked.issue(issue_for_field(std::string("duration"), "Choose only one way to end this schedule."));

  std::optional<std::uint64_t> start;
  if (args.start_at) {
    start = read_time(ctx, checked, "start_at", *args.start_at, std::nullopt);
  } else {
    start = static_cast<std::uint64_t>(std::max<std::int64_t>(ctx.now_ms, 0));
  }
  std::optional<std::uint64_t> end;
  if (args.until) {
    end = read_time(ctx, checked, "until", *args.until,
                    start ? std::optional<std::int64_t>(static_cast<std::int64_t>(*start)) : std::nullopt);
  }

  // The number of photos, from the count, the duration or the end.
  std::optional<std::uint64_t> count;
  bool from_duration = false;
  // Range problems are reported on the argument that gave the range. This has to follow the
  // reading of "until", since it depends on whether an end was found.
  const char* range_field = end ? "until" : "duration";
  auto range_failure = [&](const std::string& text) {
    checked.issue(issue_for_field(std::string(range_field), sentence(text)));
  };
  // Counts photos from the start up to and including the end, hence the + 1: ten minutes at one
  // per minute gives 600000 / 60000 + 1 = 11. The interval test also rules out a division by zero,
  // and the order test keeps the unsigned subtraction from wrapping.
  auto from_end = [&] {
    if (!interval || !start || !end) return;
    if (*interval < 1 || *interval > kTenYearsMs) return range_failure("interval must be 1ms..10 years");
    if (*end < *start) return range_failure("schedule end must not be before its first frame");
    const std::uint64_t n = (*end - *start) / *interval + 1;
    if (n > kMostPhotos) return range_failure(needs_frames(n));
    count = n;
  };
  if (args.duration) {
    const auto span = duration_argument(checked, "duration", *args.duration, 1000);
    if (args.count) {
      count = photo_count(checked, *args.count, kMostPhotos);
    } else if (!interval || !start) {
      // Without an interval or a start no count can be worked out.
    } else if (!span) {
      if (end) from_end();
    } else if (*span < 1 || *span > kTenYearsMs) {
      range_failure("duration must be 1ms..10 years");
    } else if (*interval < 1 || *interval > kTenYearsMs) {
      range_failure("interval must be 1ms..10 years");
    } else {
      // Rounds up and leaves out the end itself, unlike from_end: ten minutes at one per minute
      // gives 10 photos, and ten and a half minutes gives 630000 / 60000 = 10 with a remainder, so
      // 11.
      const std::uint64_t n = *span / *interval + (*span % *interval != 0 ? 1 : 0);
      if (n < 1 || n > kMostPhotos) {
        range_failure(needs_frames(n));
      } else {
        count = n;
        from_duration = true;
      }
    }
  } else if (args.count) {
    count = photo_count(checked, *args.count, kMostPhotos);
  } else if (args.until) {
    from_end();
  }

  const rudivedava::context::Context tags = check_tags(checked, args.tags);
  const std::string format = args.format.value_or("png");
  check_format(ctx.jpeg_available, checked, format);
  checked.call.args["format"] = format;

  std::optional<OutputTarget> output;
  // The count may still be unknown here; 1 stands in for it so that the name and the destination
  // are checked anyway.
  auto name = values::photo_file_name(args.file_name, format, count.value_or(1), true);
  if (!name) {
    checked.issue(std::move(name.error()));
  } else {
    output = check_output_target(ctx, state, checked, *name, args.destination);
  }

  const auto camera = camera_step(ctx, state, checked, args.camera, true);
  if (!camera) return;
  // The count includes schedules accepted earlier in this plan and excludes those canceled in it.
  // With 31 active one more is accepted; with 32 it is refused.
  if (const auto active = state.active_jobs.find(camera->id);
      active != state.active_jobs.end() && active->second >= kMostActive) {
    checked.issue(issue_for_field(std::string("camera"),
                                  "Cancel a scheduled capture before adding another; at most 32 may be active."));
  }
  if (!count || !interval || !start) return;

  std::uint64_t timeout = 10'000;
  if (const auto* info = known_camera(ctx, camera->id); info && ctx.families.describe(*info).capabilities.document_scanner) {
    checked.issue(Issue{IssueCode::usage, Severity::warning, std::string("count"),
                        fmt::format("Scans {} pages from the feeder.", grouped(*count))});
    timeout = 60'000;
  }
  if (!output) return;
  file_preview(ctx, checked, camera->id, output->file_name);

  // The first photo is taken at the start, so only count - 1 intervals follow: 11 photos at 60,000
  // ms end 600,000 ms after the start. The count must be at least 1 here. Saturating arithmetic
  // turns an overflow into the largest value, which the ten-year test below refuses, where a
  // wrapped sum could look like an early end.
  const std::uint64_t last = add(*start, mul(*interval, *count - 1));
  const std::uint64_t now = static_cast<std::uint64_t>(std::max<std::int64_t>(ctx.now_ms, 0));
  if (last > add(now, kTenYearsMs)) {
    checked.issue(issue_for_field(std::string("count"), "Choose a schedule ending within the next 10 years."));
  }
  if (auto awake = values::awake_warning(ctx, last)) checked.issue(std::move(*awake));
  const auto clock = [&](std::uint64_t ms) {
    // Limits the value before the cast to signed; the saturated maximum would otherwise turn into
    // -1, just before the epoch.
    return ctx.zone.clock(
        static_cast<std::int64_t>(std::min<std::uint64_t>(ms, std::numeric_limits<std::int64_t>::max())));
  };
  checked.facts.emplace_back(
      "Schedule", fmt::format("{} photos · first {} · last {}", grouped(*count), clock(*start), clock(last)));

  const std::uint64_t bytes = photo_bytes(ctx.snapshot.cameras, state.changed_features, checked, camera->id,
                                          static_cast<std::uint32_t>(*count));
  // Names the argument that determined the number of photos, so a storage issue points at the one
  // to change.
  check_storage(
      ctx, state, checked,
      StorageDemand{output->free_bytes, end ? "until" : (from_duration ? "duration" : "count"), bytes, *count, false});
  checked.summary =
      fmt::format("Capture {} photos from {} every {}.", grouped(*count), camera->id, format_duration_field(*interval));

  session::Schedule op;
  op.output = output->file_name;
  op.count = static_cast<std::uint32_t>(*count);
  op.timeout_ms = timeout;
  op.format = format;
  op.first_at_ms = *start;
  op.interval_ms = *interval;
  op.storage = ctx.policy;
  op.destination = output->destination;
  op.on_exists = naming::OnExists::number;
  op.context = tags;
  checked.commands.emplace_back(exec::Op::CameraCommand{
      camera->target, exec::PlannedCommand::check(session::SessionCommand(std::move(op)), ctx.families)});
  // A camera without an entry starts at 0 and becomes 1. check_cancel lowers the same count, and a
  // refused schedule must not take a slot.
  if (checked.passes()) ++state.active_jobs[camera->id];
}

}  // namespace rudivedava::tools::capture
