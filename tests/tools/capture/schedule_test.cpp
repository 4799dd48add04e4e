// The schedule check: the three ways to end a schedule, pinned times, the
// limits of a schedule and of a camera, and the planned operation.

#include <gtest/gtest.h>

#include "fixtures/tool_checks.hpp"
#include "fixtures/tool_context.hpp"

namespace rudivedava::tools::capture {
namespace {

using rdv_fixtures::camera_info;
using rdv_fixtures::check_step;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::fact;
using rdv_fixtures::issue_texts;
using rdv_fixtures::ops;
using rdv_fixtures::SnapshotBuilder;
using rdv_fixtures::tool_call;

// schedule_captures on sim:0 with some arguments given.
ToolCall schedule(const rdv_fixtures::Args& with) {
  // All three ways to end a schedule start as null, so this call is incomplete by itself and a
  // test adds the ending it wants.
  ToolCall call =
      tool_call("schedule_captures",
                R"({"camera":"sim:0","every":"5m","duration":null,"count":null,"until":null,"start_at":null,)"
                R"("format":null,"file_name":null,"destination":null,"tags":null})");
  // A given key replaces the default above, so a case can also change the interval or the camera.
  return rdv_fixtures::with_args(std::move(call), with);
}

// Limits wide enough that storage stays out of these tests: the 100,000 files match the largest
// count a schedule may have, so even that case is not cut short by the file budget.
storage::StoragePolicy roomy() {
  storage::StoragePolicy p;
  p.max_bytes = std::uint64_t{1} << 60;
  p.max_files = 100'000;
  return p;
}

// One hour at 5 minutes gives 60 / 5 = 12 photos. The first is taken at the start, so the last
// comes 11 intervals later, at 06:55, and none falls on the end of the span.
TEST(ScheduleCheck, PlansEveryIntervalForASpan) {
  const auto ctx = ContextBuilder().snapshot(SnapshotBuilder().camera("sim:0")).policy(roomy()).build();
  exec::PlanState state(ctx, exec::Audience::person);
  const auto checked = check_step(ctx, state, schedule({{"duration", "1h"}}));
  EXPECT_TRUE(checked.passes()) << ::testing::PrintToString(issue_texts(checked));
  EXPECT_EQ(checked.summary, "Capture 12 photos from sim:0 every 5m.");
  EXPECT_EQ(fact(checked, "Schedule"), "12 photos · first 06:00:00 · last 06:55:00");
  const json::Value planned = ops(checked);
  ASSERT_EQ(planned.size(), 1u);
  const json::Value& op = planned[0]["command"];
  EXPECT_EQ(op["op"], "schedule");
  EXPECT_EQ(op["count"], 12);
  EXPECT_EQ(op["format"], "png");
  EXPECT_EQ(op["interval_ms"], 300000);
  // A null start_at means the context's current time.
  EXPECT_EQ(op["first_at_ms"], rdv_fixtures::kToolNowMs);
  EXPECT_EQ(op["timeout_ms"], 10000);
  // The chosen default is written back into the call's arguments as well as into the command,
  // while a value that was given, such as the interval, keeps its spelling.
  EXPECT_EQ(checked.call.args["format"], "png");
  EXPECT_EQ(checked.call.args["every"], "5m");
  // A planned schedule counts as active at once, which is what the per-camera limit relies on for
  // later steps.
  EXPECT_EQ(state.active_jobs.at("sim:0"), 1u);
}

// A case may expect both a count and an error: the summary still shows the best count available,
// and falls back to the title only when none can be worked out.
TEST(ScheduleCheck, WorksOutTheCountFromEachWayToEnd) {
  struct Case {
    rdv_fixtures::Args args;
    std::string summary;  // the title when no count results
    std::vector<std::string> issues;
  };
  // A span rounds up: 60 / 7 gives shots at 0, 7, up to 56 minutes, so 9. An until time is
  // inclusive: 09:00 to 10:00 every 10 minutes is 60 / 10 + 1 = 7. A count of 0 is shown as 1
  // beside its error, and 100,000 hourly photos take over 11 years, past the 10-year limit.
  const std::vector<Case> cases{
      {{{"every", "7m"}, {"duration", "1h"}}, "Capture 9 photos from sim:0 every 7m.", {}},
      {{{"every", "10m"}, {"start_at", "09:00"}, {"until", "10:00"}}, "Capture 7 photos from sim:0 every 10m.", {}},
      {{{"count", 0}},
       "Capture 1 photos from sim:0 every 5m.",
       {"count: Enter a whole number of photos from 1 to 100,000."}},
      {{{"every", "1ms"}, {"duration", "2m"}},
       "Schedule captures",
       {"duration: The schedule needs 120000 frames; count must be 1..100000."}},
      {{{"duration", "1h"}, {"count", 3}},
       "Capture 3 photos from sim:0 every 5m.",
       {"duration: Choose only one way to end this schedule."}},
      {{}, "Schedule captures", {"duration: Choose only one way to end this schedule."}},
      // A span that fails its own check leaves no count and no second issue.
      {{{"duration", "500ms"}}, "Schedule captures", {"duration: Choose a duration of at least 1s."}},
      {{{"every", "1h"}, {"count", 100000}},
       "Capture 100,000 photos from sim:0 every 1h.",
       {"count: Choose a schedule ending within the next 10 years."}},
  };
  const auto ctx = ContextBuilder().snapshot(SnapshotBuilder().camera("sim:0")).policy(roomy()).build();
  for (const auto& c : cases) {
    // A fresh state for each case, so that schedules planned by earlier cases do not add up
    // towards the camera's limit.
    exec::PlanState state(ctx, exec::Audience::person);
    const auto checked = check_step(ctx, state, schedule(c.args));
    std::vector<std::string> errors;
    for (const auto& i : checked.issues) {
      // Only errors are compared; issues of lower severity may appear without failing a case.
      if (i.severity == Severity::error) errors.push_back(i.field.value_or("-") + ": " + i.message);
    }
    EXPECT_EQ(errors, c.issues) << c.summary;
    EXPECT_EQ(checked.summary, c.summary);
  }
}

// The context's usual time is 06:00, so adding 3 hours 15 minutes moves it past 07:00 and forces
// the next day.
TEST(ScheduleCheck, PinsClockTimesToTheNextOccurrence) {
  // 09:15 in UTC: 07:00 is tomorrow's.
  const std::int64_t nine_fifteen = rdv_fixtures::kToolNowMs + (3 * 60 + 15) * 60'000;
  const auto ctx =
      ContextBuilder().now(nine_fifteen).snapshot(SnapshotBuilder().camera("sim:0")).policy(roomy()).build();
  exec::PlanState state(ctx, exec::Audience::person);
  const auto checked = check_step(ctx, state, schedule({{"start_at", "07:00"}, {"count", 2}}));
  // The clock time is replaced by a full date with offset, so the call names one fixed moment from
  // here on.
  EXPECT_EQ(checked.call.args["start_at"], "2026-12-29T07:00:00+00:00");
  EXPECT_EQ(fact(checked, "Schedule"), "2 photos · first 07:00:00 · last 07:05:00");
}

// The snapshot gives sim:0 31 active jobs, so the first new schedule is number 32 and passes, and
// the second is refused.
TEST(ScheduleCheck, AllowsThirtyTwoActiveSchedulesACamera) {
  SnapshotBuilder snapshot;
  snapshot.camera("sim:0");
  // Odd ids are pending and even ones running, and both count as active. Job 99 is complete and
  // must not count, or the first schedule would already be refused.
  for (std::uint64_t i = 1; i <= 31; ++i)
    snapshot.job(i, i % 2 ? scheduling::JobStatus::pending : scheduling::JobStatus::running);
  snapshot.job(99, scheduling::JobStatus::complete);
  // Added after the jobs, because a job goes to the camera added last; placed earlier, the scanner
  // would receive them.
  snapshot.camera(camera_info("scanner:sane:test:0", types::Transport::of("scanner"), "Feeder"));
  const auto ctx = ContextBuilder().snapshot(snapshot).policy(roomy()).build();
  exec::PlanState state(ctx, exec::Audience::person);
  const auto steps = rdv_fixtures::check_steps(ctx, state, {schedule({{"count", 2}}), schedule({{"count", 2}})});
  EXPECT_TRUE(steps[0].passes());
  EXPECT_EQ(issue_texts(steps[1]).at(0),
            "camera: Cancel a scheduled capture before adding another; at most 32 may be active.");
  // Cancelling one makes room again.
  const auto after = rdv_fixtures::check_steps(
      ctx, state, {tool_call("cancel_job", R"({"camera":"sim:0","job_id":1})"), schedule({{"count", 2}})});
  EXPECT_TRUE(after[0].passes());
  EXPECT_TRUE(after[1].passes());

  // The limit is per camera, so the scanner accepts a schedule while sim:0 is full. It also gets a
  // longer timeout than the 10,000 ms of an ordinary camera.
  const auto scan = check_step(ctx, state, schedule({{"camera", "scanner:sane:test:0"}, {"count", 2}}));
  EXPECT_EQ(issue_texts(scan), std::vector<std::string>{"count: Scans 2 pages from the feeder."});
  EXPECT_EQ(ops(scan)[0]["command"]["timeout_ms"], 60000);
}

TEST(CancelJob, CancelsAnActiveScheduleOnce) {
  const auto ctx = ContextBuilder()
                       .snapshot(SnapshotBuilder()
                                     .camera("cam-1")
                                     .job(5, scheduling::JobStatus::running)
                                     .job(6, scheduling::JobStatus::complete)
                                     .camera("cam-2")
                                     .job(7, scheduling::JobStatus::pending))
                       .build();
  exec::PlanState state(ctx, exec::Audience::person);
  // The id is passed as text and inserted unquoted, so it reaches the check as a JSON number; the
  // doubled braces are format escapes for literal ones.
  const auto cancel = [](std::string_view job) {
    return tool_call("cancel_job", fmt::format(R"({{"camera":"cam-1","job_id":{}}})", job));
  };
  // In order: an active job, the same job again, a completed one, one that belongs to cam-2, and
  // an id that no job has.
  const auto steps =
      rdv_fixtures::check_steps(ctx, state, {cancel("5"), cancel("5"), cancel("6"), cancel("7"), cancel("0")});
  EXPECT_TRUE(steps[0].passes());
  EXPECT_EQ(steps[0].summary, "Cancel schedule 5 on cam-1.");
  EXPECT_EQ(ops(steps[0])[0], json::parse(R"({"camera":"cam-1","command":{"op":"cancel_job","id":5}})"));
  EXPECT_EQ(issue_texts(steps[1]),
            std::vector<std::string>{"job_id: This schedule is already canceled by an earlier step."});
  // These ids are well formed but not cancelable, so the command is still built beside the issue.
  // The negative id below gets no command at all.
  for (int i : {2, 3, 4}) {
    EXPECT_EQ(issue_texts(steps[i]), std::vector<std::string>{"job_id: Choose an active schedule from list_jobs."})
        << i;
    EXPECT_EQ(steps[i].issues[0].code, IssueCode::unavailable);
    EXPECT_EQ(steps[i].commands.size(), 1u);
  }
  // Only the first cancel may lower the count, from 1 to 0; the repeated and refused ones must
  // leave it alone.
  EXPECT_EQ(state.active_jobs.at("cam-1"), 0u);
  const auto negative = check_step(ctx, state, cancel("-1"));
  // Eight characters are exactly the field prefix, so the test fixes which field is blamed and
  // leaves the rest of the wording open.
  EXPECT_EQ(issue_texts(negative).at(0).substr(0, 8), "job_id: ");
  EXPECT_TRUE(negative.commands.empty());
}

}  // namespace
}  // namespace rudivedava::tools::capture
