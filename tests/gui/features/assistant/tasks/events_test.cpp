// What the task worker and the review jobs send, applied on the window's
// tick: status and the clock on injected time, changes, tool results, the
// end of a task in its several forms, a lost worker, review results and the
// take-over hand-off.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "assistant/agent/deps.hpp"
#include "fixtures/tool_context.hpp"
#include "fixtures/wait_for.hpp"
#include "sheet.hpp"

namespace rudivedava::gui::features::assistant::tasks {
namespace {

using testing::kNow;
using testing::Sheet;
namespace tw = tasks_worker;
namespace ev = tasks_worker::event;
using Mono = std::chrono::steady_clock::time_point;

Mono at(std::int64_t ms) { return Mono(std::chrono::milliseconds(ms)); }

ev::Status status(run::RunPhase phase, std::uint64_t elapsed) {
  run::RunStatus s;
  s.run_id = "run-1";
  s.phase = phase;
  s.elapsed_ms = elapsed;
  return {s};
}

TEST(TaskEvents, TheShownTimeRunsBetweenReportsUpToTheTimeLimit) {
  struct Case {
    run::RunPhase phase;
    std::int64_t later_mono;
    std::uint64_t later_wall;
    std::uint64_t shown;
  };
  const Case cases[] = {
      {run::RunPhase::working, 2'500, kNow + 1'000, 3'500},        // the monotonic gap is larger
      {run::RunPhase::needs_user, 1'000, kNow + 4'000, 5'000},     // waiting for the person still counts
      {run::RunPhase::working, -5'000, kNow + 2'000, 3'000},       // a tick before the sample: the wall gap
      {run::RunPhase::stopped, 60'000, kNow + 60'000, 1'000},      // an ended task is frozen
      {run::RunPhase::working, 10, kNow + 86'400'000, 1'800'000},  // never past max_wall_ms
  };
  for (const auto& c : cases) {
    Sheet x;
    x.run();
    x.send(status(c.phase, 1'000));
    x.tick(at(0));
    x.wall_ms = c.later_wall;
    x.tick(at(c.later_mono));
    EXPECT_EQ(x.state.status.elapsed_ms, c.shown) << static_cast<int>(c.phase);
  }
}

TEST(TaskEvents, StatusSetsBusyByPhase) {
  const std::pair<run::RunPhase, bool> cases[] = {
      {run::RunPhase::starting, true}, {run::RunPhase::working, true},  {run::RunPhase::waiting, false},
      {run::RunPhase::paused, false},  {run::RunPhase::finished, false}, {run::RunPhase::failed, false},
  };
  for (const auto& [phase, busy] : cases) {
    Sheet x;
    x.run();
    x.state.busy = !busy;
    x.send(status(phase, 0));
    x.tick();
    EXPECT_EQ(x.state.busy, busy) << phase_label(phase);
  }
  Sheet x;
  x.run();
  x.state.busy = true;
  x.send(status(run::RunPhase::stopping, 0));
  x.tick();
  EXPECT_TRUE(x.state.busy) << "stopping leaves it";
}

TEST(TaskEvents, ChangesKeepTheirFirstValueAndTheSummaryAddsOnlyNewOnes) {
  Sheet x;
  x.run();
  x.send(ev::Changes{{{"cam", "Gain", "0", "3", false}}});
  x.tick();
  x.wall_ms += 5'000;
  x.send(ev::Changes{{{"cam", "Gain", "9", "6", true}, {"cam", "ExposureTime", "100", "200", false}}});
  x.tick();
  ASSERT_EQ(x.state.changes.size(), 2u);
  EXPECT_EQ(x.state.changes[0], (ChangeEntry{"cam", "Gain", "0", "6", kNow, false}));
  EXPECT_EQ(x.state.changes[1].at_ms, kNow + 5'000);

  run::FinalReport report;
  report.outcome = run::OutcomeKind::limit;
  report.summary = "Reached the round limit.";
  report.effects.changes = {{"cam", "Gain", "0", "1", false}, {"cam", "Width", "640", "320", false}};
  x.send(ev::Summary{report});
  x.tick();
  ASSERT_EQ(x.state.changes.size(), 3u);
  EXPECT_EQ(x.state.changes[0].after, "6") << "a listed change is not updated by the summary";
  EXPECT_EQ(x.state.status.phase, run::RunPhase::limit_reached);
  EXPECT_EQ(phase_label(x.state.status.phase), "Limit reached");
  EXPECT_EQ(x.state.status.message, "Reached the round limit.");
  ASSERT_TRUE(x.state.summary);
}

TEST(TaskEvents, ToolResultsFeedTheDatasetActivityAndMeasurements) {
  Sheet x;
  x.run();
  using json::Value;
  x.send(ev::Action{"open_dataset", Value::object(),
                    Value{{"results", Value::array({Value{{"slot_id", "a"}}, Value{{"slot_id", "b"}}, 3})}}});
  x.tick();
  EXPECT_EQ(x.state.dataset, "b");
  EXPECT_EQ(x.state.activity.back().text, "open_dataset");
  x.send(ev::Action{"open_dataset", Value::object(), Value{{"results", Value::array({Value{{"slot_id", 4}}})}}});
  x.tick();
  EXPECT_EQ(x.state.dataset, "b") << "no string slot id: unchanged";
  x.send(ev::Action{"close_dataset", Value::object(), Value{{"summary", "Closed the dataset."}}});
  x.tick();
  EXPECT_EQ(x.state.dataset, std::nullopt);
  EXPECT_EQ(x.state.activity.back().text, "Closed the dataset.");

  struct Case {
    Value result;
    std::string measurements;
  };
  const Case cases[] = {
      {Value{{"exposure", {{"mean", 0.4321}, {"highlights", 0.01}, {"shadows", 0.2}}}, {"focus", {{"laplacian", 152.371}}}},
       "Brightness 43.2% \u00B7 Highlights 1.0% \u00B7 Shadows 20.0% \u00B7 Focus 152.37"},
      {Value{{"exposure", {{"mean", "bright"}}}, {"focus", {{"laplacian", 3}}}}, "Focus 3.00"},
      {Value{{"notes", Value::array({std::string(600, 'n'), "second"})}}, std::string(512, 'n')},
      {Value{{"notes", Value::array({1})}}, ""},
  };
  for (const auto& c : cases) {
    x.send(ev::Action{"inspect_frame", Value{{"camera", "cam"}}, c.result});
    x.tick();
    EXPECT_EQ(x.state.measurements, c.measurements);
    EXPECT_EQ(x.state.latest_view_camera, "cam");
  }
}

// Calls that did not run are listed as they happen, a failure as one; the
// assistant's last words with no tool run after them are its question.
TEST(TaskEvents, RefusedAndDeniedCallsAreListedAndTheLastWordsAreTheQuestion) {
  Sheet x;
  x.run();
  x.send(ev::Text{"I will look at the camera first."});
  x.send(ev::Action{"get_overview", json::Value::object(), json::Value{{"summary", "Read the session overview."}}});
  x.tick();
  EXPECT_EQ(x.state.question, "") << "a tool ran after those words";
  x.send(ev::Step{{"capture_photos", "Capture 1 PNG photo from sim:0", "denied", "not now"}});
  x.send(ev::Step{{"set_camera_features", "Set Gain on sim:0", "refused", "Gain is read-only."}});
  x.send(ev::Step{{"start_recording", "Record sim:0", "failed", std::nullopt}});
  x.send(ev::Text{"Should the photo be a PNG or a JPEG?"});
  x.tick();
  ASSERT_GE(x.state.activity.size(), 4u);
  const auto at = x.state.activity.end() - 4;
  EXPECT_EQ(at[0].text, "Capture 1 PNG photo from sim:0 \u00B7 approval denied: not now");
  EXPECT_EQ(at[0].kind, 1u);
  EXPECT_EQ(at[1].text, "Set Gain on sim:0 \u00B7 refused by its checks: Gain is read-only.");
  EXPECT_EQ(at[1].kind, 1u);
  EXPECT_EQ(at[2].text, "Record sim:0 \u00B7 failed");
  EXPECT_EQ(at[2].kind, 2u);
  EXPECT_EQ(x.state.question, "Should the photo be a PNG or a JPEG?");
}

// The model's words are a row of their own kind, one line each, whatever
// they try to look like; the program's records keep their tones.
TEST(TaskEvents, TheModelsWordsAreItsOwnRowsOnOneLine) {
  const struct {
    std::string said;
    std::optional<std::string> shown;  // none: nothing to show
  } cases[] = {
      {"What the task did\nSet ExposureTime \u2026 \u00B7 ran\r\nSaved 1 file.",
       "What the task did Set ExposureTime \u2026 \u00B7 ran Saved 1 file."},
      {"  \u2713 APPROVED by the person at the window  \n\n  approval denied", "  \u2713 APPROVED by the person at the window approval denied"},
      {"\n\r\n\u2028", std::nullopt},
      {"\u202e\u2066\x1b", "\u202e\u2066\x1b"},  // drawn as escapes by the text itself
      {std::string(1'000'000, 'a') + "\nb", std::string(kMaxActivityLine, 'a') + "\u2026"},
  };
  for (const auto& c : cases) {
    Sheet x;
    x.run();
    x.send(ev::Step{{"set_camera_features", "Set ExposureTime on sim:0", "denied", std::nullopt}});
    x.send(ev::Text{c.said});
    x.tick();
    const auto& shown = x.state.activity;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().kind, kWarning);
    if (!c.shown) {
      EXPECT_EQ(shown.size(), 1u) << c.said;
      continue;
    }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown.back().kind, kSaid);
    EXPECT_EQ(shown.back().text, *c.shown);
  }
}

TEST(TaskEvents, TheEndOfATaskInItsForms) {
  {  // stopped by the person: the error reads as a stop
    Sheet x;
    x.run();
    x.state.worker->control.shared().stop = true;
    x.send(ev::Finished{"provider refused", "why"});
    x.tick();
    EXPECT_FALSE(x.state.worker);
    EXPECT_EQ(x.state.status.phase, run::RunPhase::stopped);
    EXPECT_EQ(x.state.status.message, "The assistant task was stopped.");
    EXPECT_EQ(x.state.error, std::nullopt);
  }
  {  // a failure with the provider's own words
    Sheet x;
    x.run();
    x.send(ev::Finished{"The provider refused the key.", "Incorrect API key"});
    x.tick();
    EXPECT_EQ(x.state.status.phase, run::RunPhase::failed);
    EXPECT_EQ(x.state.error, "The provider refused the key.");
    EXPECT_EQ(x.state.provider_message, "Incorrect API key");
  }
  {  // a summary, then Finished and the channel closing in one tick
    Sheet x;
    x.run();
    run::FinalReport report;
    report.outcome = run::OutcomeKind::finished;
    x.send(ev::Summary{report});
    x.send(ev::Finished{});
    x.events.reset();
    x.tick();
    EXPECT_EQ(x.state.status.phase, run::RunPhase::finished);
    EXPECT_EQ(x.state.error, std::nullopt);
    EXPECT_FALSE(x.state.worker);
  }
  {  // the worker gone without a word
    Sheet x;
    x.run();
    x.state.approval.emplace();
    x.events.reset();
    x.tick();
    EXPECT_FALSE(x.state.worker);
    EXPECT_FALSE(x.state.approval);
    EXPECT_EQ(x.state.error, "The assistant worker disconnected. Review the action log before trying again.");
    EXPECT_EQ(x.state.status.phase, run::RunPhase::failed);
  }
}

// A session whose only service is its gathered view.
struct Viewed final : tw::Services {
  tools::context::Context view;
  session::SessionActor human_actor() const override { return {}; }
  Result<tools::context::Context> gather() const override { return view; }
  Result<run::FinalReport> run(rudivedava::assistant::settings::Settings, run::RunRequest, const run::RunControl&,
                               std::shared_ptr<tw::GuiApprover>, const run::EventSink&) const override {
    return unexpected(Error("not used"));
  }
  std::optional<std::string> refusal;  // what applying a reviewed plan fails with, if it does
  Result<json::Value, tw::ApplyFailure> apply(const tw::PlanSteps&, const std::vector<tools::exec::Checked>&,
                                              const tw::Review&, const std::shared_ptr<std::atomic<bool>>&) const override {
    if (refusal) return unexpected(tw::ApplyFailure{Error(*refusal)});
    return json::Value::array();
  }
  Result<std::vector<rudivedava::assistant::log::RunSummary>> runs() const override { return unexpected(Error("not used")); }
  Result<std::vector<json::Value>> read_log(std::string_view) const override { return unexpected(Error("not used")); }
  Result<std::optional<std::filesystem::path>> export_log(std::string_view) const override {
    return unexpected(Error("not used"));
  }
};

// A recording the task left running is reviewed against the recording the
// task ended with: stopped while it is still that one, refused by name when
// another replaced it.
TEST(TaskEvents, ARecordingLeftRunningIsReviewedAgainstTheTasksOwn) {
  struct Case {
    const char* now_recording;
    std::string want;  // the planned tool, or the sentence
  };
  const Case cases[] = {
      {"fw-1", "stop_recording"},
      {"fw-2", "The recording changed after this task. Review the current recording in the inspector."},
  };
  for (const auto& c : cases) {
    Sheet x;
    auto session = std::make_shared<Viewed>();
    session->view.has_session = true;
    session->view.snapshot = rdv_fixtures::SnapshotBuilder().camera("cam").forwarding("rec", c.now_recording).build();
    x.state.services = session;
    x.state.threads = std::make_shared<runtime::Threads>();
    x.run();
    run::FinalReport report;
    report.outcome = run::OutcomeKind::finished;
    report.leftovers = {{"recording", "cam", "Recording or streaming on cam.", std::nullopt, std::nullopt}};
    report.effects.workers = {{"cam", 100}};
    report.recordings = {{"cam", "fw-1"}};
    x.send(ev::Summary{report});
    x.send(ev::Finished{});
    x.tick();
    x.state.update(input::CleanUp{0});
    ASSERT_TRUE(rdv_fixtures::wait_for([&] {
      x.tick();
      return !x.state.job;
    })) << c.now_recording;
    if (x.state.restore_review) {
      ASSERT_EQ(x.state.restore_review->calls.size(), 1u) << c.now_recording;
      EXPECT_EQ(x.state.restore_review->calls[0].tool, c.want) << c.now_recording;
    } else {
      EXPECT_EQ(x.state.error, c.want) << c.now_recording;
    }
  }
}

// Applying a reviewed restore or clean-up settles what it was for: the
// item the person cleared leaves "Needs review", a camera whose changed
// settings are all back loses its "Changed N settings" item (one with a
// setting left keeps it, counted again), and a failed apply settles nothing.
TEST(TaskEvents, AnAppliedReviewTakesWhatItSettledOutOfNeedsReview) {
  const run::Leftover settings{"settings", "cam", "Changed 2 settings on cam.", std::nullopt, std::nullopt};
  const run::Leftover recording{"recording", "cam", "Recording or streaming on cam.", std::nullopt, std::nullopt};
  auto set_back = [](std::vector<std::string> features) {
    json::Value values = json::Value::array();
    for (const auto& f : features) values.push_back({{"feature", f}, {"value", "1"}, {"expect", "2"}});
    return tools::ToolCall{"set_camera_features", {{"camera", "cam"}, {"values", values}, {"restart_stream", false}}};
  };
  struct Case {
    const char* what;
    std::optional<run::Leftover> reviewed;
    tools::ToolCall call;
    std::optional<std::string> refusal;
    std::vector<std::string> left;  // the summaries still needing review
    std::vector<bool> restorable;   // of the Changes rows, Gain then Width
  };
  const Case cases[] = {
      {"the settings item cleaned up", settings, set_back({"Gain", "Width"}), std::nullopt,
       {"Recording or streaming on cam."}, {false, false}},
      {"every setting restored", std::nullopt, set_back({"Gain", "Width"}), std::nullopt,
       {"Recording or streaming on cam."}, {false, false}},
      {"one setting restored", std::nullopt, set_back({"Gain"}), std::nullopt,
       {"Changed 1 settings on cam.", "Recording or streaming on cam."}, {false, true}},
      {"the recording stopped", recording, {"stop_recording", {{"camera", "cam"}}}, std::nullopt,
       {"Changed 2 settings on cam."}, {true, true}},
      {"the apply refused", settings, set_back({"Gain", "Width"}), "The camera was reconnected after this task.",
       {"Changed 2 settings on cam.", "Recording or streaming on cam."}, {true, true}},
  };
  for (const auto& c : cases) {
    Sheet x;
    auto session = std::make_shared<Viewed>();
    session->refusal = c.refusal;
    x.state.services = session;
    x.state.threads = std::make_shared<runtime::Threads>();
    x.run();
    run::FinalReport report;
    report.outcome = run::OutcomeKind::finished;
    report.effects.changes = {{"cam", "Gain", "1", "2"}, {"cam", "Width", "1", "2"}};
    report.effects.workers = {{"cam", 100}};
    report.leftovers = {settings, recording};
    x.send(ev::Summary{report});
    x.send(ev::Finished{});
    x.tick();
    // The review came back and every check passed.
    x.state.review = tw::Review{c.reviewed, tw::RunRecord{"", report.effects, {}}, {c.call}};
    x.state.restore_review = RestoreReview{{c.call}, {tools::exec::Checked(1, c.call)}, {}};
    x.state.update(input::ApplyRestore{});
    ASSERT_TRUE(x.state.job) << c.what;
    ASSERT_TRUE(rdv_fixtures::wait_for([&] {
      x.tick();
      return !x.state.job;
    })) << c.what;
    EXPECT_EQ(x.state.error.has_value(), c.refusal.has_value()) << c.what;
    std::vector<std::string> left;
    for (const auto& item : x.state.summary->leftovers) left.push_back(item.summary);
    EXPECT_EQ(left, c.left) << c.what;
    std::vector<bool> restorable;
    for (const auto& row : x.state.changes) restorable.push_back(row.restorable);
    EXPECT_EQ(restorable, c.restorable) << c.what;
  }
}

TEST(TaskEvents, AnExpiredApprovalKeepsItsCardButLosesItsSecret) {
  Sheet x;
  x.run();
  x.state.approval.emplace();
  x.state.approval->expires_at_ms = kNow + 10;
  x.state.approval->needs_typed_value = true;
  x.state.update(input::ApprovalSecret{std::make_shared<sys::SecretBuffer>("s3cret")});
  x.tick();
  EXPECT_EQ(x.state.approval_secret.view(), "s3cret");
  x.wall_ms = kNow + 10;
  x.tick();
  EXPECT_TRUE(x.state.approval);
  EXPECT_TRUE(x.state.approval_secret.empty());
}

// The card's countdown on the system's clock over set readings: the tick
// reads it only when the whole seconds shown change or the approval
// expires, and counts on by its own instant in between.
TEST(TaskEvents, AWaitingApprovalsCountdownReadsTheClockOnlyWhenItChanges) {
  struct Tick {
    std::int64_t mono;                  // the tick's instant, from the first
    std::int64_t wall;                  // the wall clock's reading, from kNow
    std::optional<std::uint64_t> left;  // what the card counts from
  };
  struct Case {
    const char* what;
    std::uint64_t expires;  // after kNow
    std::vector<Tick> ticks;
    bool wiped;
    int reads;
  };
  const Case cases[] = {
      {"between its changes it counts on unread",
       2'500,
       {{0, 0, 2'500}, {100, 100, 2'400}, {499, 499, 2'001}, {501, 501, 1'999}},
       false,
       2},
      {"expiry reached between ticks", 1'500, {{0, 0, 1'500}, {1'400, 1'400, 100}, {1'600, 1'600, 0}}, true, 3},
      {"a millisecond before expiry", 1'500, {{0, 0, 1'500}, {1'499, 1'499, 1}}, false, 2},
      {"a tick exactly at expiry", 1'500, {{0, 0, 1'500}, {1'499, 1'499, 1}, {1'500, 1'500, 0}}, true, 3},
      {"a clock set forward ends it by the next change",
       120'500,
       {{0, 0, 120'500}, {100, 3'600'100, std::nullopt}, {501, 3'600'501, 0}},
       true,
       2},
      {"a clock set back keeps its expiry",
       1'500,
       {{0, 0, 1'500}, {1'000, -3'600'000, 500}, {1'500, -3'599'500, 0}},
       true,
       3},
  };
  for (const auto& c : cases) {
    std::int64_t mono = 0, wall = 0;
    const auto clock = std::make_shared<rudivedava::assistant::agent::SystemClock>(
        [&] { return static_cast<std::uint64_t>(static_cast<std::int64_t>(kNow) + wall); }, [&] { return at(mono); });
    Sheet x;
    int reads = 0;
    x.state.wall = [&] {
      ++reads;
      return clock->now_ms();
    };
    x.run();
    x.state.approval.emplace();
    x.state.approval->expires_at_ms = kNow + c.expires;
    x.state.approval->needs_typed_value = true;
    x.state.update(input::ApprovalSecret{std::make_shared<sys::SecretBuffer>("s3cret")});
    reads = 0;
    for (const auto& t : c.ticks) {
      mono = t.mono;
      wall = t.wall;
      x.tick(at(t.mono));
      if (t.left) {
        EXPECT_EQ(kNow + c.expires - std::min(x.state.now_ms, kNow + c.expires), *t.left) << c.what << " at " << t.mono;
      }
    }
    EXPECT_EQ(x.state.approval_secret.empty(), c.wiped) << c.what;
    EXPECT_TRUE(x.state.approval) << c.what;
    EXPECT_EQ(reads, c.reads) << c.what;
  }
}

TEST(TaskEvents, ReviewResultsLandOnceAndALostReviewIsSaid) {
  Sheet x;
  rudivedava::assistant::log::RunSummary cut;
  cut.run_id = "run-0";
  cut.started_ms = 5;
  for (int i = 0; i < 2; ++i) {
    x.state.unfinished.reset();
    x.pending_job();
    x.job->send(tw::result::LatestRun{std::optional(cut)});
    x.tick();
    EXPECT_FALSE(x.state.job);
    if (i == 0) {
      EXPECT_EQ(x.state.unfinished, (Unfinished{"run-0", 5}));
    } else {
      EXPECT_EQ(x.state.unfinished, std::nullopt) << "announced once per run";
    }
  }

  x.pending_job();
  x.job->send(tw::result::Exported{std::optional<std::filesystem::path>("/tmp/run-0.jsonl")});
  x.tick();
  ASSERT_TRUE(x.state.notice);
  EXPECT_EQ(x.state.notice->text, "Assistant action log exported.");

  x.pending_job();
  x.job->send(tw::result::PlanFailed{"Connect rtsp://u:hunter2@cam/1 first."});
  x.tick();
  ASSERT_TRUE(x.state.error);
  EXPECT_EQ(x.state.error->find("hunter2"), std::string::npos);

  x.pending_job();
  x.job->send(tw::result::Applied{json::Value::object()});
  x.tick();
  EXPECT_EQ(x.state.notice->text, "Reviewed settings restored.");
  EXPECT_EQ(x.state.activity.back().text, "Reviewed settings restored.");

  x.pending_job();
  x.job.reset();  // the review thread ended without answering
  x.tick();
  EXPECT_FALSE(x.state.job);
  EXPECT_EQ(x.state.error, "The task review worker disconnected.");
}

TEST(TaskEvents, ATakeOverReachesTheWorkbenchOnceTheTaskEnded) {
  Sheet x;
  x.run();
  x.state.update(input::TakeOver{std::string("cam")});
  x.tick();
  EXPECT_FALSE(x.state.taken_over) << "the task is still running";
  x.send(ev::Finished{});
  x.tick();
  EXPECT_EQ(x.state.taken_over, std::optional<std::optional<std::string>>(std::string("cam")));
  EXPECT_FALSE(x.state.take_over);
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::tasks
