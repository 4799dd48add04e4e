// Running approved call lists: the refusals before anything runs, the
// comparison with what the person approved, progress lines, and a failed
// step that keeps what finished before it.

#include <gtest/gtest.h>

#include "exec_fixtures.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/planned.hpp"
#include "tools/run/run.hpp"

namespace rudivedava::tools::exec {
namespace {

using rdv_fixtures::camera_with_features;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::error_of;

ToolCall gain(int value) {
  return {"set_camera_features",
          json::Value{{"camera", "cam-1"},
                      {"values", json::Value::array({json::Value{{"feature", "Gain"}, {"value", std::to_string(value)}, {"expect", nullptr}}})},
                      {"restart_stream", false}}};
}

struct RunBench {
  std::shared_ptr<rdv_fixtures::ScriptedHost> host = std::make_shared<rdv_fixtures::ScriptedHost>();
  rdv_fixtures::FakeSources sources;
  rdv_fixtures::TestClock clock;
  std::vector<std::string> lines;
  std::optional<Error> gather_error;
  int gathered = 0;

  RunBench() {
    host->set_snapshot(camera_with_features().build());
    // A set_many nobody scripted answers as the session does: each value
    // as the camera reads it back.
    host->after([](const std::string& op, rdv_fixtures::ScriptedHost::Script& script) {
      if (op != "set_many" || !script.replies[op].empty()) return;
      json::Value values = json::Value::array();
      for (const auto& v : script.sent.back().command["values"])
        values.push_back(json::Value{{"name", v["feature"]}, {"value", json::parse(v["value"].get<std::string>())}});
      script.replies[op].push_back(json::Value{{"values", std::move(values)}});
    });
  }

  context::Context context() {
    ++gathered;
    if (gather_error) throw *gather_error;
    return ContextBuilder().snapshot(camera_with_features()).build();
  }

  std::vector<check::PlanStep> steps(std::vector<ToolCall> calls) {
    std::vector<check::PlanStep> out;
    for (std::size_t i = 0; i < calls.size(); ++i) out.emplace_back(100 + i, std::move(calls[i]));
    return out;
  }

  // What a person approved: the same steps checked just before.
  std::vector<Checked> approve(const std::vector<check::PlanStep>& steps) {
    const auto ctx = ContextBuilder().snapshot(camera_with_features()).build();
    PlanState state(ctx, Audience::person);
    state.actor_id = host->actor_id();
    return check::check_plan_with(ctx, state, steps);
  }

  RunInputs inputs(std::vector<check::PlanStep> steps, std::optional<std::vector<Checked>> approved = std::nullopt) {
    RunInputs in(Audience::person);
    in.host = host;
    in.secrets = std::make_shared<NoSecrets>();
    in.context = [this] { return context(); };
    in.sources = &sources;
    in.approved = approved ? std::move(*approved) : approve(steps);
    in.steps = std::move(steps);
    in.write_line = [this](std::string_view l) { lines.emplace_back(l); };
    in.clock = clock.clock();
    return in;
  }
};

// The failure's record of type T, failing the test when the run passed.
template <class T>
std::optional<T> failure_of(const std::function<void()>& run, std::string* text = nullptr) {
  try {
    run();
  } catch (const Error& e) {
    if (text) *text = e.text();
    if (const T* r = e.record<T>()) return *r;
    ADD_FAILURE() << "another failure: " << e.text();
    return std::nullopt;
  }
  ADD_FAILURE() << "the run passed";
  return std::nullopt;
}

std::vector<std::pair<std::uint64_t, std::string>> issues(const CheckFailure& f) {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  for (const auto& s : f.issues_by_step) {
    for (const auto& i : s.issues) out.emplace_back(s.step, i.message);
  }
  return out;
}

TEST(RunCalls, RefusesListsThatAreEmptyTooLongOrRepeatIds) {
  RunBench b;
  auto empty = failure_of<CheckFailure>([&] { run_calls(b.inputs({}, std::vector<Checked>{})); });
  ASSERT_TRUE(empty);
  EXPECT_EQ(issues(*empty), (std::vector<std::pair<std::uint64_t, std::string>>{{1, "Use a plan with 1 to 64 steps."}}));
  EXPECT_EQ(empty->checked, json::Value::array());

  std::vector<check::PlanStep> sevens{{7, gain(1)}, {7, gain(2)}, {7, gain(3)}};
  auto repeated = failure_of<CheckFailure>([&] { run_calls(b.inputs(sevens, std::vector<Checked>{})); });
  ASSERT_TRUE(repeated);
  EXPECT_EQ(issues(*repeated), (std::vector<std::pair<std::uint64_t, std::string>>{
                                   {2, "Give each step its own stable ID."}, {3, "Give each step its own stable ID."}}));

  std::vector<check::PlanStep> many(65, {1, gain(1)});
  auto long_list = failure_of<CheckFailure>([&] { run_calls(b.inputs(many, std::vector<Checked>{})); });
  ASSERT_TRUE(long_list);
  EXPECT_EQ(long_list->issues_by_step.size(), 65u);  // the count at step 1, each repeat after it
  EXPECT_EQ(b.gathered, 0);
  EXPECT_TRUE(b.host->sent().empty());
}

TEST(RunCalls, RunsEveryStepWithOneProgressLineEach) {
  RunBench b;
  const Completed result = run_calls(b.inputs(b.steps({gain(2), gain(3)})));
  ASSERT_EQ(result.steps.size(), 2u);
  EXPECT_EQ(result.steps[0].summary, "Set camera settings on cam-1.");
  EXPECT_EQ(result.to_json()["completed"][0]["summary"], "Set camera settings on cam-1.");
  EXPECT_EQ(b.lines, (std::vector<std::string>{"rudivedava: step 1 of 2: Set camera settings on cam-1.\n",
                                               "rudivedava: step 2 of 2: Set camera settings on cam-1.\n"}));
  EXPECT_EQ(b.host->sent().size(), 2u);

  RunBench twice;  // the assistant's binding also reports each finished step
  run_plan(twice.inputs(twice.steps({gain(2), gain(3)})));
  EXPECT_EQ(twice.lines.size(), 4u);

  RunBench quiet;
  auto in = quiet.inputs(quiet.steps({gain(2)}));
  in.quiet = true;
  run_plan(std::move(in));
  EXPECT_TRUE(quiet.lines.empty());
}

TEST(RunCalls, AFailedStepKeepsWhatFinishedAndRunsNothingAfter) {
  RunBench b;
  b.host->reply("set_many", json::parse(R"({"values":[{"name":"Gain","value":2}]})"));
  b.host->reply("set_many", json::parse(R"({"values":[{"name":"Gain","value":3}]})"));
  b.host->fail("set_many", Error("the camera refused Gain"));
  std::string text;
  auto failed = failure_of<PlanFailure>([&] { run_calls(b.inputs(b.steps({gain(2), gain(3), gain(4), gain(5)}))); }, &text);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->completed.size(), 2u);
  EXPECT_EQ(failed->failed_step, 3u);
  EXPECT_EQ(failed->step_count, 4u);
  EXPECT_EQ(text, "step 3 of 4: the camera refused Gain");
  EXPECT_EQ(b.host->sent().size(), 3u);
}

TEST(RunCalls, ContextThatCannotBeGatheredFailsStepOne) {
  RunBench b;
  b.gather_error = Error(Category::unavailable, "the session is gone");
  std::string text;
  auto failed = failure_of<PlanFailure>([&] { run_calls(b.inputs(b.steps({gain(2), gain(3)}))); }, &text);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->failed_step, 1u);
  EXPECT_EQ(failed->step_count, 2u);
  EXPECT_EQ(failed->completed, json::Value::array());
}

TEST(RunCalls, RefusesAPlanThatChangedSinceApprovalOrHasErrors) {
  RunBench b;
  const auto steps = b.steps({gain(2), gain(3)});
  auto approved = b.approve(steps);

  auto shorter = failure_of<CheckFailure>([&] { run_calls(b.inputs(steps, std::vector<Checked>{approved[0]})); });
  ASSERT_TRUE(shorter);
  EXPECT_EQ(issues(*shorter), (std::vector<std::pair<std::uint64_t, std::string>>{
                                  {1, "The plan changed since you approved it. Review the plan again."}}));
  EXPECT_EQ(shorter->checked.size(), 2u);

  auto other = approved;
  other[1].summary = "Set camera settings on cam-2.";
  other[0].risk = Risk::disruptive;
  auto changed_step = failure_of<CheckFailure>([&] { run_calls(b.inputs(steps, other)); });
  ASSERT_TRUE(changed_step);  // only the first changed step is reported
  EXPECT_EQ(issues(*changed_step), (std::vector<std::pair<std::uint64_t, std::string>>{
                                       {1, "Step 1 changed since you approved it: the risk. Review the plan again."}}));

  const auto broken = b.steps({gain(2), ToolCall{"set_camera_features", json::Value{{"camera", "cam-1"}}}});
  auto errors = failure_of<CheckFailure>([&] { run_calls(b.inputs(broken)); });
  ASSERT_TRUE(errors);
  ASSERT_EQ(errors->issues_by_step.size(), 1u);
  EXPECT_EQ(errors->issues_by_step[0].step, 2u);
  EXPECT_TRUE(b.host->sent().empty());
}

TEST(RunCalls, StopsBeforeAStepWhoseDestinationChanged) {
  RunBench b;
  int gathers = 0;
  const ToolCall photo{"capture_photos", json::parse(R"({"camera":"cam-1","count":1,"format":null,"file_name":null,)"
                                                     R"("destination":"Lab","tags":null})")};
  auto in = b.inputs(b.steps({gain(2), photo}));
  in.context = [&] {
    // The run's own gathering sees what was approved; the re-check before
    // step 2 sees the folder moved.
    return ContextBuilder().snapshot(camera_with_features()).destination("Lab", ++gathers == 1 ? "~/lab" : "~/lab2").build();
  };
  in.approved = [&] {
    const auto ctx = ContextBuilder().snapshot(camera_with_features()).destination("Lab", "~/lab").build();
    PlanState state(ctx, Audience::person);
    state.actor_id = b.host->actor_id();
    return check::check_plan_with(ctx, state, in.steps);
  }();
  ASSERT_TRUE(in.approved[1].passes()) << debug_text(in.approved[1]);
  std::string text;
  auto failed = failure_of<PlanFailure>([&] { run_calls(std::move(in)); }, &text);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->failed_step, 2u);
  EXPECT_EQ(failed->completed.size(), 1u);
  EXPECT_EQ(text, "step 2 of 2: Step 2 changed since you approved it: the destination. Review the plan again.");
  EXPECT_EQ(b.host->sent().size(), 1u);
}

// One row per aspect of the approved-plan comparison.
TEST(Changed, NamesTheFirstAspectThatDiffers) {
  const ToolCall call{"schedule_captures",
                      json::Value{{"camera", "cam-1"},
                                  {"destination", nullptr},
                                  {"url", "rtsp://u@Cam.Local:8554/x"},
                                  {"start_at", "2026-12-28T06:00:00Z"},
                                  {"until", nullptr},
                                  {"file_name", "shot-{time}.png"},
                                  {"count", 3}}};
  Checked base(5, call);
  base.title = "Schedule captures";
  base.summary = "Schedule 3 photos.";
  base.facts = {{"File", "shot-06-00-00.png"}, {"Storage", "12 MB · 3 files"}, {"Schedule", "every 1 s"}};
  base.reasons = {"Because."};
  base.risk = Risk::bounded;
  base.resources = {"camera:cam-1"};
  base.issues = {Issue{IssueCode::usage, Severity::warning, std::nullopt, "Mind the disk."}};
  session::Schedule schedule;
  schedule.output = "/captures/shot-{seq}.png";
  schedule.count = 3;
  schedule.first_at_ms = 1000;
  schedule.interval_ms = 1000;
  base.commands = {
      Op::CameraCommand{{CameraTarget::connected, "cam-1"}, rdv_fixtures::planned(session::SessionCommand(schedule))}};

  struct Row {
    std::string name;
    std::function<void(Checked&)> change;
    std::optional<std::string_view> label;
  };
  const auto arg = [](const char* key, json::Value v) { return [key, v](Checked& c) { c.call.args[key] = v; }; };
  const Row rows[] = {
      {"nothing", [](Checked&) {}, std::nullopt},
      {"step id", [](Checked& c) { c.id = 6; }, "the action"},
      {"tool", [](Checked& c) { c.call.tool = "capture_photos"; }, "the action"},
      {"camera", arg("camera", "cam-2"), "the camera"},
      {"destination argument", arg("destination", "Lab"), "the destination"},
      {"resolved destination", [](Checked& c) { c.destination = context::DestinationInfo{}; }, "the destination"},
      {"output folder", [](Checked& c) { c.folder = "/elsewhere"; }, "the output folder"},
      {"stream host", arg("url", "rtsp://other:8554/x"), "the stream host"},
      {"host's user and case alone", arg("url", "rtsp://v@cam.local:8554/x"), "the arguments"},
      {"start 40 s later", arg("start_at", "2026-12-28T06:00:40Z"), std::nullopt},
      {"same instant, other offset", arg("start_at", "2026-12-28T07:00:00+01:00"), std::nullopt},
      {"start 90 s later", arg("start_at", "2026-12-28T06:01:30Z"), "the scheduled time"},
      {"until unreadable on one side", arg("until", "soon"), "the scheduled time"},
      {"risk", [](Checked& c) { c.risk = Risk::disruptive; }, "the risk"},
      {"issues", [](Checked& c) { c.issues.clear(); }, "the warnings or errors"},
      {"title", [](Checked& c) { c.title = "Other"; }, "the displayed camera facts"},
      {"time-named file fact", [](Checked& c) { c.facts[0].second = "shot-06-00-01.png"; }, std::nullopt},
      {"storage after its dot", [](Checked& c) { c.facts[1].second = "12 MB · 4 files"; }, std::nullopt},
      {"storage before its dot", [](Checked& c) { c.facts[1].second = "13 MB · 3 files"; }, "the displayed camera facts"},
      {"reasons", [](Checked& c) { c.reasons.push_back("More."); }, "the displayed camera facts"},
      {"other argument", arg("count", 4), "the arguments"},
      {"resources", [](Checked& c) { c.resources.insert("dataset:x"); }, "the checked operations"},
      {"operations", [](Checked& c) { c.commands.clear(); }, "the checked operations"},
  };
  for (const Row& r : rows) {
    Checked other = base;
    r.change(other);
    EXPECT_EQ(changed(base, other), r.label) << r.name;
  }

  // A fixed file name makes its fact count; an unscheduled start ignores
  // the schedule fact and the first capture time.
  Checked fixed = base;
  fixed.call.args["file_name"] = "shot.png";
  Checked fixed_other = fixed;
  fixed_other.facts[0].second = "shot-2.png";
  EXPECT_EQ(changed(fixed, fixed_other), std::optional<std::string_view>("the displayed camera facts"));

  Checked now = base;
  now.call.args["start_at"] = nullptr;
  Checked later = now;
  later.facts[2].second = "every 1 s from 06:00:05";
  schedule.first_at_ms = 6000;
  later.commands = {
      Op::CameraCommand{{CameraTarget::connected, "cam-1"}, rdv_fixtures::planned(session::SessionCommand(schedule))}};
  EXPECT_EQ(changed(now, later), std::nullopt);
}

}  // namespace
}  // namespace rudivedava::tools::exec
