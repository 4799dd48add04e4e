// Checking single calls and whole plans: the order of the steps of one
// check, the plan-level rules, the plan state a step leaves for the next,
// the folder destination check and the mapping of operation refusals.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/tool_checks.hpp"
#include "fixtures/tool_context.hpp"
#include "tools/check/check.hpp"

namespace rudivedava::tools::check {
namespace {

using rdv_fixtures::ContextBuilder;
using rdv_fixtures::issue_texts;
using rdv_fixtures::SnapshotBuilder;
using rdv_fixtures::tool_call;

ToolCall live(std::string_view camera) { return tool_call("start_live_view", fmt::format(R"({{"camera":"{}"}})", camera)); }
ToolCall folder(std::string_view name, std::string_view path) {
  ToolCall c{"create_folder_destination", json::Value::object()};
  c.args["name"] = std::string(name);
  c.args["path"] = std::string(path);
  return c;
}
ToolCall photos(std::string_view camera, std::string_view destination) {
  ToolCall c = tool_call("capture_photos",
                         R"({"camera":"","count":null,"format":null,"file_name":null,"destination":null,"tags":null})");
  c.args["camera"] = std::string(camera);
  c.args["destination"] = std::string(destination);
  return c;
}

std::vector<PlanStep> numbered(const std::vector<ToolCall>& calls) {
  std::vector<PlanStep> out;
  for (std::size_t i = 0; i < calls.size(); ++i) out.emplace_back(i + 1, calls[i]);
  return out;
}

class Checking : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = ContextBuilder().snapshot(SnapshotBuilder().camera("sim:0").device(rdv_fixtures::camera_info("sim:4"))).build();
  }
  exec::Checked one(const ToolCall& call, const context::Context& c) {
    exec::PlanState state(c, exec::Audience::person);
    return check(c, state, 1, call);
  }
  exec::Checked one(const ToolCall& call) { return one(call, ctx); }
  rdv_fixtures::TempDir home;
  rdv_fixtures::ScopedEnv home_env{"HOME", home.path().string()};
  context::Context ctx;
};

TEST_F(Checking, UnknownToolsAndSchemaIssuesStopEarly) {
  const auto unknown = one(tool_call("Get_Overview", "{}"));
  EXPECT_EQ(issue_texts(unknown), std::vector<std::string>{"tool: Choose a tool from tools list."});
  EXPECT_EQ(unknown.risk, Risk::observe);
  EXPECT_TRUE(unknown.commands.empty());

  const auto misspelled = one(tool_call("start_live_view", R"({"camra":"sim:0"})"));
  EXPECT_FALSE(misspelled.passes());
  EXPECT_TRUE(misspelled.commands.empty());
  EXPECT_TRUE(misspelled.reasons.empty());
  EXPECT_EQ(misspelled.risk, entry("start_live_view")->risk);
}

TEST_F(Checking, NeedsASessionAfterTheToolsOwnChecks) {
  const auto closed = ContextBuilder().no_session().build();
  const auto started = one(live("sim:0"), closed);
  const auto texts = issue_texts(started);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(),
            "-: This command needs a running session; open `rudivedava gui` or `rudivedava serve --name NAME`, then choose "
            "--session NAME.");
  // An observation reports a missing session only through its own checks.
  const auto jobs = one(tool_call("list_jobs", R"({"camera":null})"), closed);
  EXPECT_EQ(issue_texts(jobs),
            std::vector<std::string>{"-: list_jobs needs a running session; open `rudivedava gui` or `rudivedava serve "
                                     "--name NAME`, then choose --session NAME."});
}

TEST_F(Checking, ObservationsBecomeOneObserveStep) {
  auto scoped = ctx;
  scoped.snapshot.dataset = dataset::DatasetStatus{};
  scoped.snapshot.dataset->slot_id = "slot-1";
  scoped.approved_dataset = "slot-1";
  const auto q = one(tool_call("query_dataset", R"({"sql":"SELECT 1","limit":null,"timeout":"10s"})"), scoped);
  ASSERT_TRUE(q.passes()) << ::testing::PrintToString(issue_texts(q));
  ASSERT_EQ(q.commands.size(), 1u);
  EXPECT_NE(q.commands[0].as<exec::Op::Observe>(), nullptr);
  EXPECT_EQ(q.resources, std::set<std::string>{"dataset:slot-1"});
  EXPECT_EQ(q.folder, ctx.capture_folder);
  const auto refused = one(tool_call("get_camera_features", R"({"camera":"sim:4","search":null,"names":null})"));
  EXPECT_EQ(issue_texts(refused), std::vector<std::string>{"camera: Connect the camera first; propose connect_camera."});
  EXPECT_TRUE(refused.commands.empty());
}

TEST_F(Checking, PlansOfAtMost64StepsWithTheirOwnIds) {
  exec::PlanState state(ctx, exec::Audience::person);
  std::vector<ToolCall> calls(65, tool_call("get_storage", "{}"));
  auto steps = check_plan_with(ctx, state, numbered(calls));
  ASSERT_EQ(steps.size(), 65u);
  for (std::size_t i = 0; i < 64; ++i) EXPECT_TRUE(steps[i].passes()) << i;
  EXPECT_EQ(issue_texts(steps[64]), std::vector<std::string>{"-: Keep a plan to at most 64 steps."});

  std::vector<PlanStep> plan = numbered(std::vector<ToolCall>(5, tool_call("get_storage", "{}")));
  plan[1].first = 1;
  plan[4].first = 1;
  steps = check_plan_with(ctx, state, plan);
  EXPECT_TRUE(steps[0].passes());
  EXPECT_EQ(issue_texts(steps[1]), std::vector<std::string>{"-: Give each step its own stable ID."});
  EXPECT_TRUE(steps[2].passes());
  EXPECT_EQ(issue_texts(steps[4]), std::vector<std::string>{"-: Give each step its own stable ID."});
}

TEST_F(Checking, LaterStepsSeeWhatEarlierStepsThatPassedLeave) {
  const std::string target = (home.path() / "shots").string();
  exec::PlanState state(ctx, exec::Audience::person);
  auto steps = check_plan_with(ctx, state,
                               numbered({folder("shots", "~/shots"), photos("sim:0", "shots"), folder("SHOTS", target)}));
  ASSERT_TRUE(steps[0].passes()) << ::testing::PrintToString(issue_texts(steps[0]));
  EXPECT_EQ(steps[0].call.args["path"], target);
  EXPECT_EQ(steps[0].summary, "Create destination shots at ~/shots.");
  EXPECT_EQ(steps[0].destination->location, "~/shots");
  EXPECT_TRUE(steps[0].destination->digest.has_value());
  EXPECT_TRUE(steps[1].passes()) << ::testing::PrintToString(issue_texts(steps[1]));
  EXPECT_EQ(issue_texts(steps[2]),
            std::vector<std::string>{"name: Choose a new destination name; this name is already in use."});
  EXPECT_EQ(state.destinations.size(), 1u);

  // A step that fails leaves nothing for the next.
  exec::PlanState fresh(ctx, exec::Audience::person);
  steps = check_plan_with(ctx, fresh, numbered({folder(".hidden", "~/a"), photos("sim:0", ".hidden")}));
  EXPECT_FALSE(steps[0].passes());
  EXPECT_FALSE(steps[1].passes());
  EXPECT_TRUE(fresh.destinations.empty());
}

TEST_F(Checking, FolderDestinationRules) {
  const auto bad = one(folder(".x", "relative"));
  EXPECT_EQ(issue_texts(bad).size(), 2u) << ::testing::PrintToString(issue_texts(bad));
  EXPECT_EQ(issue_texts(bad)[0],
            "name: Destination names are 1-64 letters, digits, '.', '-' and '_' and cannot start with '.'.");
  EXPECT_TRUE(one(folder(std::string(64, 'a'), "~/a")).passes());
  EXPECT_FALSE(one(folder(std::string(65, 'a'), "~/a")).passes());
  auto saved = ctx;
  saved.destinations.push_back({});
  saved.destinations.back().name = "Lab";
  EXPECT_EQ(issue_texts(one(folder("lab", "~/a"), saved))[0],
            "name: Choose a new destination name; this name is already in use.");
}

// A fault in one argument is refused once, in the tool's words: the session
// operation the check planned refuses it too, and that refusal is not said a
// second time. (A refused bitrate is said on "bitrate" and again on
// "duration", which it ends.)
TEST_F(Checking, EachArgumentFaultIsRefusedOnce) {
  auto media = ctx;
  media.media = context::MediaInfo::from_names(std::vector<std::string>{"libx264"});
  const std::string recording =
      R"({"camera":"sim:0","duration":"1m","codec":null,"fps":null,"bitrate":null,"file_name":null,)"
      R"("destination":null,"tags":null})";
  const std::string stream =
      R"({"camera":"sim:0","url":"rtmp://127.0.0.1/live","duration":"1m","codec":null,"fps":null,"bitrate":null})";
  struct Case {
    std::string tool;
    std::string args;
    rdv_fixtures::Args with;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases{
      {"start_recording", recording, {{"fps", 240.5}}, {"fps: Enter a frame rate from 0.1 to 240."}},
      {"start_recording", recording, {{"fps", 0.05}}, {"fps: Enter a frame rate from 0.1 to 240."}},
      {"start_recording",
       recording,
       {{"bitrate", "fast"}},
       {"bitrate: Invalid forwarding bitrate; use a number with an optional k, M or G suffix (for example 4M).",
        "duration: Invalid forwarding bitrate; use a number with an optional k, M or G suffix (for example 4M)."}},
      {"stream_to_url", stream, {{"fps", 240.5}}, {"fps: Enter a frame rate from 0.1 to 240."}},
      {"stream_to_url",
       stream,
       {{"bitrate", "fast"}},
       {"bitrate: Invalid forwarding bitrate; use a number with an optional k, M or G suffix (for example 4M)."}},
  };
  for (const auto& c : cases) {
    const auto checked = one(rdv_fixtures::with_args(tool_call(c.tool, c.args), c.with), media);
    std::vector<std::string> errors;
    for (const auto& issue : checked.issues) {
      if (issue.severity == Severity::error) errors.push_back(issue.field.value_or("-") + ": " + issue.message);
    }
    EXPECT_EQ(errors, c.errors) << c.tool << " " << checked.call.args.dump();
  }
}

TEST(OperationIssue, FindsTheFieldAnOperationRefusalIsAbout) {
  struct Case {
    std::string text;
    std::string field;
  };
  for (const auto& c : std::vector<Case>{{"fps must be positive", "fps"},
                                         {"Unknown ENCODER x", "codec"},
                                         {"the output Template is empty", "file_name"},
                                         {"interval too short", "every"},
                                         {"first_at is in the past", "start_at"},
                                         {"nothing known", "camera"}}) {
    const Issue issue = operation_issue(Error(c.text));
    EXPECT_EQ(issue.field, c.field) << c.text;
    EXPECT_EQ(issue.code, IssueCode::usage);
  }
  // Only the top-level text decides; the causes stay in the message.
  const Issue nested = operation_issue(Error("count out of range").context("bad selector"));
  EXPECT_EQ(nested.field, "camera");
  EXPECT_EQ(nested.message, "Bad selector: count out of range.");
}

}  // namespace
}  // namespace rudivedava::tools::check
