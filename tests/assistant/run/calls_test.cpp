// The assistant's own tools in a task, the wait while paused, and calls
// held against the task's scope before they are checked.

#include "assistant/run/calls.hpp"

#include <gtest/gtest.h>

#include "assistant/run/task_harness.hpp"

namespace rudivedava::assistant::run {
namespace {

using namespace task_testing;
using conversation::CallRecord;

CallRecord call(std::string name, json::Value args) { return {"c1", std::move(name), std::move(args)}; }

std::string refusal(const conversation::ResultRecord& r) { return r.error ? r.content.value("error", "") : "ok"; }

TEST(AssistantTools, FinishTaskTakesExactlyAnOutcomeAndAShortSummary) {
  Harness h;
  const std::string thousand = std::string(998, 'a') + "\xC3\xA9\xC3\xA9";  // 1,000 characters, 1,002 bytes
  const struct {
    json::Value args;
    std::optional<OutcomeKind> outcome;
  } cases[] = {
      {{{"outcome", "succeeded"}, {"summary", "done"}}, OutcomeKind::finished},
      {{{"outcome", "needs_user"}, {"summary", ""}}, OutcomeKind::needs_user},
      {{{"outcome", "failed"}, {"summary", thousand}}, OutcomeKind::failed},
      {{{"outcome", "failed"}, {"summary", thousand + "b"}}, std::nullopt},
      {{{"outcome", "Succeeded"}, {"summary", "done"}}, std::nullopt},
      {{{"outcome", "succeeded"}, {"summary", "done"}, {"extra", 1}}, std::nullopt},
      {{{"outcome", "succeeded"}, {"summary", 5}}, std::nullopt},
      {json::Value::array(), std::nullopt},
  };
  for (const auto& c : cases) {
    auto out = assistant_tool(*h.rt, call("finish_task", c.args));
    ASSERT_TRUE(out && *out) << json::dump(c.args);
    if (c.outcome) {
      ASSERT_TRUE((*out)->finish) << json::dump(c.args);
      EXPECT_EQ((*out)->finish->outcome, *c.outcome);
      EXPECT_EQ((*out)->result.content, (json::Value{{"finished", true}}));
    } else {
      EXPECT_FALSE((*out)->finish) << json::dump(c.args);
      EXPECT_EQ(refusal((*out)->result), kFinishUsage) << json::dump(c.args);
    }
  }
  // Each call leaves a record; a refused one is in the task's account as well.
  std::vector<std::string> outcomes;
  for (const auto& r : h.records()) outcomes.push_back(r["outcome"]);
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", "ok", "ok", "refused", "refused", "refused", "refused", "refused"}));
  EXPECT_EQ(h.records()[0]["summary"], "done");
  ASSERT_EQ(h.rt->account.steps.size(), 5u);
  EXPECT_EQ(h.rt->account.steps[0], (StepAccount{"finish_task", "Finish the task", "refused", std::string(kFinishUsage)}));
  EXPECT_FALSE(assistant_tool(*h.rt, call("get_overview", json::Value::object())));
}

TEST(AssistantTools, RememberReplacesTheNotesAndRepeatsHitTheIdenticalCallLimit) {
  Harness h;
  for (std::size_t bytes : {std::size_t{0}, std::size_t{2048}}) {
    auto out = assistant_tool(*h.rt, call("remember", {{"notes", std::string(bytes, 'n')}}));
    ASSERT_TRUE(out && *out);
    EXPECT_EQ((*out)->result.content, (json::Value{{"remembered", true}}));
    EXPECT_EQ(h.rt->notes, (std::vector<std::string>{std::string(bytes, 'n')}));
  }
  auto too_long = assistant_tool(*h.rt, call("remember", {{"notes", std::string(2049, 'n')}}));
  EXPECT_EQ(refusal((*too_long)->result), kRememberUsage);
  EXPECT_EQ(h.rt->notes.front().size(), 2048u);

  Harness repeat;
  const auto bad = call("finish_task", {{"outcome", "maybe"}});
  std::optional<Error> ended;
  for (int i = 0; i < 5 && !ended; ++i)
    if (auto out = assistant_tool(*repeat.rt, bad); !*out) ended = (*out).error();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->has(limits::LimitReached::code));
}

TEST(WaitWhilePaused, HoldsTheTaskUntilResumedStoppedOrOutOfTime) {
  Harness h;
  EXPECT_EQ(*wait_while_paused(*h.rt), false);
  h.rt->shared().pause = true;
  int waits = 0;
  h.clock->on_wait = [&] {
    if (++waits == 3) h.rt->shared().pause = false;
  };
  EXPECT_EQ(*wait_while_paused(*h.rt), true);
  EXPECT_EQ(h.rt->control.status().message, "Paused. Resume when you are ready.");

  h.rt->shared().pause = true;
  h.rt->dataset_changed = true;
  h.clock->on_wait = [&] { h.rt->control.stop(); };
  auto stopped = wait_while_paused(*h.rt);
  ASSERT_FALSE(stopped);
  EXPECT_STREQ(stopped.error().what(), kStopped);
  EXPECT_EQ(h.rt->control.status().phase, RunPhase::stopping);

  Harness late;
  late.rt->shared().pause = true;
  late.clock->now = kStart + 1'800'000;
  auto out_of_time = wait_while_paused(*late.rt);
  ASSERT_FALSE(out_of_time);
  EXPECT_TRUE(out_of_time.error().has(limits::LimitReached::code));
}

TEST(ScopeChecks, CallsOutsideTheTaskAreRefusedOrRewritten) {
  Harness h;
  h.host->set_snapshot(SnapshotBuilder{}.camera(camera_info("sim:0", types::Transport::of("simulator"), "Bench")).camera("sim:1").build());
  h.rt->latest_context = h.context->gather(*h.host);
  h.rt->scope.destinations = {"lab"};
  const struct {
    std::string tool;
    json::Value args;
    std::optional<std::string> refused;
    json::Value camera_after;
  } cases[] = {
      {"get_camera_features", {{"camera", "Bench"}}, std::nullopt, "sim:0"},
      {"get_camera_features", {{"camera", "sim:1"}}, "sim:1 is not part of this task. Ask the user to add it.", nullptr},
      {"get_camera_features", {{"camera", "sim:7"}}, "Choose a camera from the list, or type its address in this field.", nullptr},
      {"inspect_frame", {{"camera", nullptr}}, std::nullopt, "sim:0"},
      {"capture_photos", {{"camera", "sim:0"}, {"destination", "Lab"}}, std::nullopt, "sim:0"},
      {"capture_photos", {{"camera", "sim:0"}, {"destination", "LAB2"}}, "LAB2 is not part of this task. Ask the user to add it.", nullptr},
      {"capture_photos", {{"camera", "sim:0"}, {"destination", nullptr}}, "Choose one of this task's allowed destinations.", nullptr},
      {"schedule_captures", {{"camera", "sim:0"}}, "Schedules are not allowed in this task.", nullptr},
      {"start_recording", {{"camera", "sim:0"}}, "Recording is not allowed in this task.", nullptr},
      {"open_dataset", json::Value::object(), "Choose a camera or capture catalog in task setup before opening a dataset.", nullptr},
      {"annotate_dataset", {{"slot_id", "s9"}}, "That dataset is not part of this task. Ask the user to select its current open instance.", nullptr},
  };
  for (const auto& c : cases) {
    auto record = call(c.tool, c.args);
    EXPECT_EQ(scope_refusal(*h.rt, record, {}), c.refused) << c.tool << " " << json::dump(c.args);
    if (!c.refused) {
      EXPECT_EQ(record.args["camera"], c.camera_after) << c.tool;
    }
  }

  h.rt->scope.cameras = {"sim:0", "sim:1"};
  h.rt->scope.allow_recordings = true;
  auto two = call("inspect_frame", {{"camera", nullptr}});
  EXPECT_EQ(scope_refusal(*h.rt, two, {}), "Choose a camera from this task explicitly.");
  auto empty = call("inspect_frame", json::Value::object());
  EXPECT_EQ(scope_refusal(*h.rt, empty, {}), std::nullopt);
  auto no_duration = call("start_recording", {{"camera", "sim:0"}, {"duration", ""}});
  EXPECT_EQ(scope_refusal(*h.rt, no_duration, {}), "Set a duration for this task's recording.");
  h.rt->scope.destinations.clear();
  auto no_destinations = call("capture_photos", {{"camera", "sim:0"}, {"destination", nullptr}});
  EXPECT_EQ(scope_refusal(*h.rt, no_destinations, {}), std::nullopt);
}

TEST(ScopeChecks, ARefusalIsCountedLoggedAndAnsweredAsSent) {
  Harness h;
  const auto sent = call("schedule_captures", {{"camera", "sim:0"}});
  auto out = refuse_by_scope(*h.rt, sent, "Schedules are not allowed in this task.");
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->result.error);
  EXPECT_EQ(h.records().back()["outcome"], "refused");
  EXPECT_EQ(h.records().back()["args"], sent.args);
  std::optional<Error> ended;
  for (int i = 0; i < 5 && !ended; ++i)
    if (auto again = refuse_by_scope(*h.rt, sent, "Schedules are not allowed in this task."); !again) ended = again.error();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->has(limits::LimitReached::code));
}

}  // namespace
}  // namespace rudivedava::assistant::run
