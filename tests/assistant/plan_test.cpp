// The editable plan: stable ids, revisions, the flags of edited and
// replaced steps, rechecks, and the redacted value people and models see.

#include "agent_plan/plan.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "fixtures/tool_context.hpp"

namespace rudivedava::assistant::agent {
namespace {

using rdv_fixtures::camera_info;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::SnapshotBuilder;

tools::ToolCall call(std::string tool, json::Value args = json::Value::object()) { return {std::move(tool), std::move(args)}; }

// Lists ids in plan order, which shows both removals and where a new step went.
std::vector<tools::StepId> ids(const Plan& plan) {
  std::vector<tools::StepId> out;
  for (const auto& step : plan.steps()) out.push_back(step.id);
  return out;
}

TEST(Plan, IdsAreNeverReusedAndEveryChangeCountsARevision) {
  Plan plan;
  EXPECT_EQ(*plan.propose(call("a")), 1u);
  EXPECT_EQ(plan.revision(), 1u);
  EXPECT_EQ(*plan.propose(call("b")), 2u);
  EXPECT_EQ(*plan.propose(call("c")), 3u);
  ASSERT_TRUE(plan.remove(2).has_value());
  EXPECT_EQ(*plan.propose(call("d")), 4u);
  EXPECT_EQ(ids(plan), (std::vector<tools::StepId>{1, 3, 4}));
  // Four proposals and one removal make 5, while the last id given is 4; the two counters run
  // apart.
  EXPECT_EQ(plan.revision(), 5u);

  // Failures leave the plan as it was.
  EXPECT_EQ(plan.remove(2).error().text(), "Choose an existing plan step.");
  EXPECT_EQ(plan.edit(9, call("x"), true).error().text(), "Choose an existing plan step.");
  EXPECT_EQ(plan.propose(call("x"), 9).error().text(), "Choose an existing plan step to replace.");
  EXPECT_EQ(plan.revision(), 5u);
  EXPECT_EQ(ids(plan), (std::vector<tools::StepId>{1, 3, 4}));
}

TEST(Plan, SixtyFourStepsStillTakeReplacements) {
  Plan plan;
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(plan.propose(call("a")).has_value());
  EXPECT_EQ(plan.propose(call("b")).error().text(), "A plan can contain at most 64 steps.");
  // A replacement takes over the old step's id and place, so the count stays at 64 and the limit
  // does not apply.
  EXPECT_EQ(*plan.propose(call("b"), 64), 64u);
  EXPECT_EQ(plan.steps().back().call.tool, "b");

  Plan full_ids;
  // The first counter is the revision, the second the next id. With ids used up a proposal is
  // refused, since wrapping round would reuse old ids.
  full_ids.set_counters_for_test(std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(full_ids.propose(call("a")).error().text(), "Start a new plan.");
  Plan top;
  top.set_counters_for_test(std::numeric_limits<std::uint64_t>::max(), 1);
  ASSERT_TRUE(top.propose(call("a")).has_value());
  // Only the revision was at its maximum here, so the step is accepted and the revision stays at
  // the top instead of wrapping to 0.
  EXPECT_EQ(top.revision(), std::numeric_limits<std::uint64_t>::max());
}

// user_edited survives a replacement by the assistant. changed_by_assistant marks a replaced step
// that the user had edited before, so the second step, which the user never touched, gets neither
// flag.
TEST(Plan, EditsAndReplacementsKeepTrackOfWhoChangedAStep) {
  Plan plan;
  const auto edited = *plan.propose(call("a"));
  const auto untouched = *plan.propose(call("b"));
  ASSERT_TRUE(plan.edit(edited, call("a", {{"x", 1}}), true).has_value());
  EXPECT_TRUE(plan.steps()[0].user_edited);
  EXPECT_TRUE(plan.steps()[0].check_flag);

  ASSERT_TRUE(plan.propose(call("a2"), edited).has_value());
  ASSERT_TRUE(plan.propose(call("b2"), untouched).has_value());
  EXPECT_TRUE(plan.steps()[0].user_edited);
  EXPECT_TRUE(plan.steps()[0].changed_by_assistant);
  // The flag belonged to the edited call, and the replacement brought a new one.
  EXPECT_FALSE(plan.steps()[0].check_flag);
  EXPECT_FALSE(plan.steps()[1].user_edited);
  EXPECT_FALSE(plan.steps()[1].changed_by_assistant);

  // A new user edit takes the step back, which clears the assistant's mark.
  ASSERT_TRUE(plan.edit(edited, call("a3"), false).has_value());
  EXPECT_FALSE(plan.steps()[0].changed_by_assistant);
}

// A writable float from 10 to 1,000,000, so 2000 is within range and a recheck can pass.
genicam::FeatureInfo exposure() {
  genicam::FeatureInfo f;
  f.name = "ExposureTime";
  f.kind = "Float";
  f.value = json::Value(1000);
  f.writable = true;
  f.min = 10;
  f.max = 1e6;
  return f;
}

TEST(Plan, RecheckKeepsTheNormalisedCallOnlyWhenItPasses) {
  SnapshotBuilder s;
  s.camera(camera_info("cam-1"));
  s.last().features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::vector{exposure()});
  const auto ctx = ContextBuilder().snapshot(s).build();
  auto settings = [](const char* feature, const char* value) {
    return call("set_camera_features",
                {{"camera", "cam-1"},
                 {"restart_stream", false},
                 {"values", json::Value::array({{{"feature", feature}, {"value", value}, {"expect", nullptr}}})}});
  };
  Plan plan;
  // The spaces and lower case make normalising visible: a passing recheck turns the name into
  // "ExposureTime".
  const auto good = *plan.propose(settings(" exposuretime ", "2000"));
  const auto bad = *plan.propose(settings(" exposuretime ", "not a number at all"));
  const auto revision = plan.revision();
  plan.recheck(ctx, std::string("client-1"));
  // A recheck may rewrite a step's arguments, yet it does not count as a change to the plan.
  EXPECT_EQ(plan.revision(), revision);
  ASSERT_TRUE(plan.steps()[0].checked);
  EXPECT_TRUE(plan.steps()[0].checked->passes()) << plan.steps()[0].checked->value().dump();
  EXPECT_EQ(plan.steps()[0].call.args["values"][0]["feature"], "ExposureTime");
  ASSERT_TRUE(plan.steps()[1].checked);
  EXPECT_FALSE(plan.steps()[1].checked->passes());
  // The failed step keeps the name exactly as it was proposed, spaces included.
  EXPECT_EQ(plan.steps()[1].call.args["values"][0]["feature"], " exposuretime ");

  // Any change to the call drops its check result.
  ASSERT_TRUE(plan.edit(good, plan.steps()[0].call, false).has_value());
  // The call passed in is the step's own, unchanged; replacing or editing drops the result without
  // comparing old and new.
  ASSERT_TRUE(plan.propose(plan.steps()[1].call, bad).has_value());
  EXPECT_FALSE(plan.steps()[0].checked);
  EXPECT_FALSE(plan.steps()[1].checked);
}

TEST(Plan, ValueIsRedactedAndCallsKeepStepOrder) {
  Plan plan;
  ASSERT_TRUE(plan.propose(call("connect_camera", {{"selector", "rtsp://cam"}, {"password", "x"}})).has_value());
  ASSERT_TRUE(plan.propose(call("capture_image")).has_value());
  const json::Value v = plan.value();
  EXPECT_EQ(v["revision"], 2);
  // Redaction happens in the value made for showing, so the stored call can still run with the
  // real argument.
  EXPECT_EQ(v["steps"][0]["call"]["args"]["password"], "<redacted>");
  // Null until a recheck has run, which differs from a check that failed.
  EXPECT_EQ(v["steps"][0]["checked"], nullptr);
  EXPECT_EQ(v["steps"][0]["step"], 1);
  EXPECT_FALSE(v["steps"][0].contains("check_flag"));
  EXPECT_EQ(plan.steps()[0].call.args["password"], "x") << "the plan itself keeps the value";
  EXPECT_EQ(plan.document().calls.size(), 2u);
  EXPECT_EQ(plan.document().calls[1].tool, "capture_image");
  // calls() pairs each call with its step id, here 2, while document() above lists calls alone.
  EXPECT_EQ(plan.calls()[1].first, 2u);
}

}  // namespace
}  // namespace rudivedava::assistant::agent
