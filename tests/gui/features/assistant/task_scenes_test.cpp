// The task sheet's scene moments: every scene has a camera with the one
// demo exposure, the approval keeps its two minutes, the limit shows its
// full rounds, and a word outside the six changes nothing.
#include "gui/features/assistant/task_scenes.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures/tool_context.hpp"
#include "gui/features/assistant/quick/scenes.hpp"
#include "tools/check/check.hpp"

namespace rudivedava::gui::features::assistant::task_scenes {
namespace {

namespace run = rudivedava::assistant::run;

constexpr const char* kWords[] = {"quick-command-task-setup",        "quick-command-task-running",
                                  "quick-command-task-approval",     "quick-command-task-paused-human",
                                  "quick-command-task-done",         "quick-command-task-limit",
                                  "quick-command-task-short"};

State staged(const char* word, const session::SessionSnapshot& snapshot = {}) {
  State s;
  EXPECT_TRUE(demo_task(s, snapshot, word)) << word;
  return s;
}

TEST(TaskScenes, EveryWordShowsAFixedSheetOverACamera) {
  for (const char* word : kWords) {
    SCOPED_TRACE(word);
    const State s = staged(word);
    const auto& t = s.task_sheet;
    EXPECT_TRUE(s.task_sheet_open);
    EXPECT_TRUE(s.services_fixed) << "a live tick must not replace the scene's services";
    EXPECT_TRUE(t.scene);
    ASSERT_TRUE(t.context);
    ASSERT_EQ(t.context->snapshot.cameras.size(), 1u) << "no session cameras: the simulated one";
    EXPECT_EQ(t.cameras, (std::set<std::string>{t.context->snapshot.cameras.front().info.id}));
    EXPECT_EQ(t.destinations, (std::set<std::string>{"inspection-archive"}));
    EXPECT_EQ(t.now_ms, t.context->now_ms);
    ASSERT_TRUE(t.settings.provider);
    EXPECT_EQ(t.settings.provider->id(), "anthropic");
    EXPECT_FALSE(t.worker);
    EXPECT_FALSE(t.job);
    EXPECT_EQ(t.activity.empty(), std::string_view(word) == "quick-command-task-setup");
  }
  EXPECT_TRUE(staged("quick-command-task-setup").task_sheet.status.run_id.empty()) << "no task started";
  EXPECT_TRUE(staged("quick-command-task-running").task_sheet.task_on_view());
  const auto paused = staged("quick-command-task-paused-human").task_sheet;
  EXPECT_EQ(paused.status.phase, run::RunPhase::paused);
  ASSERT_EQ(paused.activity.size(), 4u);
  EXPECT_EQ(paused.activity.back().kind, 1u);
  EXPECT_EQ(paused.activity.back().at_ms, paused.now_ms);
}

TEST(TaskScenes, ACameraThatReportsAnExposureEndsWithOnlyTheDemoOne) {
  auto snapshot = rdv_fixtures::SnapshotBuilder().camera("sim:line").camera("sim:dock").build();
  genicam::FeatureInfo theirs = scenes::sample_feature("ExposureTime", "Integer", 200);
  snapshot.cameras.front().features = std::make_shared<const std::vector<genicam::FeatureInfo>>(
      std::vector{theirs, scenes::sample_feature("Gain", "Float", 1.0), theirs});
  const State s = staged("quick-command-task-approval", snapshot);
  const auto& t = s.task_sheet;
  EXPECT_EQ(t.cameras, (std::set<std::string>{"sim:line"})) << "the session's first camera";
  for (const auto& camera : t.context->snapshot.cameras) {
    SCOPED_TRACE(camera.info.id);
    const auto& features = *camera.features;
    ASSERT_EQ(std::count_if(features.begin(), features.end(), [](const auto& f) { return f.name == "ExposureTime"; }), 1);
    const auto& exposure = features.back();
    EXPECT_EQ(exposure.name, "ExposureTime");
    EXPECT_TRUE(exposure.writable);
    EXPECT_EQ(exposure.min, 10.0);
    EXPECT_EQ(exposure.max, 100000.0);
    EXPECT_EQ(exposure.unit, "\u00B5s");
  }
  EXPECT_EQ(t.context->snapshot.cameras.front().features->front().name, "Gain") << "other features stay";
  ASSERT_TRUE(t.approval);
  EXPECT_EQ(t.approval->camera, "sim:line");
}

TEST(TaskScenes, TheApprovalExpiresTwoMinutesAfterTheScenesStillClock) {
  State s = staged("quick-command-task-approval");
  auto& t = s.task_sheet;
  ASSERT_TRUE(t.approval);
  EXPECT_EQ(t.mode, tasks::TaskMode::AskEachChange);
  EXPECT_EQ(t.status.phase, run::RunPhase::awaiting_approval);
  EXPECT_EQ(t.approval->request_id, 7u);
  EXPECT_EQ(t.approval->run_id, std::string(kRunId));
  EXPECT_EQ(t.approval->tool, "set_camera_features");
  EXPECT_EQ(t.approval->expires_at_ms, t.now_ms + 120'000);
  // The change checks cleanly against the scene's own context.
  const tools::ToolCall call{"set_camera_features",
                             json::Value{{"camera", "sim:0"},
                                         {"restart_stream", false},
                                         {"values", json::Value::array({json::Value{
                                                        {"expect", "8000"}, {"feature", "ExposureTime"}, {"value", "10000"}}})}}};
  tools::exec::PlanState plan(*t.context, tools::exec::Audience::model);
  const auto checked = tools::check::check(*t.context, plan, 7, call);
  EXPECT_TRUE(checked.passes());
  EXPECT_TRUE(checked.issues.empty()) << checked.issues.front().message;
  const std::uint64_t at = t.now_ms;
  t.apply_event(std::chrono::steady_clock::now());
  EXPECT_EQ(t.now_ms, at) << "the scene's clock does not advance";
  ASSERT_TRUE(t.approval);
}

TEST(TaskScenes, TheEndedTasksSummariseTheRunAndWhatNeedsReview) {
  const struct {
    const char* word;
    run::OutcomeKind outcome;
    run::RunPhase phase;
    std::uint32_t rounds;
  } cases[] = {
      {"quick-command-task-done", run::OutcomeKind::finished, run::RunPhase::finished, 12},
      {"quick-command-task-limit", run::OutcomeKind::limit, run::RunPhase::limit_reached, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const auto t = staged(c.word).task_sheet;
    EXPECT_FALSE(t.task_on_view());
    EXPECT_EQ(t.status.phase, c.phase);
    EXPECT_EQ(t.limits.max_rounds, 40u) << "the Standard limits";
    EXPECT_EQ(t.status.rounds, c.rounds);
    EXPECT_EQ(t.status.totals.rounds, c.rounds);
    ASSERT_TRUE(t.summary);
    EXPECT_EQ(t.summary->outcome, c.outcome);
    EXPECT_EQ(t.summary->summary, t.status.message);
    EXPECT_EQ(t.summary->totals, t.status.totals);
    EXPECT_EQ(t.summary->log_path, "/tmp/rudivedava-scene/assistant/runs/r-20261018-143200-abcd.jsonl");
    ASSERT_EQ(t.summary->effects.changes.size(), 1u);
    EXPECT_EQ(t.summary->effects.changes.front().after, "8000");
    std::vector<std::string> kinds;
    for (const auto& l : t.summary->leftovers) kinds.push_back(l.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"recording", "schedule", "auto"}));
    EXPECT_EQ(t.summary->leftovers[1].job_id, 3u);
  }
}

TEST(TaskScenes, AWordOutsideTheSixChangesNothing) {
  for (const char* word : {"quick-command-task", "quick-command-task-", "quick-command", "quick-command-task-setup "}) {
    SCOPED_TRACE(word);
    State s;
    s.task_sheet.goal = "mine";
    EXPECT_FALSE(demo_task(s, {}, word));
    EXPECT_FALSE(s.task_sheet_open);
    EXPECT_FALSE(s.services_fixed);
    EXPECT_FALSE(s.task_sheet.scene);
    EXPECT_EQ(s.task_sheet.goal, "mine");
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::task_scenes
