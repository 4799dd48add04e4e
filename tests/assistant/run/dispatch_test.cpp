// One call of a task's model through dispatch: the scope, checking, the
// approvals and their answers, the second look before a step runs, the
// limits charged before it runs, and a step that runs and is booked.

#include "assistant/run/dispatch.hpp"

#include <gtest/gtest.h>

#include "fixtures/planned.hpp"
#include "json/codecs.hpp"
#include "session_protocol/replies.hpp"
#include "task_harness.hpp"

namespace rudivedava::assistant::run {
namespace {

using namespace task_testing;
using approval::ApprovalRequest;
using Kind = ApprovalDecision::Kind;

json::Value set_exposure(std::string value, std::string camera = "sim:0") {
  return {{"camera", std::move(camera)},
          {"values", json::Value::array({{{"feature", "ExposureTime"}, {"value", std::move(value)}, {"expect", nullptr}}})},
          {"restart_stream", false}};
}

json::Value photos(std::uint64_t count) {
  return {{"camera", "sim:0"}, {"count", count}, {"format", nullptr}, {"file_name", nullptr}, {"destination", nullptr},
          {"tags", nullptr}};
}

// A "set_many" of the exposure: the session shows the value it wrote and
// answers with it read back.
void wrote_exposure(rdv_fixtures::ScriptedHost::Script& script, json::Value exposure) {
  script.snapshot = snapshot(exposure);
  script.replies["set_many"].push_back(
      json::value_of(session::SetManyReply{.values = {session::FeatureReading{"ExposureTime", std::move(exposure)}}}));
}

struct Dispatch : Harness {
  explicit Dispatch(limits::Limits limits = {}) : Harness(limits) {
    host->after([](const std::string& op, rdv_fixtures::ScriptedHost::Script& script) {
      if (op == "set_many") wrote_exposure(script, 2000);
    });
    clock->on_wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  }
  rdv_fixtures::FakeSources sources;
  tools::exec::Executor executor{host, std::make_shared<tools::exec::NoSecrets>(), sources};
  std::shared_ptr<Responder> responder = std::make_shared<Responder>();

  Result<CallOutcome> call(std::string name, json::Value args, std::string id = "c1") {
    return dispatch_call(*rt, {std::move(id), std::move(name), std::move(args)}, executor, responder);
  }
  int sent(std::string_view op) const {
    int n = 0;
    for (const auto& s : host->sent()) n += s.op == op;
    return n;
  }
  std::vector<json::Value> of_kind(std::string_view kind) const {
    std::vector<json::Value> out;
    for (const auto& r : records())
      if (r["kind"] == kind) out.push_back(r);
    return out;
  }
};

TEST(Dispatch, ScopeAndCheckRefusalsComeBackToTheModel) {
  Dispatch h;
  auto outside = h.call("get_camera_features", {{"camera", "sim:9"}, {"features", nullptr}});
  ASSERT_TRUE(outside) << outside.error().text();
  EXPECT_TRUE(outside->result.error);
  EXPECT_EQ(h.rt->next_call_index, 0u) << "a scope refusal takes no call index";

  auto unknown = h.call("take_over_the_world", json::Value::object(), "c2");
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->result.error);
  EXPECT_EQ(unknown->result.content["issues"][0]["field"], "tool") << unknown->result.content.dump();

  // Arguments that do not match the tool's schema name the field.
  auto wrong = h.call("set_camera_features", {{"camera", "sim:0"}, {"values", "abc"}, {"restart_stream", false}}, "c3");
  ASSERT_TRUE(wrong);
  EXPECT_TRUE(wrong->result.error);
  EXPECT_NE(json::dump(wrong->result.content["issues"]).find("values"), std::string::npos) << wrong->result.content.dump();
  EXPECT_EQ(h.rt->next_call_index, 2u);
  EXPECT_EQ(h.sent("set_many"), 0);

  const auto tools = h.of_kind("tool");
  ASSERT_EQ(tools.size(), 3u);
  for (const auto& r : tools) EXPECT_EQ(r["outcome"], "refused");
  EXPECT_FALSE(tools[0].contains("risk"));
  EXPECT_TRUE(tools[1].contains("issues"));
}

TEST(Dispatch, ApprovalAnswersDecideWhetherTheCallRuns) {
  const session::SessionActor agent{"assistant:9:00000000", "Other", session::ActorKind::agent};
  struct Case {
    const char* name;
    std::function<std::optional<ApprovalDecision>(Dispatch&)> answer;
    std::string decision;        // of the "approval" record
    json::Value content;         // the result's, when not run; null when it ran
    std::string user_decision;
  };
  const std::vector<Case> cases = {
      {"approved once", [](Dispatch&) { return ApprovalDecision::approved(kPerson, false); }, "approved", nullptr,
       "set_camera_features: approved"},
      {"denied", [](Dispatch&) { return ApprovalDecision::denied(kPerson); }, "denied",
       {{"status", "denied"}, {"note", nullptr}, {"error", kDoNotRetry}}, "set_camera_features: denied"},
      {"answered by an agent", [&](Dispatch&) { return ApprovalDecision::approved(agent, true); }, "denied",
       {{"status", "denied"}, {"note", approval::kPersonMustApprove}, {"error", kDoNotRetry}}, "set_camera_features: denied"},
      {"timed out", [](Dispatch&) { return std::nullopt; }, "timeout", {{"status", "no_answer"}, {"error", kDoNotRetry}},
       "set_camera_features: unanswered"},
      {"cancelled by a pause",
       [](Dispatch& h) {
         h.rt->shared().pause = true;
         return std::nullopt;
       },
       "cancelled", {{"error", kInterrupted}}, "set_camera_features: cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    limits::Limits limits;
    // Only the unanswered case waits the time-out out; the others get room
    // for a loaded machine, where an answer can take seconds to arrive.
    limits.approval_timeout_ms = c.decision == "timeout" ? 2'000 : 60'000;
    Dispatch h(limits);
    h.responder->answer = [&](const ApprovalRequest&) { return c.answer(h); };
    auto out = h.call("set_camera_features", set_exposure("2000"));
    ASSERT_TRUE(out) << out.error().text();
    const auto approvals = h.of_kind("approval");
    ASSERT_EQ(approvals.size(), 1u);
    EXPECT_EQ(approvals[0]["decision"], c.decision);
    EXPECT_EQ(approvals[0]["tool"], "set_camera_features");
    EXPECT_EQ(approvals[0]["request_id"], 1);
    EXPECT_EQ(h.rt->user_decisions, std::vector<std::string>{c.user_decision});
    if (c.content.is_null()) {
      EXPECT_FALSE(out->result.error) << out->result.content.dump();
      EXPECT_EQ(h.sent("set_many"), 1);
      EXPECT_EQ(approvals[0]["scope"], "once");
      EXPECT_EQ(approvals[0]["by"], json::Value({{"id", kPerson.id}, {"name", kPerson.name}}));
      ASSERT_EQ(h.rt->books.setting_changes.size(), 1u);
      EXPECT_EQ(h.rt->books.setting_changes[0].after, "2000");
      EXPECT_TRUE(h.of_kind("human_change").empty()) << "the task's own change is not a person's";
    } else {
      EXPECT_TRUE(out->result.error);
      EXPECT_EQ(out->result.content, c.content);
      EXPECT_EQ(h.sent("set_many"), 0);
      EXPECT_TRUE(h.of_kind("tool").empty()) << "an unapproved call leaves only its approval record";
    }
  }
}

TEST(Dispatch, AnApprovalForTheRunCoversTheSameCallAgain) {
  Dispatch h;
  h.responder->answer = [](const ApprovalRequest&) { return ApprovalDecision::approved(kPerson, true); };
  ASSERT_TRUE(h.call("set_camera_features", set_exposure("2000")));
  h.host->after([](const std::string& op, rdv_fixtures::ScriptedHost::Script& script) {
    if (op == "set_many") wrote_exposure(script, 3000);
  });
  auto again = h.call("set_camera_features", set_exposure("3000"), "c2");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_FALSE(again->result.error) << again->result.content.dump();
  std::lock_guard lock(h.responder->mutex);
  EXPECT_EQ(h.responder->seen.size(), 1u);
  ASSERT_EQ(h.rt->books.setting_changes.size(), 1u);
  EXPECT_EQ(h.rt->books.setting_changes[0].before, "1000");
  EXPECT_EQ(h.rt->books.setting_changes[0].after, "3000");
}

TEST(Dispatch, ACallThatChangedWhileBeingReviewedDoesNotRun) {
  Dispatch h;
  h.rt->human_change_policy = HumanChangePolicy::inform;
  // A person sets the value while the approval is open.
  h.responder->answer = [&](const ApprovalRequest&) {
    h.host->set_snapshot(snapshot(1500));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ApprovalDecision::approved(kPerson, false);
  };
  auto out = h.call("set_camera_features", set_exposure("2000"));
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_TRUE(out->result.error);
  EXPECT_EQ(out->result.content["error"], kChangedInReview);
  EXPECT_EQ(h.sent("set_many"), 0);
  EXPECT_FALSE(h.of_kind("human_change").empty());
}

TEST(Dispatch, APauseAfterApprovalAnswersTheCallWithoutRunningIt) {
  Dispatch h;
  h.responder->answer = [](const ApprovalRequest&) { return ApprovalDecision::approved(kPerson, false); };
  // The person pauses once the answer is recorded, and resumes at once.
  bool resumed = false;
  h.clock->on_wait = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!h.rt->shared().pause) return;
    resumed = true;
    h.rt->shared().pause = false;
  };
  h.context->on_gather = [&] {
    if (!h.rt->user_decisions.empty() && !resumed) h.rt->shared().pause = true;
  };
  auto out = h.call("set_camera_features", set_exposure("2000"));
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_TRUE(out->result.error);
  EXPECT_EQ(out->result.content["error"], kPausedPending);
  EXPECT_EQ(h.sent("set_many"), 0);
}

TEST(Dispatch, LimitsAreChargedBeforeAStepRuns) {
  limits::Limits limits;
  limits.max_captures = 1;
  Dispatch h(limits);
  h.rt->approvals = approval::ApprovalPolicy(true);
  auto out = h.call("capture_photos", photos(2));
  ASSERT_FALSE(out) << out->result.content.dump();
  const auto* reached = out.error().record<limits::LimitReached>();
  ASSERT_NE(reached, nullptr) << out.error().text();
  EXPECT_EQ(reached->limit, "captures");
  EXPECT_EQ(h.sent("capture"), 0);
  EXPECT_TRUE(h.of_kind("tool").empty());
}

TEST(Dispatch, AFailedStepIsLoggedForOutputAndAnsweredForTheModel) {
  Dispatch h;
  h.rt->approvals = approval::ApprovalPolicy(true);
  h.host->fail("set_many", Error("the camera refused the value"));
  auto out = h.call("set_camera_features", set_exposure("2000"));
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_TRUE(out->result.error);
  EXPECT_NE(json::dump(out->result.content).find("the camera refused the value"), std::string::npos);
  const auto tools = h.of_kind("tool");
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(tools[0]["outcome"], "error");
  EXPECT_EQ(tools[0]["risk"], "reversible");
}

TEST(Dispatch, ExtraAppliedChangesBeyondThePredictionCountAgainstTheLimit) {
  tools::exec::Checked set(1, tools::ToolCall{"set_camera_features", set_exposure("2")});
  set.commands.push_back(tools::exec::Op{tools::exec::Op::CameraCommand{
      {tools::exec::CameraTarget::connected, "sim:0"},
      rdv_fixtures::planned(session::SessionCommand(session::Set{"ExposureTime", "2"}))}});
  EXPECT_EQ(extra_setting_changes(set, {json::Value{{"applied", 4}}, json::Value{{"applied", 1}}}), 4u);
  EXPECT_EQ(extra_setting_changes(set, {json::Value{{"applied", 1}}}), 0u);
  tools::exec::Checked capture(2, tools::ToolCall{"capture_photos", photos(1)});
  EXPECT_EQ(extra_setting_changes(capture, {json::Value{{"applied", 9}}}), 0u);
}

}  // namespace
}  // namespace rudivedava::assistant::run
