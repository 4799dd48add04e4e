// Booking what an executed task step changed and started, settling the
// recordings it reported, and what outlives the task.

#include "assistant/run/effects.hpp"

#include <gtest/gtest.h>

#include "fixtures/planned.hpp"
#include "fixtures/tool_context.hpp"

namespace rudivedava::assistant::run {
namespace {

using rdv_fixtures::camera_info;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::SnapshotBuilder;

// Recording ids are taken only in this form, 32 lowercase hex digits; the recording test breaks
// the length and the letter case in turn.
const std::string kId = "0123456789abcdef0123456789abcdef";

// Passing std::nullopt builds a feature that has no current value, as the Trigger command below
// does.
genicam::FeatureInfo feature(std::string name, std::optional<json::Value> value, std::string kind = "Float") {
  genicam::FeatureInfo f;
  f.name = std::move(name);
  f.kind = std::move(kind);
  f.value = std::move(value);
  return f;
}

// One camera, sim:0, as a view of the session.
struct View {
  // These are the "before" values the expectations rest on: ExposureTime 1000, Gain 0,
  // GainSelector "All". Trigger has none, so a write to it has no earlier value to book.
  std::vector<genicam::FeatureInfo> features{feature("ExposureTime", 1000), feature("Gain", 0), feature("GainSelector", "All", "Enumeration"),
                                             feature("Trigger", std::nullopt, "Command")};
  // Giving the later view another number is how a test plays a restarted camera worker.
  std::uint32_t worker = 100;
  bool present = true;
  std::optional<std::string> forwarding_id;
  bool carried_over = false;
  std::vector<scheduling::CaptureJob> jobs;
  std::optional<std::string> dataset;
  std::optional<auto_::AutoStatus> automatic;

  // A name that isn't in the list is ignored without an error, so a misspelt name leaves the view
  // unchanged. Names must be unique, because the value is moved into the first match.
  void set(const std::string& name, json::Value value) {
    for (auto& f : features)
      if (f.name == name) f.value = std::move(value);
  }
  // Each call builds a new snapshot from a copy of the features, so a later set() can't alter a
  // context that was already built.
  tools::context::Context context() const {
    SnapshotBuilder s;
    // With present off, the camera and all that hangs on it (recording, jobs, auto state) are
    // missing from the snapshot, while the dataset stays.
    if (present) {
      s.camera(camera_info("sim:0"), worker).last().features = std::make_shared<const std::vector<genicam::FeatureInfo>>(features);
      if (forwarding_id) s.forwarding("rtmp://host/live", forwarding_id);
      s.last().carried_over = carried_over;
      s.last().jobs = jobs;
      s.last().auto_ = automatic;
    }
    if (dataset) s.dataset(dataset);
    return ContextBuilder{}.snapshot(s).build();
  }
};

// Holds the run state that booking reads and updates. Tests fill in the fields they need, call
// book(), then look at the same fields to see what moved.
struct Task {
  EffectBooks books;
  RunScope scope;
  std::optional<std::string> bound_dataset;
  // Starts true so that the dataset test can see booking clear it.
  bool dataset_changed = true;
  HumanTracker tracker;
  approval::ApprovalPolicy approvals{false};
  std::set<std::string> scope_cameras;
  std::map<std::string, std::string> aliases;
  std::vector<std::pair<std::string, std::string>> undo;

  Task() { scope.cameras = {"sim:0"}; }

  // Books one executed step. The before and after views stand for the session around the call, and
  // replies are the tool's answers. A change can come from a reply or from the difference between
  // the views, so a test that passes no replies relies on the views alone.
  void book(std::string tool, json::Value args, const View& before, std::vector<json::Value> replies, const View& after,
            std::vector<tools::exec::Op> ops = {}) {
    tools::exec::Checked checked(1, tools::ToolCall{std::move(tool), std::move(args)});
    checked.commands = std::move(ops);
    auto fresh = after.context();
    book_step_effects(books, {scope, bound_dataset, dataset_changed, tracker, approvals, scope_cameras}, checked, before.context(),
                      replies, fresh, {aliases, undo});
  }
};

// Builds the reply of a settings write: {"after": [{"name": ..., "value": ...}]} with a single
// entry.
json::Value set_reply(const std::string& name, json::Value value) {
  return {{"after", json::Value::array({{{"name", name}, {"value", std::move(value)}}})}};
}

// Two writes to one feature must merge into one change that spans both, while the experiment list
// keeps a line for each write.
TEST(StepEffects, SettingChangesKeepTheFirstValueAndMoveTheBaseline) {
  Task task;
  // The first call names the camera by its alias and the second by its id. Both must land under
  // sim:0, or the two writes could not merge.
  task.aliases = {{"Bench", "sim:0"}};
  View v;
  View after = v;
  after.set("ExposureTime", 2000);
  task.book("set_camera_features", {{"camera", "Bench"}}, v, {set_reply("ExposureTime", 2000), set_reply("Trigger", 1)}, after);
  View later = after;
  later.set("ExposureTime", 3000);
  task.book("set_camera_features", {{"camera", "sim:0"}}, after, {set_reply("ExposureTime", 3000)}, later);

  // 1000 to 2000 and then 2000 to 3000 becomes 1000 to 3000: the first "before" is kept and the
  // last "after" wins. Putting the setting back therefore returns to the value from before the
  // task.
  EXPECT_EQ(task.books.setting_changes, (std::vector<SettingChange>{{"sim:0", "ExposureTime", "1000", "3000", false}}));
  EXPECT_EQ(task.books.experiments,
            (std::vector<std::string>{"sim:0 ExposureTime: 1000 \xE2\x86\x92 2000", "sim:0 ExposureTime: 2000 \xE2\x86\x92 3000"}));
  // A command had no value before: no change booked, but the baseline moves.
  EXPECT_EQ((task.tracker.values[{"sim:0", "Trigger"}]), "1");
  EXPECT_EQ((task.tracker.values[{"sim:0", "ExposureTime"}]), "3000");
  // The set started empty, so booking itself added the camera, under its id and not its alias.
  EXPECT_EQ(task.scope_cameras, (std::set<std::string>{"sim:0"}));
  // The baseline now holds 3000, the same as the session, so the task's own write isn't reported
  // as somebody else's change.
  EXPECT_TRUE(task.tracker.camera_changes(later.context(), task.scope_cameras, "assistant:1:x").empty());
}

// Covers when a change is marked selector-dependent, and which camera commands have their side
// effects booked as changes.
TEST(StepEffects, SelectorsBanksAndAutomaticAdjustmentsDecideWhatIsRecorded) {
  Task written;
  View v;
  View after = v;
  after.set("Gain", 6);
  after.set("GainSelector", "Red");
  // Gain is written in the same call as GainSelector, so its value belongs to the selected "Red"
  // and not to the "All" that was active before. That is why Gain gets the mark and the selector
  // itself does not.
  written.book("set_camera_features",
               {{"camera", "sim:0"}, {"values", json::Value::array({{{"feature", "GainSelector"}}, {{"feature", "Gain"}}})}}, v,
               {json::Value{{"after", json::Value::array({{{"name", "GainSelector"}, {"value", "Red"}}, {{"name", "Gain"}, {"value", 6}}})}}},
               after);
  ASSERT_EQ(written.books.setting_changes.size(), 2u);
  EXPECT_TRUE(written.books.setting_changes[0].selector_dependent);   // Gain
  EXPECT_FALSE(written.books.setting_changes[1].selector_dependent);  // GainSelector

  Task setup;
  // The last list of the operation names the selector-dependent features. ExposureTime is only in
  // the list before it, so a change to it must stay unmarked.
  tools::exec::Op::ApplySetup apply{
      {}, rdv_fixtures::planned(session::SessionCommand(session::ApplySetup{})), {"Gain", "ExposureTime"}, {"Gain"}};
  setup.book("apply_camera_setup", {{"camera", "sim:0"}}, v, {}, after, {tools::exec::Op(apply)});
  for (const auto& change : setup.books.setting_changes) EXPECT_EQ(change.selector_dependent, change.feature == "Gain") << change.feature;

  View adjusted = v;
  adjusted.set("ExposureTime", 1800);
  Task once;
  // The camera picks the new exposure itself and no reply carries it, so the change from 1000 to
  // 1800 can only come from comparing the two views.
  once.book("run_camera_command", {{"camera", "sim:0"}, {"command", "ExposureAutoOnce"}}, v, {}, adjusted);
  EXPECT_EQ(once.books.setting_changes, (std::vector<SettingChange>{{"sim:0", "ExposureTime", "1000", "1800", false}}));
  Task other;
  // The views differ exactly as before, but this command isn't one that adjusts settings, so the
  // difference must not be booked as the task's.
  other.book("run_camera_command", {{"camera", "sim:0"}, {"command", "TriggerSoftware"}}, v, {}, adjusted);
  EXPECT_TRUE(other.books.setting_changes.empty());
}

// A recording passes through two stages: accepted when the tool reports a valid id, then owned
// once the session shows that id on the camera under the same worker.
TEST(StepEffects, RecordingsAreAcceptedByIdAndConfirmedByTheSession) {
  View v;
  // The first id is one character short with 31, the second has the right length but capital
  // letters. Neither may be booked.
  for (const std::string& bad : std::vector<std::string>{kId.substr(1), "0123456789ABCDEF0123456789ABCDEF"}) {
    Task task;
    task.book("start_recording", {{"camera", "sim:0"}}, v, {{{"forwarding_id", bad}}}, v);
    EXPECT_TRUE(task.books.accepted_forwarding.empty()) << bad;
  }

  Task task;
  View vanished = v;
  vanished.present = false;
  // The reply is valid but the camera is missing from the later view, so the recording can't be
  // confirmed and stays in the accepted stage.
  task.book("start_recording", {{"camera", "sim:0"}}, v, {{{"forwarding_id", kId}}}, vanished);
  EXPECT_EQ(task.books.accepted_forwarding, (std::set<std::string>{"sim:0"}));
  // An unconfirmed recording must still be listed as a leftover, with wording that admits its
  // state is unknown, since it may be running.
  EXPECT_EQ(task.books.leftovers(vanished.context().snapshot.cameras).at(0).summary,
            "A recording or stream was accepted on sim:0. Its current state is unavailable; review the camera before starting "
            "more work.");
  View confirmed = v;
  confirmed.forwarding_id = kId;
  // The camera is back with the same id and the same worker 100, so the entry moves from accepted
  // to owned.
  task.books.settle_forwarding(confirmed.context().snapshot.cameras);
  EXPECT_TRUE(task.books.accepted_forwarding.empty());
  EXPECT_TRUE(task.books.forwarding_cameras.contains("sim:0"));
  EXPECT_EQ(task.books.owned_recordings(), (std::map<std::string, std::string>{{"sim:0", kId}}));
  EXPECT_EQ(task.books.leftovers(confirmed.context().snapshot.cameras),
            (std::vector<Leftover>{{"recording", "sim:0", "Recording or streaming on sim:0.", std::nullopt, std::nullopt}}));

  Task restarted;
  // The later view has no camera, so worker 100 can only be known from the view before the step.
  restarted.book("start_recording", {{"camera", "sim:0"}}, v, {{{"forwarding_id", kId}}}, vanished);
  View back = confirmed;
  // The id matches but the worker is now 101. The accepted entry is settled by dropping it, and no
  // ownership follows.
  back.worker = 101;
  restarted.books.settle_forwarding(back.context().snapshot.cameras);
  EXPECT_TRUE(restarted.books.accepted_forwarding.empty());
  EXPECT_FALSE(restarted.books.forwarding_cameras.contains("sim:0"));
  EXPECT_TRUE(restarted.books.owned_recordings().empty()) << "a recording under another worker is not the task's";
}

// After a worker restart the recording, undo tokens and approvals of that camera no longer hold
// and must go, while those of other cameras stay.
TEST(StepEffects, ARestartedWorkerDropsWhatTheTaskKnewOfTheCamera) {
  Task task;
  View v;
  // The id is already visible in both views, so this booking confirms the recording at once,
  // without a separate settling call.
  v.forwarding_id = kId;
  View after = v;
  after.set("Gain", 6);
  // The sim:9 token is there to show that only the restarted camera loses its tokens.
  task.undo = {{"sim:0", "t1"}, {"sim:9", "t9"}};
  task.book("start_recording", {{"camera", "sim:0"}}, v, {{{"forwarding_id", kId}}, set_reply("Gain", 6)}, after);
  ASSERT_TRUE(task.books.forwarding_cameras.contains("sim:0"));
  // Gives the approvals something to lose: a grant for changing settings on sim:0, which the
  // restart has to revoke.
  task.approvals.record(
      [] {
        tools::exec::Checked c(2, tools::ToolCall{"set_camera_features", {{"camera", "sim:0"}}});
        c.risk = tools::Risk::bounded;
        return c;
      }(),
      approval::ApprovalDecision::approved({"cli:1", "CLI 1", session::ActorKind::human}, true));

  View connected = after;
  connected.worker = 200;
  // Works on a copy, so the main task keeps its state from before the restart for the second half
  // of the test.
  Task reconnect = task;
  reconnect.book("connect_camera", {{"camera", "sim:0"}}, after, {}, connected);
  EXPECT_TRUE(reconnect.books.forwarding_cameras.contains("sim:0"));  // connecting never counts as a restart

  // The tool only reads, yet the worker went from 100 to 200 during the step. Booking must compare
  // workers whatever the tool was.
  task.book("get_camera_features", {{"camera", "sim:0"}}, after, {}, connected);
  EXPECT_FALSE(task.books.forwarding_cameras.contains("sim:0"));
  EXPECT_FALSE(task.books.forwarding_ids.contains("sim:0"));
  EXPECT_EQ(task.undo, (std::vector<std::pair<std::string, std::string>>{{"sim:9", "t9"}}));
  EXPECT_EQ(task.books.undo_tokens, task.undo);
  // The Gain change stays on record but carries the mark that makes restore() skip it.
  EXPECT_TRUE(task.books.setting_changes.at(0).selector_dependent);
  EXPECT_EQ(task.approvals.grant_count(), 0u);
  // The new worker becomes the known one, so later steps are compared with 200.
  EXPECT_EQ(task.books.task_workers.at("sim:0"), 200u);
}

// When the task itself opens or closes a dataset, its binding, scope and baseline follow, so it
// isn't stopped by its own action.
TEST(StepEffects, TheTasksOwnDatasetOperationsMoveTheBinding) {
  Task task;
  task.bound_dataset = "s1";
  task.scope.dataset = "s1";
  View v;
  v.dataset = "s1";
  task.tracker = HumanTracker::make(v.context(), {"sim:0"});
  auto grant = tools::exec::Checked(3, tools::ToolCall{"annotate_dataset", json::Value::object()});
  grant.risk = tools::Risk::bounded;
  // Ties the grant to the dataset that is about to be replaced. An approval given for s1 must not
  // carry over to s2.
  grant.resources = {"dataset:s1"};
  task.approvals.record(grant, approval::ApprovalDecision::approved({"cli:1", "CLI 1", session::ActorKind::human}, true));

  View opened = v;
  opened.dataset = "s2";
  task.book("open_dataset", json::Value::object(), v, {{{"slot_id", "s2"}}}, opened);
  EXPECT_EQ(task.bound_dataset, "s2");
  EXPECT_EQ(task.scope.dataset, "s2");
  EXPECT_FALSE(task.dataset_changed);
  EXPECT_EQ(task.approvals.grant_count(), 0u);
  EXPECT_TRUE(task.tracker.dataset_changes(opened.context(), true).empty());

  View closed = v;
  closed.dataset.reset();
  // Raised again so that the close has to clear it on its own, not inherit the result of the open.
  task.dataset_changed = true;
  task.book("close_dataset", json::Value::object(), opened, {}, closed);
  EXPECT_EQ(task.bound_dataset, std::nullopt);
  EXPECT_EQ(task.scope.dataset, std::nullopt);
  EXPECT_FALSE(task.dataset_changed);
}

// The books list more than may be reported: each kind of leftover is checked against the session,
// and finished or foreign work is left out.
TEST(Leftovers, OnlyWhatTheTaskStartedAndStillRuns) {
  EffectBooks books;
  // Width went from 640 back to 640, so it isn't counted and the summary says 1 setting, not 2.
  books.setting_changes = {{"sim:0", "Gain", "0", "6", false}, {"sim:0", "Width", "640", "640", false}};
  books.task_schedules = {{"sim:0", 4}, {"sim:0", 5}};
  books.auto_cameras = {"sim:0"};
  books.forwarding_cameras = {"sim:0"};
  books.forwarding_ids = {{"sim:0", kId}};
  // The view runs worker 100, so the recording isn't the task's even though its id matches. The
  // schedule, auto exposure and settings entries are still reported.
  books.task_workers = {{"sim:0", 99}};  // the worker restarted since
  View v;
  v.forwarding_id = kId;
  v.jobs = {scheduling::CaptureJob{}, scheduling::CaptureJob{}};
  v.jobs[0].id = 4;
  v.jobs[0].status = scheduling::JobStatus::running;
  // Job 5 belongs to the task too, but it is complete, so only job 4 is left.
  v.jobs[1].id = 5;
  v.jobs[1].status = scheduling::JobStatus::complete;
  v.automatic = auto_::AutoStatus{};
  v.automatic->state = "running";
  EXPECT_EQ(books.leftovers(v.context().snapshot.cameras),
            (std::vector<Leftover>{{"schedule", "sim:0", "Schedule #4 on sim:0.", 4, std::nullopt},
                                   {"auto", "sim:0", "Auto exposure remains on for sim:0.", std::nullopt, std::nullopt},
                                   {"settings", "sim:0", "Changed 1 settings on sim:0.", std::nullopt, std::nullopt}}));
}

}  // namespace
}  // namespace rudivedava::assistant::run
