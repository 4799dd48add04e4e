// The task sheet's form, its start and resume blockers, steering a run, the
// approval card with its typed secret, messages to the task, the activity
// bounds and a new task.

#include <gtest/gtest.h>

#include <thread>

#include "fixtures/tool_context.hpp"
#include "fixtures/wait_for.hpp"
#include "sheet.hpp"

namespace rudivedava::gui::features::assistant::tasks {
namespace {

using testing::kNow;
using testing::Sheet;
namespace tw = tasks_worker;
namespace approval = rudivedava::assistant::approval;

tools::context::Context session_with(std::vector<std::string> cameras, std::optional<std::string> dataset = std::nullopt) {
  rdv_fixtures::SnapshotBuilder b;
  for (auto& c : cameras) b.camera(c);
  if (dataset) b.dataset(dataset);
  tools::context::Context ctx;
  ctx.has_session = true;
  ctx.snapshot = b.build();
  ctx.destinations.push_back({});
  ctx.destinations.back().name = "NAS";
  return ctx;
}

Settings with_provider() {
  Settings s;
  s.provider = rudivedava::assistant::provider::ProviderId();  // openai
  return s;
}

TEST(TaskSheet, StartBlockersComeInOrderUntilTheTaskCanStart) {
  Sheet x;
  State& s = x.state;
  EXPECT_EQ(s.mode, TaskMode::PlanFirst);
  EXPECT_EQ(s.preset, Preset::Standard);
  EXPECT_EQ(s.limits, preset_limits(Preset::Standard));
  EXPECT_EQ(s.limit_drafts, limit_fields(s.limits));
  struct Step {
    std::function<void(State&)> change;
    std::optional<std::string> blocker;
  };
  const Step steps[] = {
      {[](State&) {}, "Choose a task mode."},
      {[](State& s) { s.update(input::Mode{TaskMode::AskEachChange}); }, "Enter a request for the assistant."},
      {[](State& s) { s.update(input::Goal{std::string(4001, 'a')}); }, "Keep the request within 4,000 characters."},
      {[](State& s) { s.update(input::Goal{"use key sk-proj-abcdefghijklmnopqrstuvwxyz0123456789"}); },
       "Remove the secret from your request. Type stream URLs with credentials into the step's URL field and keys only "
       "into a destination form."},
      {[](State& s) { s.update(input::Goal{std::string(4000, 'a')}); }, "Choose a provider in Settings."},
      {[](State& s) { s.settings = with_provider(); }, "Choose a camera or open capture catalog for this task."},
      {[](State& s) { s.update(input::Camera{"cam", true}); }, "Waiting for the capture session\u2026"},
      {[](State& s) {
         tools::context::Context closed;
         s.queue_event(closed, std::nullopt);
       },
       "Open a capture session before starting this task."},
      {[](State& s) { s.queue_event(session_with({"other"}), std::nullopt); }, "Connect each selected camera before starting."},
      {[](State& s) { s.queue_event(session_with({"cam"}), std::nullopt); }, std::nullopt},
      {[](State& s) { s.update(input::Destination{"Gone", true}); }, "Choose available saved destinations."},
      {[](State& s) {
         s.update(input::Destination{"Gone", false});
         s.update(input::Destination{"NAS", true});
         s.update(input::LimitText{"max_rounds", "1001"});
       },
       "Enter a round limit from 1 to 1,000."},
      {[](State& s) { s.update(input::LimitText{"max_bytes", "11 GiB"}); }, "Enter a round limit from 1 to 1,000."},
      {[](State& s) { s.update(input::LimitText{"max_rounds", "40"}); },
       "Choose a data limit within the remaining storage budget and free disk space."},
      {[](State& s) { s.update(input::LimitText{"max_bytes", "2147483648 B"}); }, std::nullopt},
      {[](State& s) {
         s.update(input::LimitText{"max_cost_usd", "5"});
       },
       "Set prices for this model before choosing an estimated cost limit."},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    steps[i].change(s);
    EXPECT_EQ(s.start_blocker(), steps[i].blocker) << "step " << i;
  }
}

TEST(TaskSheet, DatasetChoiceMustStillBeTheOpenOne) {
  Sheet x;
  State& s = x.state;
  s.settings = with_provider();
  s.update(input::Mode{TaskMode::RunOnItsOwn});
  s.update(input::Goal{"Count the captures"});
  s.queue_event(session_with({}, "slot-1"), std::nullopt);
  s.update(input::UseDataset{true});
  ASSERT_EQ(s.dataset, "slot-1");
  EXPECT_EQ(s.start_blocker(),
            "Allow capture catalog rows, tags and annotations to reach the AI provider before starting a data task.");
  s.update(input::AllowData{true});
  EXPECT_EQ(s.start_blocker(), std::nullopt);
  s.queue_event(session_with({}, "slot-2"), std::nullopt);
  EXPECT_EQ(s.start_blocker(), "The selected dataset was closed or replaced. Select the current dataset again.");
}

TEST(TaskSheet, TheFirstFocusedCameraIsPreselectedOnce) {
  Sheet x;
  State& s = x.state;
  s.queue_event(session_with({"a", "b"}), "a");
  EXPECT_EQ(s.cameras, (std::set<std::string>{"a"}));
  EXPECT_TRUE(s.cameras_touched);
  s.queue_event(session_with({"a", "b"}), "b");
  EXPECT_EQ(s.cameras, (std::set<std::string>{"a"}));
  EXPECT_EQ(s.focused_camera, "b");

  Sheet y;
  y.state.update(input::Camera{"never-chosen", false});
  EXPECT_TRUE(y.state.cameras_touched);
  y.state.queue_event(session_with({"a"}), "a");
  EXPECT_TRUE(y.state.cameras.empty()) << "the person's choice stands";
}

TEST(TaskSheet, SetUpInputsWaitForAnEditableForm) {
  const std::function<void(Sheet&)> locks[] = {
      [](Sheet& x) { x.run(); },
      [](Sheet& x) { x.state.summary.emplace(); },
      [](Sheet& x) { x.pending_job(); },
      [](Sheet& x) { x.state.status.run_id = "run-0"; },
  };
  for (std::size_t i = 0; i < std::size(locks); ++i) {
    Sheet x;
    locks[i](x);
    State& s = x.state;
    EXPECT_EQ(s.update(input::Mode{TaskMode::AskEachChange}), std::nullopt);
    s.update(input::Goal{"g"});
    s.update(input::Camera{"cam", true});
    s.update(input::Preset{Preset::Long});
    s.update(input::LimitText{"max_rounds", "7"});
    s.update(input::ShowLimits{true});
    EXPECT_EQ(s.mode, TaskMode::PlanFirst) << i;
    EXPECT_EQ(s.goal, "") << i;
    EXPECT_TRUE(s.cameras.empty()) << i;
    EXPECT_EQ(s.limits, preset_limits(Preset::Standard)) << i;
    EXPECT_EQ(s.limit_drafts.at("max_rounds"), "40") << i;
    EXPECT_TRUE(s.limits_open) << "always accepted";
    EXPECT_EQ(s.start_blocker(), "Finish the current task before starting another.") << i;
  }
}

TEST(TaskSheet, LimitTextsKeepWhatIsTypedAndTakeWhatParses) {
  Sheet x;
  State& s = x.state;
  s.update(input::LimitText{"no_such_limit", "1"});
  EXPECT_FALSE(s.limit_drafts.contains("no_such_limit"));
  EXPECT_FALSE(s.limits_touched);

  s.update(input::LimitText{"max_rounds", "forty"});
  EXPECT_EQ(s.limit_drafts.at("max_rounds"), "forty");
  EXPECT_EQ(s.limits.max_rounds, 40u);
  EXPECT_EQ(s.limit_error("max_rounds"), "Enter a whole nonnegative number.");
  s.update(input::LimitText{"max_wall_ms", "90s"});
  EXPECT_EQ(s.limit_error("max_wall_ms"), std::nullopt) << "one field's error concerns that field alone";
  EXPECT_EQ(s.limits.max_wall_ms, 1'800'000u) << "the form as a whole does not parse yet";
  s.update(input::LimitDone{"max_rounds"});
  EXPECT_EQ(s.limit_drafts.at("max_rounds"), "forty");

  s.update(input::LimitText{"max_rounds", "+12"});
  EXPECT_EQ(s.limits.max_rounds, 12u);
  EXPECT_EQ(s.limits.max_wall_ms, 90'000u);
  EXPECT_EQ(s.limit_drafts.at("max_wall_ms"), "90s");
  s.update(input::LimitDone{"max_wall_ms"});
  EXPECT_EQ(s.limit_drafts.at("max_wall_ms"), "1m30s");
  EXPECT_EQ(s.limit_drafts.at("max_rounds"), "12");

  s.update(input::Preset{Preset::Short});
  EXPECT_EQ(s.limits, preset_limits(Preset::Short));
  EXPECT_EQ(s.limit_drafts.at("max_wall_ms"), "10m");
  EXPECT_TRUE(s.limits_touched);
}

// The runtime's approval thread, played by the test: one request waiting
// for the sheet's answer.
struct Waiting {
  approval::ApprovalDecision decision;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::thread thread;
  Waiting(Sheet& x, approval::ApprovalRequest r) {
    thread = std::thread([this, &x, r] { decision = x.approver->request(r, stop, std::chrono::seconds(10)); });
    rdv_fixtures::wait_for([&] {
      x.tick();
      return x.state.approval.has_value();
    });
  }
  ~Waiting() {
    stop->store(true);
    thread.join();
  }
};

approval::ApprovalRequest request(std::uint64_t id, bool secret, std::uint64_t expires = kNow + 120'000) {
  approval::ApprovalRequest r;
  r.run_id = "run-1";
  r.request_id = id;
  r.call_id = 40 + id;
  r.expires_at_ms = expires;
  r.needs_typed_value = secret;
  r.remember_allowed = false;
  return r;
}

input::ApprovalSecret typed(std::string_view text) { return {std::make_shared<sys::SecretBuffer>(text)}; }

// Each field's message concerns its own draft: a field without one, or a
// valid one beside an invalid neighbour, is not in error.
TEST(TaskSheet, ALimitErrorIsReportedOnlyForADraftInError) {
  Sheet x;
  State& s = x.state;
  s.update(input::LimitText{"max_rounds", "forty"});
  s.update(input::LimitText{"max_wall_ms", "90s"});
  s.limit_drafts.erase("max_images");  // a field the form does not show
  struct Case {
    const char* key;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"max_rounds", "Enter a whole nonnegative number."},
      {"max_wall_ms", std::nullopt},
      {"max_images", std::nullopt},
      {"no_such_limit", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(s.limit_error(c.key), c.error) << c.key;
  s.update(input::LimitText{"max_rounds", "0"});
  EXPECT_EQ(s.limit_error("max_rounds"), "Enter a round limit from 1 to 1,000.");
}

TEST(TaskSheetApproval, RefusesUnusableSecretsAndAnswersInTime) {
  struct Case {
    std::string secret;
    bool sent;
  };
  const Case cases[] = {
      {std::string(4096, 'k'), true}, {std::string(4097, 'k'), false}, {"", false},
      {"ab\ncd", false},              {"ab\rcd", false},               {std::string("ab\0cd", 5), false},
  };
  for (const auto& c : cases) {
    Sheet x;
    x.run();
    Waiting waiting(x, request(1, true));
    ASSERT_TRUE(x.state.approval);
    x.state.update(typed(c.secret));
    x.state.update(input::Approve{1, false});
    if (c.sent) {
      EXPECT_FALSE(x.state.approval) << c.secret.size();
      EXPECT_TRUE(x.state.approval_secret.empty());
      waiting.thread.join();
      waiting.thread = std::thread([] {});
      EXPECT_EQ(waiting.decision.kind, approval::ApprovalDecision::Kind::approved);
      EXPECT_EQ(x.state.worker->approver->secrets()->secret(41, "password"), c.secret);
    } else {
      EXPECT_EQ(x.state.error, "Enter the secret access key before approving.") << c.secret.size();
      EXPECT_TRUE(x.state.approval) << "the card stays";
      EXPECT_EQ(x.state.worker->approver->secrets()->size(), 0u);
    }
  }
}

TEST(TaskSheetApproval, ExpiryTheRequestIdAndTheWholeTaskChoiceGateApprove) {
  Sheet x;
  x.run();
  Waiting waiting(x, request(2, false, kNow + 1));
  x.state.update(input::Approve{3, false});       // another request
  x.state.update(input::Approve{2, true});        // not offered for the whole task
  EXPECT_TRUE(x.state.approval);
  x.wall_ms = kNow + 1;
  x.tick();
  x.state.update(input::Approve{2, false});  // at the expiry time
  EXPECT_TRUE(x.state.approval) << "expired requests stay on view";

  Sheet y;
  y.run();
  Waiting in_time(y, request(2, false, kNow + 1));
  y.state.update(input::Approve{2, false});  // one millisecond before
  EXPECT_FALSE(y.state.approval);
}

TEST(TaskSheetApproval, DenyWithABlankNoteSendsNoNoteAndHidingWipesTheSecret) {
  Sheet x;
  x.run();
  {
    Waiting waiting(x, request(5, true));
    x.state.update(input::ApprovalNote{"note"});
    x.state.update(typed("s3cret"));
    x.state.update(input::Shown{false});
    EXPECT_TRUE(x.state.approval_secret.empty());
    EXPECT_TRUE(x.state.approval);
    EXPECT_EQ(x.state.approval_note, "note");
    x.state.update(input::ApprovalNote{"   "});
    x.state.update(input::Deny{5});
    EXPECT_FALSE(x.state.approval);
    waiting.thread.join();
    waiting.thread = std::thread([] {});
    EXPECT_EQ(waiting.decision.kind, approval::ApprovalDecision::Kind::denied);
    EXPECT_EQ(waiting.decision.note, std::nullopt);
  }
  // A secret typed with no card waiting is dropped.
  x.state.update(typed("stray"));
  EXPECT_TRUE(x.state.approval_secret.empty());
}

TEST(TaskSheet, MessagesQueueUpToSixteenWhileTheTaskRuns) {
  Sheet x;
  x.run();
  State& s = x.state;
  for (int i = 0; i < 16; ++i) {
    s.update(input::Message{"look again " + std::to_string(i)});
    s.update(input::SendMessage{});
  }
  EXPECT_EQ(s.worker->control.shared().messages.size(), 16u);
  EXPECT_EQ(s.message, "");
  EXPECT_EQ(s.activity.back().text, "Message sent for the next round.");
  s.update(input::Message{"one more"});
  s.update(input::SendMessage{});
  EXPECT_EQ(s.error, "Wait for the assistant to read your earlier messages.");
  EXPECT_EQ(s.message, "one more") << "nothing typed is lost";
  s.worker->control.shared().stop = true;
  s.update(input::SendMessage{});
  EXPECT_EQ(s.error, "This assistant task has ended.");
}

// A sheet with nothing under way reads no clock on a tick; what the person
// does is stamped with the time they did it, however long the sheet rested.
TEST(TaskSheet, ARestingSheetReadsTheClockOnlyWhenThePersonActs) {
  Sheet x;
  int reads = 0;
  x.state.wall = [&] {
    ++reads;
    return x.wall_ms;
  };
  x.wall_ms = kNow + 60'000;
  x.tick();
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(x.state.now_ms, kNow) << "a resting tick keeps the last time read";

  x.run();
  x.tick();
  EXPECT_EQ(reads, 0) << "a running task that sent nothing reads no clock either";
  x.send(tw::event::Changes{{{"cam", "Gain", "0", "3", false}}});
  x.tick();
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(x.state.now_ms, kNow + 60'000) << "what the task sent is stamped when it arrived";
  EXPECT_EQ(x.state.changes.back().at_ms, kNow + 60'000);
  x.wall_ms += 5'000;
  x.state.update(input::Message{"look again"});
  x.state.update(input::SendMessage{});
  EXPECT_EQ(x.state.activity.back().text, "Message sent for the next round.");
  EXPECT_EQ(x.state.activity.back().at_ms, kNow + 65'000) << "stamped when sent, not at the last tick";
}

TEST(TaskSheet, StopTakeOverPauseAndResumeSteerTheRun) {
  Sheet x;
  x.state.approval = request(1, false);
  x.state.update(input::Stop{});
  EXPECT_FALSE(x.state.approval);
  EXPECT_EQ(x.state.status.phase, run::RunPhase::starting) << "nothing on view to stop";

  x.run();
  State& s = x.state;
  s.status.phase = run::RunPhase::working;
  s.update(input::Pause{});
  EXPECT_TRUE(s.worker->control.shared().pause.load());
  s.update(input::Resume{});
  EXPECT_TRUE(s.worker->control.shared().pause.load()) << "the worker has not reported the pause";
  s.status.phase = run::RunPhase::paused;
  s.allow_data = true;
  s.dataset = "slot-1";
  s.context = session_with({}, "slot-2");
  EXPECT_TRUE(s.resume_blocker());
  s.update(input::Resume{});
  EXPECT_TRUE(s.worker->control.shared().pause.load());
  s.context = session_with({}, "slot-1");
  s.update(input::Resume{});
  EXPECT_FALSE(s.worker->control.shared().pause.load());

  s.update(input::TakeOver{std::nullopt});
  ASSERT_TRUE(s.take_over) << "a take-over without a camera";
  EXPECT_EQ(*s.take_over, std::nullopt);
  EXPECT_TRUE(s.worker->control.shared().stop.load());
  EXPECT_EQ(s.status.phase, run::RunPhase::stopping);
  EXPECT_EQ(s.status.message, "Finishing the current capture command and flushing owned data\u2026");

  // A finished worker is still told to stop.
  Sheet y;
  y.run();
  y.state.worker->finished->store(true);
  y.state.update(input::Stop{});
  EXPECT_TRUE(y.state.worker->control.shared().stop.load());
}

TEST(TaskSheet, StopAndQuitStopsTheRunAndCancelsTheReview) {
  Sheet x;
  x.run();
  x.state.scene_running = true;
  const auto cancel = x.state.job_cancel;
  x.state.stop_for_quit();
  EXPECT_TRUE(x.state.worker->control.shared().stop.load());
  EXPECT_TRUE(cancel->load());
  EXPECT_FALSE(x.state.scene_running);
}

TEST(TaskSheet, ActivityStaysWithinItsBounds) {
  Sheet x;
  State& s = x.state;
  for (int i = 0; i < 257; ++i) s.push_activity("line " + std::to_string(i), 0);
  ASSERT_EQ(s.activity.size(), 256u);
  EXPECT_EQ(s.activity.front().text, "line 1");

  // 4,095 ASCII bytes then a two-byte character straddling the cut.
  s.push_activity(std::string(4095, 'a') + "\xC3\xA9" + std::string(903, 'b'), 1);
  EXPECT_EQ(s.activity.back().text, std::string(4095, 'a') + "\u2026");
  EXPECT_EQ(s.activity.back().kind, 1u);
  EXPECT_EQ(s.activity.back().at_ms, kNow);

  Sheet y;
  for (int i = 0; i < 200; ++i) y.state.push_activity(std::string(4096, 'x'), 0);
  std::size_t bytes = 0;
  for (const auto& e : y.state.activity) bytes += e.text.size();
  EXPECT_EQ(y.state.activity.size(), 128u);
  EXPECT_EQ(bytes, 524'288u);

  Sheet z;
  z.state.push_activity("https://user:hunter2@example.com/x", 0);
  EXPECT_EQ(z.state.activity.back().text.find("hunter2"), std::string::npos);
}

TEST(TaskSheet, NewTaskStartsOverKeepingTheSessionAndLatestSettings) {
  Sheet x;
  State& s = x.state;
  Settings latest = with_provider();
  latest.autonomy.limits.max_rounds = 77;
  s.attach_worker(latest, s.services);
  s.queue_event(session_with({"cam"}), "cam");
  s.update(input::Mode{TaskMode::AskEachChange});
  s.update(input::Goal{"g"});
  s.announced_runs.insert("old");
  s.status.run_id = "run-1";  // a task ran and ended
  x.pending_job();
  EXPECT_EQ(s.update(input::NewTask{}), std::nullopt) << "a review job runs";
  s.job.reset();
  EXPECT_EQ(s.update(input::NewTask{}), TaskMode::PlanFirst);
  EXPECT_EQ(s.mode, TaskMode::PlanFirst);
  EXPECT_EQ(s.goal, "");
  EXPECT_EQ(s.limits.max_rounds, 77u);
  EXPECT_EQ(s.limit_drafts.at("max_rounds"), "77");
  EXPECT_TRUE(s.context);
  EXPECT_EQ(s.focused_camera, "cam");
  EXPECT_EQ(s.cameras, (std::set<std::string>{"cam"}));
  EXPECT_EQ(s.announced_runs, (std::set<std::string>{"old"}));
  EXPECT_TRUE(s.settings.provider);
  EXPECT_EQ(s.wall(), kNow) << "the clock stays injected";
}

TEST(TaskSheet, AScenesStateIgnoresTheSessionAndStartsNothing) {
  Sheet x;
  State& s = x.state;
  s.scene = true;
  s.scene_running = true;
  s.queue_event(session_with({"cam"}), "cam");
  s.attach_worker(with_provider(), s.services);
  s.update(input::Start{});
  s.update(input::Shown{true});
  EXPECT_FALSE(s.context);
  EXPECT_FALSE(s.settings.provider);
  EXPECT_FALSE(s.worker);
  EXPECT_FALSE(s.job);
  s.update(input::Stop{});
  EXPECT_EQ(s.status.phase, run::RunPhase::stopping) << "on the display only";
}

TEST(TaskSheet, StartingRunsTheTaskOnTheWindowsThreads) {
  Sheet x;
  State& s = x.state;
  s.threads = std::make_shared<runtime::Threads>();
  s.settings = with_provider();
  s.update(input::Mode{TaskMode::AskEachChange});
  s.update(input::Goal{"Check focus"});
  s.update(input::Camera{"cam", true});
  s.queue_event(session_with({"cam"}), std::nullopt);
  s.update(input::LimitText{"max_rounds", "12"});
  s.update(input::Start{});
  ASSERT_TRUE(s.worker);
  EXPECT_TRUE(s.busy);
  EXPECT_EQ(s.run_services, s.services);
  EXPECT_EQ(s.limits.max_rounds, 12u);
  // The sheet's services have no session: the task ends at once.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] {
    x.tick();
    return !s.worker;
  }));
  EXPECT_EQ(s.error, tw::kOpenSession);
  EXPECT_EQ(s.status.phase, run::RunPhase::failed);
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::tasks
