// The running task's own operations against a scripted session on a
// manual clock: people's changes under each policy, approvals asked on
// their own thread, and the one end of a task.

#include "assistant/run/runtime.hpp"

#include <gtest/gtest.h>

#include "assistant/run/task_harness.hpp"
#include "fixtures/wait_for.hpp"

namespace rudivedava::assistant::run {
namespace {

using namespace task_testing;
using Kind = ApprovalDecision::Kind;

TEST(ObserveHumans, APersonsChangeIsHandledOnceUnderEachPolicy) {
  const struct {
    HumanChangePolicy policy;
    bool paused;
    bool stopped;
  } cases[] = {{HumanChangePolicy::pause, true, false}, {HumanChangePolicy::inform, false, false}, {HumanChangePolicy::stop, false, true}};
  // A new harness for each policy keeps the pause and stop flags, the grants and the log of one
  // row out of the next.
  for (const auto& c : cases) {
    Harness h;
    h.rt->human_change_policy = c.policy;
    // A grant is booked before the person acts, so the count of zero below shows that the change
    // withdraws it under each of the three policies, inform included.
    ApprovalDecision grant = ApprovalDecision::approved(kPerson, true);
    tools::exec::Checked call(1, tools::ToolCall{"set_camera_features", {{"camera", "sim:0"}}});
    call.risk = tools::Risk::bounded;
    h.rt->approvals.record(call, grant);

    h.host->set_snapshot(snapshot(2500));
    ASSERT_TRUE(h.rt->observe_humans());
    // The first look moves the baseline to 2500, so the second finds no difference. If it did not,
    // the one-entry lists and the single human_change record below would double.
    ASSERT_TRUE(h.rt->observe_humans());  // nothing new the second time
    EXPECT_EQ(h.rt->human_change_notes, (std::vector<std::string>{"ExposureTime changed on sim:0 to 2500."}));
    EXPECT_EQ(h.rt->human_changes, h.rt->human_change_notes);
    EXPECT_EQ(h.notices(), h.rt->human_change_notes);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((h.rt->human_values[{"sim:0", "ExposureTime"}]), "2500");
    EXPECT_EQ(h.rt->approvals.grant_count(), 0u);
    EXPECT_EQ(h.rt->shared().pause.load(), c.paused);
    EXPECT_EQ(h.rt->shared().stop.load(), c.stopped);
    auto kinds = h.kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "human_change"), 1);
    EXPECT_EQ(h.records().front()["label"], "ExposureTime changed on sim:0 to 2500.");
  }
}

TEST(ObserveHumans, TheTasksOwnChangesAndAFailedViewChangeNothing) {
  // The record names the agent as the actor and the tracker already holds 1800 for the same
  // setting, so the value in the snapshot is the task's own work and not a person's.
  Harness h;
  auto own = rdv_fixtures::activity_record(1, kActor, session::op_of<session::Set>, "sim:0", kStart,
                                           session::ActorKind::agent);
  own.feature = "ExposureTime";
  h.rt->tracker.values[{"sim:0", "ExposureTime"}] = "1800";  // booked by the task's step
  h.host->set_snapshot(snapshot(1800, {own}));
  ASSERT_TRUE(h.rt->observe_humans());
  EXPECT_TRUE(h.rt->human_changes.empty());

  h.host->set_snapshot(snapshot(900));
  // The view fails while a real change to 900 is waiting. The error must come back as it is, and
  // the change must still be found once the view works again.
  h.context->fail = true;
  auto failed = h.rt->observe_humans();
  ASSERT_FALSE(failed);
  EXPECT_STREQ(failed.error().what(), "the session is gone");
  h.context->fail = false;
  ASSERT_TRUE(h.rt->observe_humans());
  EXPECT_EQ(h.rt->human_changes.size(), 1u);  // the baseline had not moved
}

TEST(HumanChangeInterrupt, EndsAWaitForTimePauseOrAPersonsChangeAndChangesNothing) {
  Harness h;
  HumanChangeInterrupt quiet(*h.rt);
  EXPECT_EQ(quiet.check(), std::nullopt);
  // A snapshot that cannot be read does not end the wait: the check answers nullopt, as if nothing
  // had happened.
  h.host->fail_snapshot(Error("the session is busy"));
  EXPECT_EQ(quiet.check(), std::nullopt);

  h.host->set_snapshot(snapshot(3000));
  // Built after the snapshot moved to 3000, it still reports the change, so it compares with the
  // values the task last took in and not with the session as it stood at construction.
  HumanChangeInterrupt changed(*h.rt);
  EXPECT_EQ(changed.check(), "ExposureTime changed on sim:0 to 3000.");
  EXPECT_EQ(changed.check(), "ExposureTime changed on sim:0 to 3000.");  // its baseline stays
  // The check reports and books nothing. Notes and log records are left to observe_humans, which
  // would otherwise find the change already used up.
  EXPECT_TRUE(h.rt->human_changes.empty());
  EXPECT_TRUE(h.kinds().empty());

  // The change to 3000 is still pending here, so this shows that a pause is reported ahead of a
  // change. The next step shows the time limit going ahead of both.
  h.rt->shared().pause = true;
  EXPECT_EQ(changed.check(), "The task is paused.");
  // 1'800'000 ms is 30 minutes, the task's time limit under the harness's default limits.
  h.clock->now = kStart + 1'800'000;
  EXPECT_EQ(changed.check(), "The task reached its time limit.");
}

TEST(Observation, WaitStatusTextNamesTimeoutConditionAndCamera) {
  // Each part falls back by itself. A null or missing timeout reads "the checked timeout", an
  // unknown "until" reads "the checked condition", and a null or missing camera drops the "on ..."
  // ending. Arguments that are not an object use the fallbacks throughout.
  const struct {
    json::Value args;
    const char* text;
  } cases[] = {
      {{{"until", "frames"}, {"timeout", "30s"}, {"camera", "cam-1"}}, "Waiting up to 30s for new camera frames on cam-1."},
      {{{"until", "time"}, {"timeout", "5m"}, {"camera", nullptr}}, "Waiting up to 5m for the chosen delay."},
      {{{"until", "activity"}, {"timeout", nullptr}}, "Waiting up to the checked timeout for session activity."},
      {{{"until", "sunrise"}, {"timeout", "1h"}}, "Waiting up to 1h for the checked condition."},
      {json::Value::array(), "Waiting up to the checked timeout for the checked condition."},
  };
  for (const auto& c : cases) EXPECT_EQ(wait_status_text(c.args), c.text) << json::dump(c.args);
}

TEST(Observation, ResultsAreLoggedShownAndFollowedByALookAtTheSession) {
  Harness h;
  // The record carries the provider's call id, which the result must repeat, while the Checked
  // value carries the step's id and summary for the same call.
  const conversation::CallRecord overview{"call-1", "get_overview", json::Value::object()};
  tools::exec::Checked checked(1, tools::ToolCall{"get_overview", json::Value::object()});
  checked.summary = "Read the session overview";
  auto ok = h.rt->run_observation(overview, checked);
  ASSERT_TRUE(ok) << ok.error().what();
  EXPECT_FALSE(ok->error);
  EXPECT_EQ(ok->id, "call-1");
  EXPECT_EQ(h.records().back()["outcome"], "ok");
  // The outer event wraps a progress event, which wraps the tool result, hence the two steps of
  // unpacking.
  EXPECT_TRUE(std::holds_alternative<ProgressEvent::ToolResult>(std::get<ProgressEvent>(h.events.back().v).v));

  const conversation::CallRecord inspect{"call-2", "inspect_frame", {{"camera", "sim:7"}}};
  tools::exec::Checked bad(2, tools::ToolCall{"inspect_frame", {{"camera", "sim:7"}}});
  h.host->set_snapshot(snapshot(5000));  // a person's change, seen after the failure
  // A tool that fails is still a result: the outer Result holds a value, its error flag is set and
  // its content lists the issues. An outer error is kept for cases such as the time limit below.
  auto failed = h.rt->run_observation(inspect, bad);
  ASSERT_TRUE(failed) << failed.error().what();
  EXPECT_TRUE(failed->error);
  EXPECT_TRUE(failed->content.contains("issues"));
  // The second tool record comes before human_change, so the look at the session follows the
  // logging of the call, even when the call failed.
  const auto kinds = h.kinds();
  EXPECT_EQ(kinds, (std::vector<std::string>{"tool", "tool", "human_change"}));
  EXPECT_EQ(h.records()[1]["outcome"], "error");

  // With the 30 minutes used up, the same call that worked before returns LimitReached as an error
  // instead of a result.
  h.clock->now = kStart + 1'800'000;
  auto late = h.rt->run_observation(overview, checked);
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().has(limits::LimitReached::code));
}

// Builds a disruptive step that needs a person's answer. The id can be changed so that two
// requests in one task belong to different steps.
tools::exec::Checked risky(tools::StepId id = 1) {
  tools::exec::Checked c(id, tools::ToolCall{"set_camera_features", {{"camera", "sim:0"}}});
  c.risk = tools::Risk::disruptive;
  c.summary = "Set ExposureTime on sim:0";
  return c;
}

TEST(Approve, APersonsAnswerComesBackFromItsThread) {
  Harness h;
  // Simulated time runs only as the task waits: each wait takes a moment of
  // real time too, so a loaded machine starting the approval thread late
  // cannot see the task's ten minutes run out first.
  h.clock->on_wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  auto responder = std::make_shared<Responder>();
  responder->answer = [](const approval::ApprovalRequest&) { return ApprovalDecision::approved(kPerson, true); };
  auto first = h.rt->approve(risky(), responder);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, ApprovalDecision::approved(kPerson, true));
  ASSERT_TRUE(h.rt->approve(risky(2), responder));
  // The responder fills its list on the approval thread, so it is read under the same mutex.
  std::lock_guard lock(responder->mutex);
  ASSERT_EQ(responder->seen.size(), 2u);
  // Request ids rise by one within a task, so an answer can be matched to its own request.
  EXPECT_EQ(responder->seen[1].request_id, responder->seen[0].request_id + 1);
  // With plenty of task time left, the deadline is the full approval timeout: 600'000 ms, ten
  // minutes after the request.
  EXPECT_EQ(responder->seen[0].expires_at_ms, kStart + 600'000);
  // approve leaves the phase at awaiting_approval even after an answer; moving on is up to its
  // caller.
  EXPECT_EQ(h.rt->control.status().phase, RunPhase::awaiting_approval);
  EXPECT_TRUE(std::holds_alternative<approval::ApprovalRequest>(h.events.back().v));
}

TEST(Approve, NoUsableAnswerEndsAsTimeoutCancelledOrTheWallLimit) {
  {  // Nobody answers: the deadline, cut to the end of the task's time.
    Harness h;
    // Two seconds of task time are left, less than the ten-minute approval timeout. The deadline
    // therefore becomes the end of the task, and running into it is LimitReached, not an approval
    // timeout.
    h.clock->now = kStart + 1'800'000 - 2'000;
    auto silent = std::make_shared<Responder>();
    auto r = h.rt->approve(risky(), silent);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().has(limits::LimitReached::code));
    // approve can return before its thread has reached the responder, so the request is waited for
    // before it is read.
    ASSERT_TRUE(rdv_fixtures::wait_for([&] {
      std::lock_guard lock(silent->mutex);
      return !silent->seen.empty();
    }));
    std::lock_guard lock(silent->mutex);
    EXPECT_EQ(silent->seen.at(0).expires_at_ms, kStart + 1'800'000);
  }
  {
    limits::Limits limits;
    // One second is far below the task's time, so here the approval's own deadline runs out first
    // and the outcome is a decision of kind timeout, not an error.
    limits.approval_timeout_ms = 1'000;
    Harness h(limits);
    auto r = h.rt->approve(risky(), std::make_shared<Responder>());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, Kind::timeout);
  }
  {  // An approver that fails gives no answer: timeout at the next look.
    Harness h;
    // The exception is thrown on the approval thread, where it must be caught and turned into "no
    // answer"; leaving the thread's function would terminate the program.
    struct Failing final : approval::Approver {
      ApprovalDecision request(approval::ApprovalRequest, const std::shared_ptr<std::atomic<bool>>&, std::chrono::milliseconds) override {
        throw Error("the sheet is gone");
      }
    };
    // Simulated time could race ahead of the approval thread. Five real milliseconds per wait let
    // the failure arrive before ten simulated minutes pass, which the last check of this block
    // relies on.
    h.clock->on_wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    auto r = h.rt->approve(risky(), std::make_shared<Failing>());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, Kind::timeout);
    EXPECT_LT(h.clock->now.load(), kStart + 600'000);
  }
  {  // A pause or a person's change under the pause policy withdraws the request.
    Harness h;
    // The session changes only once the task is already waiting, so approve has to look at it
    // during the wait and not just before asking.
    h.clock->on_wait = [&] { h.host->set_snapshot(snapshot(4000)); };
    auto r = h.rt->approve(risky(), std::make_shared<Responder>());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, Kind::cancelled);
    EXPECT_TRUE(h.rt->shared().pause);
  }
  {
    Harness h;
    // A stop that arrives during the wait ends it with the same kind as a withdrawn request.
    h.clock->on_wait = [&] { h.rt->control.stop(); };
    auto r = h.rt->approve(risky(), std::make_shared<Responder>());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, Kind::cancelled);
  }
  {  // No time left: nobody is asked.
    Harness h;
    h.clock->now = kStart + 1'800'000;
    auto silent = std::make_shared<Responder>();
    EXPECT_FALSE(h.rt->approve(risky(), silent));
    std::lock_guard lock(silent->mutex);
    EXPECT_TRUE(silent->seen.empty());
  }
}

TEST(Finish, WritesOneEndThenTheFinalStatusAndFinishedLast) {
  Harness h;
  // The outcome and the summary given here go both to the log's end record and to the final phase.
  auto report = h.rt->finish(OutcomeKind::stopped, kStopped);
  ASSERT_TRUE(report);
  EXPECT_EQ(h.kinds(), (std::vector<std::string>{"end"}));
  EXPECT_EQ(h.records().back()["outcome"], "stopped");
  EXPECT_EQ(h.records().back()["summary"], kStopped);
  EXPECT_EQ(h.rt->control.status().phase, RunPhase::stopped);
  EXPECT_TRUE(std::holds_alternative<TaskEvent::Finished>(h.events.back().v));
  // The final status must precede Finished, so a listener that stops at Finished has already seen
  // the last phase.
  EXPECT_TRUE(std::holds_alternative<RunStatus>(h.events[h.events.size() - 2].v));

  Harness quit;  // the program quit first: its record stands alone
  // Quitting settles the end first. The later finish asks for stopped, yet the log keeps app_quit
  // and gains no second end, while Finished is still sent.
  quit.rt->control.finish_app_quit();
  ASSERT_TRUE(quit.rt->finish(OutcomeKind::stopped, kStopped));
  EXPECT_EQ(quit.kinds(), (std::vector<std::string>{"stop", "end"}));
  EXPECT_EQ(quit.records().back()["outcome"], "app_quit");
  EXPECT_TRUE(std::holds_alternative<TaskEvent::Finished>(quit.events.back().v));
}

TEST(Finish, AnEndThatCannotBeWrittenStillReachesWhoeverWaits) {
  Harness h;
  // Throwing while the lock is held marks the log's mutex as the lock unwinds. The exception is
  // swallowed because the mark it leaves is what the rest depends on.
  try {
    MarkedMutex::Lock lock(h.rt->log->mutex);
    throw Error("disk failed");
  } catch (const Error&) {
  }
  // The task asks for finished, but without a written end it counts as failed, and the fixed log
  // message replaces "done" in both the error and the report.
  auto report = h.rt->finish(OutcomeKind::finished, "done");
  ASSERT_FALSE(report);
  EXPECT_STREQ(report.error().what(), kLogUnavailable);
  EXPECT_EQ(h.rt->control.status().phase, RunPhase::failed);
  // Checked with ASSERT because std::get on the next line throws if the event holds another type.
  ASSERT_TRUE(std::holds_alternative<TaskEvent::Finished>(h.events.back().v));
  EXPECT_EQ(std::get<TaskEvent::Finished>(h.events.back().v).report.summary, kLogUnavailable);
}

TEST(FinishEarly, AFailedStartEndsWithZeroTotals) {
  Harness h;
  std::vector<TaskEvent> events;
  // The start passed below is kStart, so an end at kStart + 40 gives the 40 ms of elapsed time in
  // the status.
  h.clock->now = kStart + 40;
  // finish_early is handed the log, clock and control one by one, so it also serves a start that
  // failed before a runtime existed. Events go to the callback here and not to the harness's list.
  auto report = finish_early({h.rt->run_id, kActor, h.rt->log, *h.clock, h.rt->control, kStart}, OutcomeKind::failed,
                             "The provider refused the key.", [&](const TaskEvent& e) { events.push_back(e); });
  ASSERT_TRUE(report);
  EXPECT_EQ(h.records().back()["outcome"], "failed");
  // The cost is null, not 0, and leftovers is an empty array rather than a missing key, so readers
  // of the record find both keys.
  EXPECT_EQ(h.records().back()["totals"]["cost_usd"], nullptr);
  EXPECT_EQ(h.records().back()["leftovers"], json::Value::array());
  const auto status = h.rt->control.status();
  EXPECT_EQ(status.phase, RunPhase::failed);
  EXPECT_EQ(status.elapsed_ms, 40u);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<TaskEvent::Finished>(events[1].v));
}

}  // namespace
}  // namespace rudivedava::assistant::run
