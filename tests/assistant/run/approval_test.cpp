// Approvals of an assistant task: which calls need a person, grants for the
// run and what withdraws them, the second look at an approved call, and
// the approvers that ask a person or refuse.

#include "assistant/approval/approval.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "assistant/approval/approvers.hpp"
#include "assistant/approval/policy.hpp"
#include "fixtures/wait_for.hpp"

namespace rudivedava::assistant::approval {
namespace {

using namespace std::chrono_literals;
using tools::Risk;
using Kind = ApprovalDecision::Kind;

const session::SessionActor kPerson{"cli:42", "CLI 42", session::ActorKind::human};
const session::SessionActor kAgent{"assistant:1:0f3a9c2e", "Assistant", session::ActorKind::agent};

tools::exec::Checked checked(std::string tool, json::Value args, Risk risk, tools::StepId id = 1) {
  tools::exec::Checked c(id, tools::ToolCall{std::move(tool), std::move(args)});
  c.risk = risk;
  c.title = "Title";
  c.summary = "Summary";
  return c;
}

tools::exec::Checked on_camera(std::string camera, Risk risk = Risk::disruptive) {
  return checked("set_camera_features", {{"camera", std::move(camera)}}, risk);
}

TEST(ApprovalPolicy, WhoMustApproveDependsOnRiskModeAndGrants) {
  const struct {
    Risk risk;
    bool supervised;
    bool autonomous;
  } cases[] = {
      {Risk::observe, false, false},   {Risk::reversible, true, false}, {Risk::bounded, true, false},
      {Risk::disruptive, true, true},  {Risk::human_only, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApprovalPolicy(false).requires_approval(on_camera("sim:0", c.risk)), c.supervised) << tools::risk_word(c.risk);
    EXPECT_EQ(ApprovalPolicy(true).requires_approval(on_camera("sim:0", c.risk)), c.autonomous) << tools::risk_word(c.risk);
  }
}

TEST(ApprovalPolicy, GrantsCoverTheSameBindingUntilWithdrawn) {
  ApprovalPolicy policy(false);
  auto outcome = policy.record(on_camera("sim:0"), ApprovalDecision::approved(kPerson, true));
  EXPECT_EQ(outcome, ApprovalDecision::approved(kPerson, true));
  EXPECT_FALSE(policy.requires_approval(on_camera("sim:0")));
  EXPECT_EQ(policy.granted(on_camera("sim:0")), kPerson);
  EXPECT_TRUE(policy.requires_approval(on_camera("sim:1")));
  EXPECT_TRUE(policy.requires_approval(on_camera("sim:0", Risk::bounded)));
  policy.invalidate_camera("sim:1");
  EXPECT_FALSE(policy.requires_approval(on_camera("sim:0")));
  policy.invalidate_camera("sim:0");
  EXPECT_TRUE(policy.requires_approval(on_camera("sim:0")));

  // human_only is approved one call at a time.
  auto human_only = on_camera("sim:0", Risk::human_only);
  EXPECT_EQ(policy.record(human_only, ApprovalDecision::approved(kPerson, true)), ApprovalDecision::approved(kPerson, false));
  EXPECT_TRUE(policy.requires_approval(human_only));
  EXPECT_EQ(policy.grant_count(), 0u);

  // A grant naming resources A and B covers only that set, and goes with A.
  auto both = checked("annotate_dataset", json::Value::object(), Risk::bounded);
  both.resources = {"dataset:a", "dataset:b"};
  auto only_a = both;
  only_a.resources = {"dataset:a"};
  policy.record(both, ApprovalDecision::approved(kPerson, true));
  EXPECT_FALSE(policy.requires_approval(both));
  EXPECT_TRUE(policy.requires_approval(only_a));
  policy.invalidate_data_resource("dataset:a");
  EXPECT_TRUE(policy.requires_approval(both));
  EXPECT_EQ(policy.declines(), 0u);
}

TEST(ApprovalPolicy, OnlyAValidPersonApprovesAndUnansweredRequestsCountAsDeclines) {
  ApprovalPolicy policy(true);
  const auto call = on_camera("sim:0");
  const session::SessionActor invalid{"bad id!", "x", session::ActorKind::human};
  const struct {
    ApprovalDecision answer;
    ApprovalDecision outcome;
    std::uint32_t declines;
  } cases[] = {
      {ApprovalDecision::approved(kAgent, true), ApprovalDecision::denied(kAgent, kPersonMustApprove), 1},
      {ApprovalDecision::approved(invalid, false), ApprovalDecision::denied(invalid, kPersonMustApprove), 2},
      {ApprovalDecision::denied(kPerson, "too dark"), ApprovalDecision::denied(kPerson, "too dark"), 3},
      {ApprovalDecision::timeout(), ApprovalDecision::timeout(), 4},
      {ApprovalDecision::cancelled(), ApprovalDecision::cancelled(), 4},
      {ApprovalDecision::approved(kPerson, false), ApprovalDecision::approved(kPerson, false), 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(policy.record(call, c.answer), c.outcome) << c.answer.word();
    EXPECT_EQ(policy.declines(), c.declines) << c.answer.word();
  }
  EXPECT_EQ(policy.grant_count(), 0u);  // the agent's "for the run" stored nothing
}

TEST(ApprovalDecision, JsonIsTaggedByDecision) {
  EXPECT_EQ(json::dump(ApprovalDecision::approved(kPerson, true).to_json()),
            R"({"by":{"id":"cli:42","kind":"human","name":"CLI 42"},"decision":"approved","scope":"run"})");
  EXPECT_EQ(json::dump(ApprovalDecision::denied(kPerson).to_json()),
            R"({"by":{"id":"cli:42","kind":"human","name":"CLI 42"},"decision":"denied","note":null})");
  EXPECT_EQ(json::dump(ApprovalDecision::timeout().to_json()), R"({"decision":"timeout"})");
  EXPECT_EQ(json::dump(ApprovalDecision::cancelled().to_json()), R"({"decision":"cancelled"})");
}

TEST(ApprovalRequest, IsRedactedForAPersonAndCarriesTheCall) {
  auto call = checked("start_stream", {{"camera", "rtsp://u:secret@cam/x"}, {"url", "rtmp://h/live"}}, Risk::human_only, 7);
  call.summary = "Stream to rtsp://u:secret@cam/x";
  call.facts = {{"Target", "rtsp://u:secret@cam/x"}};
  call.reasons = {"Leaves this computer"};
  const auto r = ApprovalRequest::make(3, "run-1", call, 90'000);
  EXPECT_EQ(r.request_id, 3u);
  EXPECT_EQ(r.call_id, 7u);
  EXPECT_EQ(r.tool, "start_stream");
  EXPECT_EQ(r.summary.find("secret"), std::string::npos);
  EXPECT_EQ(r.facts.at(0).second.find("secret"), std::string::npos);
  EXPECT_EQ(r.camera->find("secret"), std::string::npos);
  EXPECT_EQ(r.expires_at_ms, 90'000u);
  EXPECT_FALSE(r.remember_allowed);
  EXPECT_FALSE(r.needs_typed_value);
  EXPECT_EQ(ApprovalRequest::make(1, "run-1", checked("x", 5, Risk::bounded), 0).camera, std::nullopt);
}

TEST(ApprovalBinding, EgressDistinguishesWhereDataGoes) {
  auto stream = [](std::string url) {
    auto c = checked("start_stream", {{"camera", "sim:0"}, {"url", std::move(url)}}, Risk::disruptive);
    c.leaves_computer = true;
    return c;
  };
  EXPECT_NE(binding(stream("rtmp://a/live")).egress, binding(stream("rtmp://b/live")).egress);
  EXPECT_EQ(binding(stream("rtmp://a/live")), binding(stream("rtmp://a/live")));
  auto to_nas = stream("rtmp://a/live");
  to_nas.destination = tools::context::DestinationInfo{};
  to_nas.destination->name = "nas";
  EXPECT_NE(binding(to_nas).egress, binding(stream("rtmp://a/live")).egress);

  auto local = stream("rtmp://a/live");
  local.leaves_computer = false;
  EXPECT_EQ(binding(local).egress, std::nullopt);
  ApprovalPolicy policy(false);
  policy.record(local, ApprovalDecision::approved(kPerson, true));
  EXPECT_TRUE(policy.requires_approval(stream("rtmp://a/live")));
}

TEST(RecheckApproved, RefusesAnyChangeButFactsThatMoveByThemselves) {
  auto capture = checked("capture_photos", {{"camera", "sim:0"}, {"file_name", "shot-{datetime}"}}, Risk::bounded);
  capture.facts = {{"File", "shot-20261228-0600.jpg"}, {"Storage", "12 GB free · 3 files"}};
  auto later = capture;
  later.facts = {{"File", "shot-20261228-0601.jpg"}, {"Storage", "12 GB free · 4 files"}};
  auto warned = capture;
  warned.issues.push_back({tools::IssueCode::usage, tools::Severity::warning, std::nullopt, "Slow."});
  auto failing = capture;
  failing.issues.push_back({tools::IssueCode::usage, tools::Severity::error, std::nullopt, "No."});
  auto other_id = capture;
  other_id.id = 2;
  auto schedule = checked("schedule_captures", {{"camera", "sim:0"}, {"start_at", "2026-12-28T07:00:00Z"}}, Risk::bounded);
  auto moved = schedule;
  moved.call.args["start_at"] = "2026-12-28T07:00:01Z";
  auto riskier = capture;
  riskier.risk = Risk::disruptive;
  auto renamed = capture;
  renamed.summary = "Other";
  auto reasons = capture;
  reasons.reasons = {"New reason"};
  auto folder = capture;
  folder.folder = "/elsewhere";
  auto fixed_name = checked("capture_photos", {{"camera", "sim:0"}, {"file_name", "shot"}}, Risk::bounded);
  fixed_name.facts = capture.facts;
  auto fixed_later = fixed_name;
  fixed_later.facts = later.facts;

  const struct {
    const char* name;
    const tools::exec::Checked& approved;
    const tools::exec::Checked& current;
    bool refused;
  } cases[] = {
      {"unchanged", capture, capture, false},
      {"file and storage detail move by themselves", capture, later, false},
      {"a fixed file name does not", fixed_name, fixed_later, true},
      {"a warning appears", capture, warned, true},
      {"an error appears", failing, failing, true},
      {"another id", capture, other_id, true},
      {"start moved by a second", schedule, moved, true},
      {"risk", capture, riskier, true},
      {"summary", capture, renamed, true},
      {"reasons", capture, reasons, true},
      {"output folder", capture, folder, true},
  };
  for (const auto& c : cases) EXPECT_EQ(recheck_approved(c.approved, c.current), c.refused) << c.name;
}

ApprovalRequest request(std::uint64_t id) {
  ApprovalRequest r;
  r.run_id = "run-1";
  r.request_id = id;
  r.tool = "set_camera_features";
  return r;
}

std::shared_ptr<std::atomic<bool>> flag(bool on = false) { return std::make_shared<std::atomic<bool>>(on); }

TEST(ChannelApprover, DeliversAPersonsAnswerWhileTheRequestWaits) {
  auto [approver, inbox] = ChannelApprover::make();
  std::atomic<bool> responded = false;
  std::jthread sheet([&, approver = approver] {
    for (int i = 0; i < 400 && !responded; ++i)
      if (auto r = inbox.receive(25ms)) responded = approver->respond(r->run_id, r->request_id, ApprovalDecision::approved(kPerson, true));
  });
  EXPECT_EQ(approver->request(request(1), flag(), 10s), ApprovalDecision::approved(kPerson, true));
  sheet.join();
  EXPECT_TRUE(responded);
  EXPECT_FALSE(approver->respond("run-1", 1, ApprovalDecision::denied(kPerson)));  // nothing waits any more
}

TEST(ChannelApprover, EndsAsTimeoutOrCancelledWithoutAUsableAnswer) {
  {  // A zero timeout still shows the request, and leaves nothing pending.
    auto [approver, inbox] = ChannelApprover::make();
    EXPECT_EQ(approver->request(request(1), flag(), 0ms).kind, Kind::timeout);
    EXPECT_TRUE(inbox.receive(0ms));
    EXPECT_FALSE(approver->respond("run-1", 1, ApprovalDecision::approved(kPerson, false)));
  }
  {  // A stop before asking: the sheet never sees it.
    auto [approver, inbox] = ChannelApprover::make();
    EXPECT_EQ(approver->request(request(1), flag(true), 10s).kind, Kind::cancelled);
    EXPECT_FALSE(inbox.receive(0ms));
  }
  {  // A stop while waiting is seen within a slice.
    auto [approver, inbox] = ChannelApprover::make();
    auto stop = flag();
    std::jthread stopper([&] {
      if (inbox.receive(5s)) *stop = true;
    });
    EXPECT_EQ(approver->request(request(1), stop, 60s).kind, Kind::cancelled);
  }
  {  // The sheet is gone.
    auto made = ChannelApprover::make();
    auto approver = made.first;
    { auto gone = std::move(made.second); }
    EXPECT_EQ(approver->request(request(1), flag(), 10s).kind, Kind::timeout);
  }
  {  // A second wait under the same pair ends at once; the first keeps waiting.
    auto [approver, inbox] = ChannelApprover::make();
    std::optional<ApprovalDecision> first;
    std::jthread waiting([&, approver = approver] { first = approver->request(request(5), flag(), 10s); });
    ASSERT_TRUE(inbox.receive(5s));
    EXPECT_EQ(approver->request(request(5), flag(), 10s).kind, Kind::timeout);
    EXPECT_FALSE(inbox.receive(0ms));
    EXPECT_TRUE(rdv_fixtures::wait_for([&] { return approver->respond("run-1", 5, ApprovalDecision::denied(kPerson)); }));
    waiting.join();
    EXPECT_EQ(first, ApprovalDecision::denied(kPerson));
  }
}

TEST(ChannelApprover, ALookWithoutWaitingFindsARequestAlreadyQueuedByTheTask) {
  // The monotonic clock is first read right after the request is queued.
  std::atomic<std::uint64_t> asking = 0, queued = 0;
  auto [approver, inbox] = ChannelApprover::make([&] {
    queued = asking.load();
    return std::chrono::steady_clock::now();
  });
  std::jthread task([&, approver = approver] {
    for (std::uint64_t id = 1; id <= 3; ++id) {
      asking = id;
      (void)approver->request(request(id), flag(), 10s);
    }
  });
  for (std::uint64_t id = 1; id <= 3; ++id) {
    ASSERT_TRUE(rdv_fixtures::wait_for([&] { return queued.load() == id; }));
    const auto r = inbox.receive(0ms);  // the first look after it was queued
    ASSERT_TRUE(r);
    EXPECT_EQ(r->request_id, id);
    EXPECT_FALSE(inbox.receive(0ms));  // taken, nothing behind it
    EXPECT_TRUE(approver->respond("run-1", id, ApprovalDecision::denied(kPerson)));
  }
}

TEST(ChannelApprover, AnAnswerLookedAtAfterTheDeadlineIsATimeout) {
  // The monotonic clock reads the start, then lies past the deadline.
  auto t0 = std::chrono::steady_clock::now();
  std::atomic<int> reads = 0;
  auto [approver, inbox] = ChannelApprover::make([&] { return reads++ < 2 ? t0 : t0 + 11s; });
  std::atomic<bool> delivered = false;
  std::jthread sheet([&, approver = approver] {
    if (auto r = inbox.receive(5s)) delivered = approver->respond(r->run_id, r->request_id, ApprovalDecision::approved(kPerson, false));
  });
  EXPECT_EQ(approver->request(request(1), flag(), 10s).kind, Kind::timeout);
  sheet.join();
  EXPECT_FALSE(approver->respond("run-1", 1, ApprovalDecision::approved(kPerson, false)));
}

TEST(DenyApprover, RefusesAtOnceInItsActorsName) {
  DenyApprover deny(kPerson);
  EXPECT_EQ(deny.request(request(1), flag(), 24h), ApprovalDecision::denied(kPerson));
  EXPECT_EQ(deny.request(request(1), flag(true), 24h).kind, Kind::cancelled);
}

}  // namespace
}  // namespace rudivedava::assistant::approval
