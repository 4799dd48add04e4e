// The Quick Command record: its inputs and the idle guard, revisions that
// refuse a run of a plan that changed after it was shown, Stop putting the
// plan back, requests and their guards, the bounded transcript, and the
// workers' events (usage, replies, stale turns, runs that end early or
// vanish) applied between inputs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixtures/temp_dir.hpp"
#include "fixtures/tool_context.hpp"
#include "gui/features/assistant/quick/quick.hpp"
#include "gui/features/assistant/quick/calls.hpp"
#include "runtime/threads.hpp"
#include "tools/catalogue.hpp"

namespace rudivedava::gui::features::assistant::quick {
namespace {

using namespace std::chrono_literals;
namespace te = runner::turn_event;
namespace ae = runner::apply_event;
using rudivedava::assistant::agent::PlanTurnOutcome;

const Instant t0{std::chrono::seconds(1000)};

// A turn's result with its plan and final reply.
std::unique_ptr<PlanTurnOutcome> outcome_of(Plan plan, std::string answer = "") {
  return std::make_unique<PlanTurnOutcome>(PlanTurnOutcome{
      {}, std::move(answer), std::move(plan),
      rudivedava::assistant::conversation::Conversation(rudivedava::assistant::provider::ProviderId::at(0), "m", "s", {}),
      {}, {}, std::nullopt, false});
}

using rdv_quick_tests::args;

tools::ToolCall photos(const char* camera = "sim:0") { return {"capture_photos", args("capture_photos", {{"camera", camera}})}; }
tools::ToolCall stream() {
  return {"stream_to_url", args("stream_to_url", {{"camera", "sim:0"}, {"url", "rtsp://example.com/live"}})};
}

tools::context::Context session_context() {
  return rdv_fixtures::ContextBuilder().snapshot(rdv_fixtures::SnapshotBuilder().camera("sim:0")).build();
}

// Services whose jobs run at once on the caller's thread, recording what
// they were asked; or that cannot start a thread at all.
struct Fake final : runner::Services {
  bool can_start = true;
  mutable std::optional<rudivedava::assistant::agent::PlanRequest> asked;
  mutable std::shared_ptr<tools::exec::SecretSource> secrets;
  std::optional<std::string> actor_id() const override { return "assistant:desktop:1"; }
  Result<tools::context::Context> gather() const override { return session_context(); }
  Result<PlanTurnOutcome> turn(rudivedava::assistant::settings::Settings, rudivedava::assistant::agent::PlanRequest request,
                               runner::SecretSource s, const rudivedava::assistant::agent::ProgressSink&,
                               const runner::StopFlag&) const override {
    asked = std::move(request);
    secrets = std::move(s);
    return unexpected(Error("the provider is unreachable"));
  }
  runner::ApplyOutcome apply(std::vector<tools::check::PlanStep>, std::vector<tools::exec::Checked>, runner::SecretSource s,
                             const runner::StepProgressSink&, const runner::StopFlag&) const override {
    secrets = std::move(s);
    return runner::Completed{json::Value{{"completed", json::Value::array()}}};
  }
  runner::ExportResult export_plan(const std::filesystem::path& path, const tools::plan::PlanDocument&) const override {
    return runner::Exported{path};
  }
  bool start(std::string, std::function<void(std::stop_token)> body) const override {
    if (!can_start) return false;
    body(std::stop_token());
    return true;
  }
};

struct Sheet {
  QuickCommand q;
  std::shared_ptr<Fake> fake = std::make_shared<Fake>();
  Sheet() {
    q.services = fake;
    q.settings.provider = rudivedava::assistant::provider::ProviderId::at(0);
  }
  Outcome operator()(Input in, Instant now = t0) { return q.update(std::move(in), now); }
  // A plan of checked steps against a session with sim:0.
  void with_plan(std::initializer_list<tools::ToolCall> calls) {
    for (const auto& c : calls) (void)q.plan.propose(c);
    q.context = session_context();
    q.check_plan();
  }
  // A request in flight whose events the test sends.
  runner::Channel<runner::TurnEvent>::Sender pending(std::string request = "Take a photo") {
    auto [tx, rx] = runner::Channel<runner::TurnEvent>::make();
    q.generation++;
    q.turn.emplace(PendingTurn{q.usage, std::move(rx), std::move(request), q.plan,
                               std::make_shared<rudivedava::assistant::agent::Stop>(false), q.generation, false});
    return std::move(tx);
  }
  // A run of the plan's steps whose events the test sends.
  runner::Channel<runner::ApplyEvent>::Sender running() {
    auto [tx, rx] = runner::Channel<runner::ApplyEvent>::make();
    q.run.emplace(ApplyJob{std::move(rx), q.plan.calls(), std::make_shared<rudivedava::assistant::agent::Stop>(false)});
    return std::move(tx);
  }
};

template <class T>
const T* last(const QuickCommand& q) {
  return q.transcript.empty() ? nullptr : std::get_if<T>(&q.transcript.back());
}

TEST(QuickInputs, WorkAndEditsWaitForAnIdleSheetWhileOpeningAndCopyingDoNot) {
  Sheet s;
  s.with_plan({photos()});
  s.q.screenshot_asking = true;
  s(input::PromptChanged{"later"});
  s(input::EditField{1, "count", "3"});
  s(input::RemoveStep{1});
  EXPECT_EQ(s.q.prompt, "");
  EXPECT_EQ(s.q.plan.steps().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<outcome::FocusPrompt>(s(input::Open{true})));
  s(input::ShowDetails{1, true});
  EXPECT_TRUE(s.q.details_open.contains(1));
  const auto copied = s(input::Copy{"rtsp://me:hunter2@example.com/x"});
  EXPECT_EQ(std::get<outcome::Copy>(copied).text.find("hunter2"), std::string::npos);
  EXPECT_TRUE(std::holds_alternative<outcome::NewDestination>(s(input::NewDestination{})));
  EXPECT_FALSE(s.q.open);
}

// The window copies a box out of the message it routes: the copy holds its
// own typed secret, so wiping one leaves the other, and a box made from one
// input holds that input.
TEST(QuickInputs, ACopiedBoxHoldsItsOwnSecret) {
  InputBox original(input::SetSecret{3, "token", sys::SecretBuffer("s3cret")});
  InputBox copy = original;
  std::get<input::SetSecret>(original.input).secret.truncate(0);
  const auto& kept = std::get<input::SetSecret>(copy.input);
  EXPECT_EQ(kept.step, 3u);
  EXPECT_EQ(kept.key, "token");
  EXPECT_EQ(kept.secret.view(), "s3cret");
  InputBox moved = std::move(copy);
  EXPECT_EQ(std::get<input::SetSecret>(moved.input).secret.view(), "s3cret");
  EXPECT_TRUE(std::holds_alternative<input::Open>(quick_input(input::Open{true}).input->input));
}

TEST(QuickInputs, RevisionsFollowWhatThePersonReviewed) {
  Sheet s;
  (void)s.q.plan.propose(photos());
  const auto proposed = s.q.plan.revision();
  s.q.context = session_context();
  s.q.check_plan();
  EXPECT_EQ(s.q.plan.revision(), proposed) << "the first check of a fresh plan is no change";
  s(input::EditField{1, "count", "3"});
  EXPECT_GT(s.q.plan.revision(), proposed);

  // A permission change always invalidates the reviewed plan, once.
  const auto before = s.q.plan.revision();
  const auto generation = s.q.generation;
  s(input::ReadRows{false});
  EXPECT_EQ(s.q.plan.revision(), before);
  EXPECT_EQ(s.q.generation, generation);
  s(input::ReadRows{true});
  EXPECT_EQ(s.q.plan.revision(), before + 1);
  EXPECT_EQ(s.q.generation, generation + 1);

  // Run with the revision that was on screen before the change.
  s(input::RunPlan{before});
  EXPECT_EQ(s.q.error, std::string(kPlanChanged));
  EXPECT_EQ(s.q.status, kPlanChanged);
  EXPECT_FALSE(s.q.run);
}

TEST(QuickInputs, ARunNamesTheFirstStepThatBlocksIt) {
  Sheet s;
  s(input::RunPlan{0});
  EXPECT_EQ(s.q.error, std::nullopt) << "an empty plan runs nothing and says nothing";

  (void)s.q.plan.propose(photos());
  (void)s.q.plan.propose(photos());
  s(input::RunPlan{s.q.plan.revision()});
  EXPECT_EQ(s.q.error, "Step 1 needs attention: wait for the session details.");

  s.with_plan({});
  s(input::EditField{2, "count", "0"});
  s(input::RunPlan{s.q.plan.revision()});
  EXPECT_EQ(s.q.error, "Step 2 needs attention: Enter a whole number from 1 to 1000.");
  s(input::EditField{2, "count", "2"});
  s(input::RunPlan{s.q.plan.revision()});
  EXPECT_TRUE(s.q.run);
  EXPECT_EQ(s.q.status, "Checking the reviewed plan…");
}

TEST(QuickInputs, StopPutsThePlanBackAboveBothRevisions) {
  Sheet s;
  s.with_plan({photos()});
  auto tx = s.pending();
  const auto saved = s.q.plan.revision();
  (void)s.q.plan.propose(photos());
  (void)s.q.plan.propose(photos());
  const auto later = s.q.plan.revision();
  const auto generation = s.q.generation;
  s.q.retry_request = "old";
  s(input::Stop{});
  EXPECT_EQ(s.q.plan.steps().size(), 1u);
  EXPECT_EQ(s.q.plan.revision(), std::max(saved, later) + 1);
  EXPECT_EQ(s.q.plan.next_id(), 4u) << "no id the turn gave is given again";
  EXPECT_EQ(s.q.generation, generation + 1);
  EXPECT_TRUE(s.q.turn->stop->load());
  EXPECT_EQ(s.q.status, "Stopping…");
  EXPECT_FALSE(s.q.retry_request);
  s(input::Stop{});
  EXPECT_EQ(s.q.generation, generation + 1) << "a second Stop does nothing more";

  // The worker's end keeps the restored steps and moves the counters on.
  Plan reported = s.q.plan;
  reported.set_counters_for_test(later + 10, 9);
  auto outcome = outcome_of(reported);
  const auto present = s.q.plan.revision();
  tx.send(te::Finished{std::move(outcome)});
  s.q.handle_event(t0);
  EXPECT_FALSE(s.q.turn);
  EXPECT_EQ(s.q.plan.steps().size(), 1u);
  EXPECT_GT(s.q.plan.revision(), std::max(present, later + 10));
  EXPECT_EQ(s.q.status, "Stopped");
  EXPECT_EQ(s.q.notice, (QuickNotice{"Assistant stopped. The plan was restored.", std::nullopt, NoticeTone::info}));
}

TEST(QuickInputs, SecretsAreTypedOnlyIntoSecretFieldsAndForgottenOnClose) {
  Sheet s;
  s.with_plan({stream()});
  const auto revision = s.q.plan.revision();
  s(input::SetSecret{1, "url", sys::SecretBuffer("pw")});
  EXPECT_TRUE(s.q.drafts.secrets.empty());
  EXPECT_EQ(s.q.plan.revision(), revision);

  s(input::SetSecret{1, "password", sys::SecretBuffer(std::string(4096, 'a'))});
  EXPECT_TRUE(secret_typed(s.q.drafts, 1, "password"));
  EXPECT_GT(s.q.plan.revision(), revision);
  s(input::SetSecret{1, "password", sys::SecretBuffer(std::string(4097, 'b'))});
  EXPECT_EQ(s.q.drafts.errors.at({1, "password"}), "Enter a secret of at most 4,096 bytes.");
  EXPECT_EQ(s.q.drafts.snapshot()->secret(1, "password"), std::nullopt) << "the older secret waits for a fix";
  s(input::SetSecret{1, "password", sys::SecretBuffer("")});
  EXPECT_FALSE(secret_typed(s.q.drafts, 1, "password"));

  s(input::SetSecret{1, "password", sys::SecretBuffer("pw")});
  const auto typed = s.q.plan.revision();
  s(input::Open{false});
  EXPECT_TRUE(s.q.drafts.secrets.empty());
  EXPECT_EQ(s.q.plan.revision(), typed + 1);
  s(input::Open{false});
  EXPECT_EQ(s.q.plan.revision(), typed + 1) << "nothing forgotten, nothing to review again";
}

TEST(QuickInputs, ListRowsAndScheduleEnds) {
  Sheet s;
  const tools::ToolCall names{"get_camera_features", args("get_camera_features", {{"camera", "sim:0"}, {"names", {"Gain"}}})};
  tools::ToolCall schedule{"schedule_captures",
                           args("schedule_captures", {{"camera", "sim:0"}, {"every", "5m"}, {"duration", "1h"}})};
  s.with_plan({names, schedule});
  EXPECT_TRUE(std::holds_alternative<outcome::None>(s(input::ListRow{1, "names", 1})));
  const auto removed = s(input::ListRow{1, "names", 0});
  EXPECT_EQ(std::get<outcome::FocusWidget>(removed).id, "step-1-names-add");
  EXPECT_EQ(s.q.plan.steps()[0].call.args["names"], json::Value::array());
  const auto added = s(input::ListRow{1, "names", std::nullopt});
  EXPECT_EQ(std::get<outcome::FocusWidget>(added).id, "step-1-names.0");

  s(input::ScheduleEnd{2, "count"});
  const auto& a = s.q.plan.steps()[1].call.args;
  EXPECT_EQ(a["count"], 1);
  EXPECT_FALSE(a.contains("duration"));
  EXPECT_FALSE(a.contains("until"));
  s(input::ScheduleEnd{2, "until"});
  EXPECT_EQ(s.q.plan.steps()[1].call.args["until"], "2026-12-28T07:00:00+00:00");
  s.q.context.reset();
  s(input::ScheduleEnd{2, "duration"});
  s(input::ScheduleEnd{2, "until"});
  EXPECT_TRUE(s.q.plan.steps()[1].call.args["until"].is_null()) << "no session details, no default";
}

TEST(QuickRequests, GuardsChangeOnlyTheErrorLine) {
  Sheet s;
  s.q.settings.provider.reset();
  s.q.prompt = "Take a photo";
  s(input::Send{});
  EXPECT_EQ(s.q.error, "Choose an AI provider in Settings before sending a request.");
  EXPECT_EQ(s.q.prompt, "Take a photo");
  EXPECT_EQ(s.q.generation, 0u);
  EXPECT_FALSE(s.q.turn);

  s.q.prompt = std::string(4001, 'x');
  s(input::Send{});
  EXPECT_EQ(s.q.error, "Keep the request within 4,000 characters.") << "the prompt rules come first";

  s.q.settings.provider = rudivedava::assistant::provider::ProviderId::at(0);
  s.fake->can_start = false;
  s.q.prompt = "Take a photo";
  s(input::Send{});
  EXPECT_EQ(s.q.error, std::string(kCouldNotStart));
  EXPECT_EQ(s.q.prompt, "Take a photo");
  EXPECT_FALSE(s.q.turn);
  EXPECT_TRUE(s.q.transcript.empty());
}

TEST(QuickRequests, ASentRequestFailsAndIsOfferedAgain) {
  Sheet s;
  s.with_plan({stream()});
  s(input::SetSecret{1, "password", sys::SecretBuffer("pw")});
  s.q.context.reset();
  s.q.see_images = true;
  s.q.prompt = "Take a photo";
  s(input::Send{});
  ASSERT_TRUE(s.q.turn);
  EXPECT_TRUE(s.q.gathering) << "no session details yet";
  EXPECT_EQ(s.q.prompt, "");
  EXPECT_EQ(s.q.status, "Asking OpenAI…");
  ASSERT_TRUE(s.fake->asked);
  EXPECT_EQ(s.fake->asked->text, "Take a photo");
  EXPECT_TRUE(s.fake->asked->allow_images);
  EXPECT_EQ(s.fake->secrets->secret(1, "password"), "pw") << "the worker's own snapshot";
  ASSERT_NE(last<entry::Request>(s.q), nullptr);

  s.q.handle_event(t0);
  EXPECT_FALSE(s.q.turn);
  EXPECT_EQ(s.q.error, "the provider is unreachable");
  EXPECT_EQ(s.q.status, "Failed");
  EXPECT_EQ(s.q.retry_request, "Take a photo");
  EXPECT_EQ(s.q.notice->tone, NoticeTone::failure);
  EXPECT_TRUE(s.q.context) << "the gathering arrived in the same pass";

  s(input::Retry{});
  EXPECT_TRUE(s.q.turn);
  EXPECT_EQ(s.q.retry_request, std::nullopt);
}

TEST(QuickRequests, TheTranscriptKeepsItsBounds) {
  QuickCommand q;
  for (int i = 0; i < 257; ++i) q.push_transcript(entry::Note{std::to_string(i)});
  ASSERT_EQ(q.transcript.size(), 256u);
  EXPECT_EQ(std::get<entry::Note>(q.transcript.front()).text, "1");

  q.push_transcript(entry::Reply{std::string(kMaxTranscriptText - 3, 'r')});
  ASSERT_EQ(q.transcript.size(), 2u) << "as many of the oldest as needed";
  EXPECT_EQ(std::get<entry::Note>(q.transcript.front()).text, "256");
  q.push_transcript(entry::Reply{std::string(kMaxTranscriptText + 1, 'r')});
  EXPECT_TRUE(q.transcript.empty()) << "the new one too";

  // Two entries of 20 MiB of pictures each: the older one loses its picture.
  auto picture = [] {
    sheet::SheetImage i;
    i.width = i.height = 1;
    i.data = std::make_shared<const std::string>(20u << 20, 'p');
    return i;
  };
  q.push_transcript(entry::Images{"first", "", {picture()}});
  q.push_transcript(entry::Images{"second", "", {picture()}});
  ASSERT_EQ(q.transcript.size(), 2u);
  EXPECT_TRUE(std::get<entry::Images>(q.transcript[0]).images.empty());
  EXPECT_EQ(std::get<entry::Images>(q.transcript[1]).images.size(), 1u);
}

TEST(QuickEvents, UsageOfATurnReplacesItsOwnFigures) {
  Sheet s;
  s.q.usage.input = 1000;
  auto tx = s.pending();
  rudivedava::assistant::Usage u;
  u.input = 100;
  tx.send(te::Usage{u});
  u.input = 150;
  tx.send(te::Usage{u});
  s.q.handle_event(t0);
  EXPECT_EQ(s.q.usage.input, 1150u);

  rudivedava::assistant::Usage empty, cost;
  cost.provider_cost_usd = 0.5;
  EXPECT_EQ(add_usage(empty, cost).provider_cost_usd, 0.5);
  EXPECT_EQ(add_usage(empty, empty).provider_cost_usd, std::nullopt);
  rudivedava::assistant::Usage tokens;
  tokens.input = 3;
  EXPECT_EQ(add_usage(tokens, cost).provider_cost_usd, std::nullopt) << "a total without cost stays without";
}

TEST(QuickEvents, TextsOfATurnAreLimitedAndRepliesNotRepeated) {
  Sheet s;
  auto tx = s.pending();
  tx.send(te::Reply{std::string(65'535, 'a') + "\xC3\xA9" + std::string(4'500, 'b')});
  rudivedava::assistant::conversation::CallRecord call;
  call.name = "no_such_tool";
  tx.send(te::Observation{call, json::Value{{"ok", true}}, {}});
  tx.send(te::Asking{"Asking OpenAI…"});
  auto outcome = outcome_of(s.q.plan, "Done.");
  tx.send(te::Reply{"Done."});
  tx.send(te::Finished{std::move(outcome)});
  s.q.handle_event(t0);
  ASSERT_EQ(s.q.transcript.size(), 3u);
  const auto& cut = std::get<entry::Reply>(s.q.transcript[0]).text;
  EXPECT_EQ(cut, std::string(65'535, 'a') + "…") << "cut before the character that would not fit";
  const auto& seen = std::get<entry::Images>(s.q.transcript[1]);
  EXPECT_EQ(seen.title, "no_such_tool");
  EXPECT_EQ(seen.detail, "Ok: yes.");
  EXPECT_EQ(std::get<entry::Reply>(s.q.transcript[2]).text, "Done.") << "the final reply once";
  EXPECT_EQ(s.q.status, "Ready");
  EXPECT_EQ(s.q.notice, (QuickNotice{"The assistant finished its response.", std::nullopt, NoticeTone::success}));
}

// What an observation found reads as sentences, never as the tool's JSON.
TEST(QuickEvents, ObservationsReadAsSentences) {
  using json::Value;
  const struct {
    Value result;
    std::string text;
  } cases[] = {
      {Value{{"summary", "Read the session overview."}, {"cameras", Value::array()}}, "Read the session overview."},
      {Value{{"cameras", Value::array({Value{{"id", "sim:0"}, {"streaming", true}}, Value{{"id", "sim:1"}}})},
             {"dataset", nullptr},
             {"free_bytes", 1024},
             {"storage", Value{{"used_files", 3}, {"quota_files", 10}}}},
       "Cameras: 2 (sim:0, sim:1). Dataset: none. Free bytes: 1024. Storage: quota files 10, used files 3."},
      {Value::array({"a", "b"}), "2 (a, b)"},
      {Value{{"jobs", Value::array()}}, "Jobs: none."},
  };
  for (const auto& c : cases) EXPECT_EQ(observation_text(c.result), c.text) << json::dump(c.result);
}

// A final reply longer than the transcript keeps is shown once, cut as the
// turn showed it.
TEST(QuickEvents, ALongFinalReplyIsShownOnce) {
  Sheet s;
  auto tx = s.pending();
  const std::string long_reply(70'000, 'a');
  tx.send(te::Reply{long_reply});
  tx.send(te::Finished{outcome_of(s.q.plan, long_reply)});
  s.q.handle_event(t0);
  ASSERT_EQ(s.q.transcript.size(), 1u);
  EXPECT_EQ(std::get<entry::Reply>(s.q.transcript[0]).text, std::string(65'536, 'a') + "…");
}

TEST(QuickEvents, AWorkerThatVanishesIsToldAndItsRequestOffered) {
  Sheet s;
  { auto tx = s.pending("Record a clip"); }
  s.q.handle_event(t0);
  EXPECT_FALSE(s.q.turn);
  EXPECT_EQ(s.q.error, "The assistant worker stopped. Try the request again.");
  EXPECT_EQ(s.q.retry_request, "Record a clip");
}

// A run of three photo steps whose events the test scripts.
struct ThreeSteps : Sheet {
  runner::Channel<runner::ApplyEvent>::Sender tx;
  ThreeSteps() {
    with_plan({photos(), photos(), photos()});
    tx = running();
  }
  void progress(std::uint64_t step, StepState state) {
    tx.send(ae::Progress{runner::StepProgress{"Take photo " + std::to_string(step), step, 3, state}});
  }
  static json::Value result(const char* summary) { return json::Value{{"summary", summary}, {"results", json::Value::array()}}; }
};

TEST(QuickEvents, ARunFailingAtStepTwoKeepsWhatCompleted) {
  ThreeSteps s;
  s.progress(1, StepState::running);
  s.progress(1, StepState::done);
  s.progress(2, StepState::running);
  s.progress(0, StepState::done);  // outside the run: dropped
  s.progress(4, StepState::done);
  s.q.handle_event(t0);
  EXPECT_EQ(s.q.status, "Take photo 2");
  EXPECT_EQ(s.q.step_notes.size(), 2u);

  tools::exec::PlanFailure failure;
  failure.completed = json::Value::array({ThreeSteps::result("Took 1 photo")});
  failure.failed_step = 2;
  failure.step_count = 3;
  s.tx.send(ae::Finished{runner::PlanFailed{failure, Error("sim:0 is gone")}, std::make_unique<tools::context::Context>(session_context())});
  s.q.handle_event(t0);
  EXPECT_FALSE(s.q.run);
  ASSERT_EQ(s.q.plan.steps().size(), 2u);
  EXPECT_EQ(s.q.plan.steps()[0].id, 2u);
  const auto* done = last<entry::Status>(s.q);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->text, "Took 1 photo");
  EXPECT_EQ(s.q.step_notes.at(2), (StepNote{"sim:0 is gone", StepState::failed}));
  EXPECT_FALSE(s.q.step_notes.contains(1));
  EXPECT_EQ(s.q.status, "Needs attention");
  EXPECT_EQ(s.q.notice,
            (QuickNotice{"The plan needs attention. Completed steps were kept.", std::string("sim:0 is gone"), NoticeTone::info}));
  EXPECT_TRUE(s.q.remaining);
  EXPECT_TRUE(s.q.context);
}

TEST(QuickEvents, HowARunEnds) {
  {
    ThreeSteps s;
    s.tx.send(ae::Finished{runner::Completed{json::Value{{"completed", json::Value::array({ThreeSteps::result("a"), 1, ThreeSteps::result("c")})}}}, nullptr});
    s.q.remaining = true;
    s.q.handle_event(t0);
    EXPECT_TRUE(s.q.plan.steps().empty());
    EXPECT_EQ(std::get<entry::Status>(s.q.transcript[1]).text, "Step completed.");
    EXPECT_EQ(s.q.status, "Done");
    EXPECT_EQ(s.q.notice->title, "The assistant plan finished.");
    EXPECT_FALSE(s.q.remaining);
    EXPECT_FALSE(s.q.context) << "no details came with it";
  }
  {
    ThreeSteps s;
    s.tx.send(ae::Finished{tools::exec::CheckFailure{}, nullptr});
    s.q.handle_event(t0);
    EXPECT_EQ(s.q.plan.steps().size(), 3u);
    EXPECT_EQ(s.q.error, std::string(kPlanChanged));
    EXPECT_TRUE(s.q.remaining);
  }
  {
    ThreeSteps s;
    s.q.run->stop->store(true);
    s.tx.send(ae::Finished{runner::Completed{json::Value::object()}, nullptr});
    s.q.handle_event(t0);
    EXPECT_EQ(s.q.status, "Stopped");
    EXPECT_EQ(s.q.notice, (QuickNotice{"The plan stopped. Completed steps were kept.", std::nullopt, NoticeTone::info}));
  }
  {
    ThreeSteps s;
    s.progress(1, StepState::done);
    s.progress(2, StepState::done);
    s.progress(3, StepState::running);
    s.tx = {};
    s.q.handle_event(t0);
    EXPECT_FALSE(s.q.run);
    ASSERT_EQ(s.q.plan.steps().size(), 1u);
    EXPECT_EQ(s.q.plan.steps()[0].id, 3u);
    EXPECT_EQ(s.q.transcript.size(), 2u);
    EXPECT_EQ(s.q.error, "The plan worker stopped. Check the session before running remaining steps.");
    EXPECT_TRUE(s.q.remaining);
    EXPECT_FALSE(s.q.context);
    EXPECT_EQ(s.q.step_notes.at(3).state, StepState::running) << "unfinished notes stay";
  }
}

TEST(QuickEvents, SessionDetailsAreGatheredAgainEveryFiveSeconds) {
  Sheet s;
  s(input::Open{true}, t0);
  s.q.handle_event(t0);
  EXPECT_TRUE(s.q.context);
  s.q.context.reset();
  s.q.handle_event(t0 + 4900ms);
  EXPECT_FALSE(s.q.gathering);
  s.q.handle_event(t0 + 5s);
  EXPECT_TRUE(s.q.gathering);
  s.q.handle_event(t0 + 5s);
  s.with_plan({photos()});
  auto tx = s.running();
  s.q.handle_event(t0 + 20s);
  EXPECT_FALSE(s.q.gathering) << "never while a plan runs";

  // A failed gathering shows only while no details are held.
  QuickCommand q;
  q.gather_context(t0);
  q.handle_event(t0);
  EXPECT_EQ(q.error, std::string(runner::kNoSession));
  q.context = session_context();
  q.error.reset();
  q.gather_context(t0);
  q.handle_event(t0);
  EXPECT_FALSE(q.error);
  EXPECT_FALSE(q.gathering);
}

TEST(QuickExport, ThePlanFileIsAskedForThenWrittenOnceNew) {
  Sheet s;
  s.with_plan({photos()});
  const auto asked = s(input::ExportPlan{});
  const auto& dialog = std::get<outcome::AskExportPath>(asked).dialog;
  EXPECT_EQ(dialog.title, "Export assistant plan");
  EXPECT_EQ(dialog.file_name, "rudivedava-plan.json");
  ASSERT_EQ(dialog.filters.size(), 1u);
  EXPECT_EQ(dialog.filters[0].name, "Rudivedava plan");
  EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"json"});
  EXPECT_TRUE(std::holds_alternative<outcome::None>(s(input::ExportPlan{}))) << "one dialog at a time";
  s(input::ExportPathChosen{std::nullopt});
  EXPECT_FALSE(s.q.exporting) << "cancelled: nothing written";

  (void)s(input::ExportPlan{});
  s(input::ExportPathChosen{"/tmp/plan.json"});
  s.q.handle_event(t0);
  EXPECT_EQ(s.q.export_path, std::filesystem::path("/tmp/plan.json"));
  EXPECT_EQ(s.q.notice, (QuickNotice{"Plan exported.", std::nullopt, NoticeTone::success}));

  // The session's own writing: a new private file, never one replaced.
  rdv_fixtures::TempDir dir("rdv-quick-export");
  runtime::Threads threads;
  rudivedava::assistant::credentials::TokenCache tokens;
  const runner::NativeServices native({}, threads, tokens, nullptr);
  const auto path = dir.path() / "rudivedava-plan.json";
  ASSERT_TRUE(std::holds_alternative<runner::Exported>(native.export_plan(path, s.q.plan.document())));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto again = native.export_plan(path, s.q.plan.document());
  ASSERT_TRUE(std::holds_alternative<runner::ExportFailed>(again));
  EXPECT_TRUE(std::get<runner::ExportFailed>(again).text.starts_with("Create a new plan file.")) << std::get<runner::ExportFailed>(again).text;
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::quick
