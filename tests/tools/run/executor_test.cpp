// Step execution through a scripted host: camera operations with their
// before and after values, change tokens and undo, the restartable
// sequence, connections carried into later steps, datasets acknowledged
// by an earlier step, and the start confirmation of recordings.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "destination/destination.hpp"
#include "exec_fixtures.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/planned.hpp"
#include "login_address/address.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::tools::exec {
namespace {

using namespace std::chrono_literals;
using rdv_fixtures::camera_with_features;
using rdv_fixtures::error_of;
using rdv_fixtures::FakeSources;
using rdv_fixtures::forward;
using rdv_fixtures::HookedHost;
using rdv_fixtures::no_stop;
using rdv_fixtures::planned;
using rdv_fixtures::ScriptedHost;
using rdv_fixtures::SnapshotBuilder;
using rdv_fixtures::TestClock;
using session::SessionCommand;

// Two distinct forward identities. Scripted replies report kId, while kOtherId only appears in a
// snapshot to show that the camera now runs a different forward.
constexpr const char* kId = "0123456789abcdef0123456789abcdef";
constexpr const char* kOtherId = "fedcba9876543210fedcba9876543210";

// Builds a set_many with the single pair Gain and value. The value travels as text, so
// set_gain("4") sends the string "4" while replies and snapshots hold numbers.
PlannedCommand set_gain(std::string value) {
  return planned(SessionCommand(session::SetMany{{{"Gain", std::move(value)}}}));
}

// Reduces sent operations to their words in sending order, so that a test can compare a whole
// sequence, including what must be absent from it.
std::vector<std::string> words(const std::vector<rdv_fixtures::SentOperation>& sent) {
  std::vector<std::string> out;
  for (const auto& s : sent) out.push_back(s.op);
  return out;
}

// One executor with everything it talks to. The clock's functions capture the address of the clock
// member, so a Bench must stay where it was built once run() has been called. The executor is
// declared last and is therefore destroyed before the members it was built from.
struct Bench {
  std::shared_ptr<ScriptedHost> script = std::make_shared<ScriptedHost>();
  std::shared_ptr<HookedHost> host = std::make_shared<HookedHost>(script);
  FakeSources sources;
  TestClock clock;
  std::shared_ptr<SecretSource> secrets = std::make_shared<NoSecrets>();
  std::unique_ptr<Executor> executor;

  // Every Bench starts with cam-1 at Gain 1 and ExposureTime 100, which is where the 1.0 and 100.0
  // of the "before" values below come from.
  Bench() { script->set_snapshot(camera_with_features().build()); }
  // Builds the executor on first use and returns that same one afterwards. Aliases, changes,
  // effects and forwardings thus carry over from step to step within a Bench, and a test that
  // needs a clean run takes a new Bench.
  Executor& run() {
    if (!executor) executor = std::make_unique<Executor>(host, secrets, sources, clock.clock());
    return *executor;
  }
};

// Puts the operations straight into a checked step without running the plan's check, so a test can
// hand the executor steps that a check might refuse. The call's camera is cam-1 whatever the
// operations target, and the summary comes back in the step's result.
Checked step_with(std::vector<Op> ops, std::string tool = "set_camera_features", StepId id = 1) {
  Checked c(id, ToolCall{std::move(tool), json::Value{{"camera", "cam-1"}}});
  c.summary = "Set camera settings on cam-1.";
  c.commands = std::move(ops);
  return c;
}

// A target that already names a connected camera by its ID. A typed target instead has to be
// resolved through an earlier connection, as the refusal of sim:7 shows.
const CameraTarget kCam{CameraTarget::connected, "cam-1"};

TEST(CameraCommand, ReportsTrackedValuesBeforeAndAfter) {
  {
    Bench b;  // the reply's own values stand as "after"; one snapshot
    // The reply holds the integer 4 while the snapshot stays at Gain 1.0, so an "after" taken from
    // the snapshot would show the wrong number here.
    b.script->reply("set_many", json::Value{{"values", json::Value::array({json::Value{{"name", "Gain"}, {"value", 4}}})}});
    // No names are passed to track, yet Gain is reported: a set_many's settings are tracked
    // without being listed.
    const json::Value reply = b.run().run_camera_command(kCam, set_gain("4"), {});
    EXPECT_EQ(reply["before"], json::parse(R"([{"name":"Gain","value":1.0}])"));
    EXPECT_EQ(reply["after"], json::parse(R"([{"name":"Gain","value":4}])"));
    EXPECT_EQ(b.script->snapshots(), 1);
  }
  {
    Bench b;  // a reply without values (one feature set): a fresh snapshot gives "after"
    b.script->reply("set", json::value_of(session::SetReply{.name = "Gain", .value = 4}));
    // The hook runs once the reply is queued up for return, so the first snapshot still has Gain 1
    // and only the second one has Gain 4. Setting the new snapshot earlier would make "before"
    // read 4 as well.
    b.host->after = [&](const std::string&) { b.script->set_snapshot(camera_with_features(4).build()); };
    const json::Value reply =
        b.run().run_camera_command(kCam, planned(SessionCommand(session::Set{"Gain", "4"})), {"Gain", "ExposureTime"});
    // ExposureTime is listed because the caller tracks it, although the command sets only Gain. It
    // stays at 100.0 on both sides.
    EXPECT_EQ(reply["before"], json::parse(R"([{"name":"Gain","value":1.0},{"name":"ExposureTime","value":100.0}])"));
    EXPECT_EQ(reply["after"], json::parse(R"([{"name":"Gain","value":4.0},{"name":"ExposureTime","value":100.0}])"));
    EXPECT_EQ(b.script->snapshots(), 2);
  }
  {
    Bench b;  // nothing tracked and no forward: no snapshot, no before or after
    b.script->reply("start", json::Value{{"streaming", true}});
    const json::Value reply = b.run().run_camera_command(kCam, planned(SessionCommand(session::Start{})), {});
    EXPECT_FALSE(reply.contains("before"));
    EXPECT_EQ(b.script->snapshots(), 0);
  }
}

// All three calls must fail before the host sees an operation. Only the unconnected target has its
// wording fixed; for the bad feature name and the malformed forward ID any error will do.
TEST(CameraCommand, RefusesUnconnectedTargetsAndInvalidOperationsUnsent) {
  Bench b;
  EXPECT_EQ(error_of([&] { b.run().run_camera_command({CameraTarget::typed, "sim:7"}, set_gain("1"), {}); }),
            "Connect sim:7 before running this camera command.");
  EXPECT_NE(error_of([&] {
              b.run().run_camera_command(kCam, planned(SessionCommand(session::SetMany{{{"Bad name", "1"}}})), {});
            }),
            "(no error)");
  EXPECT_NE(
      error_of([&] { b.run().run_camera_command(kCam, planned(SessionCommand(session::StopForwardIf{"nope"})), {}); }),
      "(no error)");
  EXPECT_TRUE(b.script->sent().empty());
}

// A set_many's reply that records its change, as a camera's history
// writes it.
json::Value recorded(const char* camera, const char* token) {
  // The token and camera in camera_change are what the executor records in its changes and what a
  // later undo looks up, so tests vary just these two.
  return json::Value{
      {"values", json::Value::array({json::Value{{"name", "Gain"}, {"value", 2}}})},
      {"camera_change",
       json::Value{{"camera", camera}, {"label", "Set Gain"}, {"last_changed_at_us", 1}, {"token", token}}}};
}
// A complete reply to replay_camera_change. The replay case in the next test shows that leaving
// out "camera" makes the operation fail.
json::Value replayed(const char* camera) {
  return json::Value{{"auto", nullptr},
                     {"camera", camera},
                     {"features", json::Value::array()},
                     {"history", json::Value{{"entries", json::Value::array()}}},
                     {"undone", "Set Gain"},
                     {"streaming", false}};
}

// A reply that does not read as its record fails as the operation's
// failure naming the field, and leaves nothing recorded as done.
TEST(CameraCommand, RepliesThatDoNotReadFailAsTheOperation) {
  // The operation word serves twice: it selects the scripted reply and must appear in the error.
  // The field is the part of the reply that the error has to name.
  struct Case {
    const char* name;
    const char* op;
    json::Value reply;
    PlannedCommand command;
    const char* field;
  };
  const Case cases[] = {
      {"a change named by its token alone", "set_many",
       [] {
         // Starts from a reply that reads correctly and replaces one member, so the failure can
         // only come from that member.
         json::Value reply = recorded("cam-1", "t-1");
         reply["camera_change"] = "t-1";
         return reply;
       }(),
       set_gain("2"), "camera_change"},
      {"a change without its token", "set_many",
       [] {
         // Here the change stays an object and loses only its token, which must be reported as
         // "token" and not as the whole "camera_change".
         json::Value reply = recorded("cam-1", "t-1");
         reply["camera_change"].erase("token");
         return reply;
       }(),
       set_gain("2"), "token"},
      {"a set without the value read back", "set", json::Value{{"name", "Gain"}},
       planned(SessionCommand(session::Set{"Gain", "2"})), "value"},
      {"a replay without its camera", "replay_camera_change", json::Value{{"auto", nullptr}, {"streaming", false}},
       planned(SessionCommand(session::ReplayCameraChange{"t-1", true})), "camera"},
      {"a forward without its identity", "forward", json::Value{{"forwarding", "x"}, {"since_ms", 1}},
       planned(forward()), "forwarding_id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.script->reply(c.op, c.reply);
    Executor& e = b.run();
    try {
      e.run_camera_command(kCam, c.command, {});
      // Reached only when no error was thrown. It records a failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "answered as if it succeeded";
    } catch (const Error& failed) {
      EXPECT_EQ(failed.category(), Category::operation_failed);
      EXPECT_NE(failed.text().find(std::string("the session answered ") + c.op), std::string::npos) << failed.text();
      EXPECT_NE(failed.text().find(c.field), std::string::npos) << failed.text();
    }
    // The reply has to be read in full before anything is recorded. Otherwise a later undo could
    // pick up a change that the executor reported as failed.
    EXPECT_TRUE(e.changes.empty());
    EXPECT_TRUE(e.effects.empty());
  }
}

TEST(Undo, TakesThisRunsNewestTokenOnThatCameraOnly) {
  Bench b;
  SnapshotBuilder s = camera_with_features();
  s.camera("cam-2");
  b.script->set_snapshot(s.build());
  // Replies to the same word are handed out in the order they were queued: Gain 2 gets t-old, Gain
  // 3 gets t-new and the command on cam-2 gets t-other.
  b.script->reply("set_many", recorded("cam-1", "t-old"));
  b.script->reply("set_many", recorded("cam-1", "t-new"));
  b.script->reply("set_many", recorded("cam-2", "t-other"));
  b.script->reply("replay_camera_change", replayed("cam-1"));
  Executor& e = b.run();
  e.run_step(step_with({Op::CameraCommand{kCam, set_gain("2")}, Op::CameraCommand{kCam, set_gain("3")},
                        Op::CameraCommand{{CameraTarget::connected, "cam-2"}, set_gain("4")}}),
             no_stop());
  EXPECT_EQ(e.changes.size(), 3u);

  // Without a token of its own, the undo searches this executor's changes. The newest of all is
  // t-other, but it belongs to cam-2, so the newest one on cam-1, t-new, must be sent.
  e.run_step(step_with({Op::Undo{kCam, std::nullopt}}, "undo_camera_change"), no_stop());
  const auto sent = b.script->sent();
  EXPECT_EQ(sent.back().op, "replay_camera_change");
  EXPECT_EQ(sent.back().camera, "cam-1");
  EXPECT_EQ(sent.back().command["token"], "t-new");
  EXPECT_EQ(sent.back().command["undo"], true);

  // cam-3 has no recorded change. The number of sent operations is compared before and after,
  // because the earlier steps already left entries in the list.
  const std::size_t before = b.script->sent().size();
  EXPECT_EQ(error_of([&] {
              e.run_step(step_with({Op::Undo{{CameraTarget::connected, "cam-3"}, std::nullopt}}, "undo_camera_change"),
                         no_stop());
            }),
            "There is no camera change from this caller to restore.");
  EXPECT_EQ(b.script->sent().size(), before);
}

// stop, set_many, start with one failure (or two) scripted.
// What the session answers a stop, the set_many and the starts after it,
// behind any failure already queued.
void answer_restart(ScriptedHost& script) {
  // Two starts are queued because a failed start is tried once more. A run that needs only one
  // leaves the other unused.
  script.reply("stop", json::Value{{"streaming", false}});
  script.reply("set_many", recorded("cam-1", "t-1"));
  for (int i = 0; i < 2; ++i) script.reply("start", json::Value{{"streaming", true}});
}

TEST(Restartable, ResumesAcquisitionWhateverFails) {
  // Each entry in failing makes one operation of that word fail, so listing "start" twice fails
  // both the planned start and the attempt to resume.
  struct Row {
    std::string name;
    std::vector<std::string> failing;  // operation words, in the order they fail
    std::vector<std::string> sent;
    std::string error;
  };
  // A failed stop ends the sequence at once, with no start sent. After a successful stop, a
  // failing set_many still leads to a start, and a failing start to a second one. When resuming
  // works, the first failure is what gets reported; when it fails too, the error names both, as in
  // the last row.
  const Row rows[] = {
      {"all pass", {}, {"stop", "set_many", "start"}, "(no error)"},
      {"stop fails", {"stop"}, {"stop"}, "stop refused"},
      {"set_many fails", {"set_many"}, {"stop", "set_many", "start"}, "set_many refused"},
      {"start fails, resumed", {"start"}, {"stop", "set_many", "start", "start"}, "start refused"},
      {"set_many and both starts fail",
       {"set_many", "start", "start"},
       {"stop", "set_many", "start", "start"},
       "Acquisition could not resume after set_many refused: start refused"},
  };
  for (const Row& r : rows) {
    Bench b;
    for (const auto& w : r.failing) b.script->fail(w, Error(w + " refused"));
    answer_restart(*b.script);
    const Op op = Op::Restartable{
        kCam, {planned(SessionCommand(session::Stop{})), set_gain("5"), planned(SessionCommand(session::Start{}))}};
    // Stays empty when run_step throws, so the checks on the result below apply only to the row
    // that passes.
    std::optional<StepResult> result;
    EXPECT_EQ(error_of([&] { result = b.run().run_step(step_with({op}), no_stop()); }), r.error) << r.name;
    EXPECT_EQ(words(b.script->sent()), r.sent) << r.name;
    if (result) {
      // A restartable sequence gives one result for the whole operation, with the replies of its
      // commands nested inside. Index 1 is the set_many between stop and start.
      const json::Value& values = result->results.at(0)["results"];
      ASSERT_EQ(values.size(), 3u);
      EXPECT_EQ(values[1]["before"], json::parse(R"([{"name":"Gain","value":1.0}])")) << r.name;
    }
  }
}

TEST(Restartable, StopRequestedAfterTheStopSkipsTheSettingsAndResumes) {
  Bench b;
  answer_restart(*b.script);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // Raises the flag right after the stop was answered, which is the moment when the camera is idle
  // and the settings are still to come.
  b.host->after = [&](const std::string& op) {
    if (op == "stop") stop->store(true);
  };
  const Op op = Op::Restartable{
      kCam, {planned(SessionCommand(session::Stop{})), set_gain("5"), planned(SessionCommand(session::Start{}))}};
  EXPECT_EQ(error_of([&] { b.run().run_step(step_with({op}), stop); }),
            "The camera task was stopped after acquisition resumed.");
  // The set_many is dropped but the start is still sent, so a requested stop does not leave
  // acquisition off. The error comes only after that start.
  EXPECT_EQ(words(b.script->sent()), (std::vector<std::string>{"stop", "start"}));
}

TEST(RunStep, RefusesErrorsAndStopsBetweenOperations) {
  {
    Bench b;
    Checked c = step_with({});
    // An error issue on the step itself is enough for refusal, even though there is no operation
    // to run.
    c.issue(issue_for_field("camera", "Choose a camera."));
    EXPECT_EQ(error_of([&] { b.run().run_step(c, no_stop()); }), "Review the errors in this step before running it.");
  }
  {
    // A step without operations is valid: it returns its summary with empty results and an empty
    // watch list.
    Bench b;
    const StepResult r = b.run().run_step(step_with({}), no_stop());
    EXPECT_EQ(r.to_json(), json::parse(R"({"results":[],"summary":"Set camera settings on cam-1.","watch":[]})"));
  }
  {
    Bench b;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The flag is raised after the first operation's answer. The executor looks at it before going
    // on, so start is sent and the second operation is not.
    b.host->after = [&](const std::string&) { stop->store(true); };
    b.script->reply("start", json::Value{{"streaming", true}});
    Executor& e = b.run();
    EXPECT_EQ(error_of([&] {
                e.run_step(step_with({Op::CameraCommand{kCam, planned(SessionCommand(session::Start{}))},
                                      Op::CameraCommand{kCam, planned(SessionCommand(session::Stop{}))}}),
                           stop);
              }),
              "The camera task was stopped.");
    EXPECT_EQ(words(b.script->sent()), (std::vector<std::string>{"start"}));
    // The step throws, but the start did happen, so its reply must remain in the effects for the
    // caller to see.
    EXPECT_EQ(e.effects, (std::vector<json::Value>{json::Value{{"streaming", true}}}));
  }
}

TEST(RunStep, ListsJobsAndTimedRecordingsToWatch) {
  Bench b;
  b.script->reply("cancel_job", json::Value{{"cancelled", 3}});
  // Serialised from the reply type itself, so the scripted JSON has the fields that the executor
  // expects to read; only the job's ID is set by hand.
  replies::ScheduleReply scheduled;
  scheduled.job.id = 3;
  b.script->reply("schedule", json::value_of(scheduled));
  // A timed recording that has already reached its end.
  const json::Value timed{
      {"forwarding", "x.mp4"}, {"forwarding_id", kId}, {"since_ms", 1}, {"until_ms", rdv_fixtures::kToolNowMs - 1}};
  // The snapshot never shows this forward. The step still passes because until_ms is 1 ms before
  // the clock's wall time, so the recording counts as finished.
  b.script->reply("forward", timed);
  session::Schedule schedule;
  schedule.output = "/tmp/shots/j-{seq}.png";
  schedule.count = 1;
  schedule.timeout_ms = 5000;
  schedule.format = "png";
  schedule.interval_ms = 100;
  schedule.storage = storage::StoragePolicy::defaults();
  const StepResult r =
      b.run().run_step(step_with({Op::CameraCommand{kCam, planned(SessionCommand(session::CancelJob{3}))},
                                  Op::CameraCommand{kCam, planned(SessionCommand(schedule))},
                                  Op::CameraCommand{kCam, planned(forward())}}),
                       no_stop());
  EXPECT_EQ(r.results.size(), 3u);
  // All three replies are results, but only the scheduled job and the timed recording are things
  // to wait for. The cancelled job must not be listed.
  EXPECT_EQ(r.watch, (std::vector<json::Value>{json::value_of(scheduled), timed}));
}

TEST(Connect, LaterStepsReachTheConnectedCameraByItsSelector) {
  Bench b;
  // The reply gives the camera the ID cam-9, which matches none of the names used to ask for it.
  // Later steps therefore depend on the aliases recorded from this connect.
  b.script->reply("connect", json::value_of(session::ConnectReply{types::CameraInfo{.id = "cam-9"}, 7}));
  Executor& e = b.run();
  Checked connect(1, ToolCall{"connect_camera", json::Value{{"camera", "Front door"}}});
  connect.commands = {rdv_fixtures::planned_connect("sim:0?fps=30", false)};
  e.run_step(connect, no_stop());
  // A connect is sent without a camera, since no ID exists until it is answered.
  EXPECT_EQ(b.script->sent().at(0).camera, std::nullopt);
  EXPECT_EQ(b.script->sent().at(0).command["timeout_ms"], 10000);
  // Three names must lead to cam-9: the planned selector in full, the selector without its query,
  // and the name given in the tool call.
  for (const char* name : {"sim:0?fps=30", "sim:0", "Front door"}) {
    EXPECT_EQ(e.camera_for({CameraTarget::typed, name}), "cam-9") << name;
  }

  Bench missing;
  // A null "connected" is a readable answer that holds no camera, so it has its own message. The
  // empty object further down is a camera record that cannot be read and fails as the operation.
  missing.script->reply("connect", json::Value{{"connected", nullptr}, {"worker_pid", 7}});
  EXPECT_EQ(error_of([&] { missing.run().run_step(connect, no_stop()); }), "The connection did not return a camera ID.");

  // A camera without its identity is no connection the later steps can use.
  Bench unreadable;
  unreadable.script->reply("connect", json::Value{{"connected", json::Value::object()}, {"worker_pid", 7}});
  Executor& u = unreadable.run();
  try {
    u.run_step(connect, no_stop());
    ADD_FAILURE() << "answered as if it succeeded";
  } catch (const Error& failed) {
    EXPECT_EQ(failed.category(), Category::operation_failed);
    EXPECT_NE(failed.text().find("the session answered connect"), std::string::npos) << failed.text();
    EXPECT_NE(failed.text().find("id"), std::string::npos) << failed.text();
  }
  // No alias may be left behind, or a later step would resolve its target to a connection that has
  // no ID.
  EXPECT_TRUE(u.aliases.empty());
}

TEST(Datasets, LaterStepsActOnTheDatasetAnEarlierStepAcknowledged) {
  Bench b;
  Executor& e = b.run();
  session::DatasetCloseIf close;
  close.slot_id = "00000000000000000000000000000000";
  // The flag asks for the dataset that an earlier step acknowledged. This local also hides the
  // imported planned() helper, which is why the helper is written with its namespace throughout
  // this test.
  const Op planned = Op::Command{rdv_fixtures::planned(SessionCommand(close)), true};
  // Nothing has been acknowledged yet, so the step fails instead of sending the slot ID written in
  // the command.
  EXPECT_EQ(error_of([&] { e.run_step(step_with({planned}, "close_dataset"), no_stop()); }),
            "The earlier step did not acknowledge its dataset. Review the dataset before continuing.");

  session::DatasetOpenIf open;
  open.path = "/captures/run.duckdb";
  b.script->reply("dataset_open_if", json::Value{{"dataset", json::Value{{"slot_id", "aaaabbbbccccddddaaaabbbbccccdddd"}}}});
  e.run_step(step_with({Op::Command{rdv_fixtures::planned(SessionCommand(open)), false}}, "open_dataset"), no_stop());
  EXPECT_EQ(e.dataset, "aaaabbbbccccddddaaaabbbbccccdddd");

  // The same operation that failed above now passes: the acknowledged slot ID replaces the one in
  // the command before it is sent.
  e.run_step(step_with({planned}, "close_dataset"), no_stop());
  EXPECT_EQ(b.script->sent().back().command["slot_id"], "aaaabbbbccccddddaaaabbbbccccdddd");
  // An open has no slot ID to fill in, so asking it to use an earlier dataset is refused even
  // though one is known by now.
  EXPECT_EQ(error_of([&] {
              e.run_step(step_with({Op::Command{rdv_fixtures::planned(SessionCommand(open)), true}}, "open_dataset"),
                         no_stop());
            }),
            "This operation cannot use a dataset from an earlier plan step.");

  // A reply's own slot id wins over its status; neither leaves the slot.
  std::optional<std::string> slot = "kept";
  // The slot is updated in place. A reply that names no slot leaves "kept" untouched, so an
  // unrelated answer does not lose the current dataset.
  data::acknowledge(json::Value{{"ok", true}}, slot);
  EXPECT_EQ(slot, "kept");
  data::acknowledge(json::Value{{"slot_id", "top"}, {"dataset", json::Value{{"slot_id", "inner"}}}}, slot);
  EXPECT_EQ(slot, "top");
}

// ---- start confirmation ------------------------------------------------------------

struct StartCase {
  std::string name;
  json::Value reply;
  std::optional<std::uint64_t> duration_ms;
  std::function<void(SnapshotBuilder&)> before;  // the camera before the forward
  std::function<void(SnapshotBuilder&)> after;   // the camera from the first snapshot on
  std::string error;
  // True when the confirmation has to watch for its full time; false when it must decide earlier,
  // whether with an error or without.
  bool waits_out_deadline = false;
};

TEST(StartConfirmation, WatchesTheCameraUntilItIsSure) {
  auto recording = [](SnapshotBuilder& s) { s.forwarding("rtsp://127.0.0.1:8554/camera", kId); };
  auto idle = [](SnapshotBuilder&) {};
  const json::Value reported{{"forwarding", "rtsp://127.0.0.1:8554/camera"}, {"forwarding_id", kId}, {"since_ms", 1}};
  // An error counts only if it differs from the one before the forward: "old" staying "old"
  // passes, while "old" disappearing fails with a general text. A missing forward fails at once if
  // the reply had named it under "forwarding"; without that, the wait runs to its end. With a
  // duration of 1000 ms, the 1500 ms spent in the forward already exceed it, so a missing forward
  // is simply finished.
  const StartCase cases[] = {
      {"confirmed at 3 s", reported, std::nullopt, idle, recording, "(no error)", true},
      {"failed to start", reported, std::nullopt, idle,
       [](SnapshotBuilder& s) { s.last().last_error = "encoder libx264 failed"; },
       "The recording or stream failed to start: encoder libx264 failed"},
      {"error cleared while starting", reported, std::nullopt,
       [](SnapshotBuilder& s) { s.last().last_error = "old"; }, recording,
       "The recording or stream failed to start: the camera reported an error"},
      {"old error unchanged", reported, std::nullopt, [](SnapshotBuilder& s) { s.last().last_error = "old"; },
       [&](SnapshotBuilder& s) {
         s.last().last_error = "old";
         recording(s);
       },
       "(no error)", true},
      {"stopped while starting", reported, std::nullopt, idle, idle,
       "The recording or stream stopped while it was starting."},
      {"changed while starting", reported, std::nullopt, idle,
       [](SnapshotBuilder& s) { s.forwarding("rtsp://127.0.0.1:8554/camera", kOtherId); },
       "The recording or stream changed while it was starting."},
      {"ended early by its duration", reported, 1000, idle, idle, "(no error)"},
      {"never seen", json::Value{{"forwarding_id", kId}, {"since_ms", 1}}, std::nullopt, idle, idle,
       "The camera did not confirm that recording or streaming started.", true},
  };
  for (const StartCase& c : cases) {
    Bench b;
    SnapshotBuilder before = camera_with_features();
    c.before(before);
    // This snapshot is the one from before the forward. The hook replaces it only after the reply,
    // which gives the executor two states to compare.
    b.script->set_snapshot(before.build());
    b.script->reply("forward", c.reply);
    b.host->after = [&](const std::string&) {
      SnapshotBuilder s = camera_with_features();
      c.after(s);
      b.script->set_snapshot(s.build());
      b.clock.now += 1500ms;  // the forward itself took 1.5 s
    };
    const auto start = b.clock.now;
    Executor& e = b.run();
    EXPECT_EQ(error_of([&] {
                e.run_camera_command(kCam, planned(forward("rtsp://127.0.0.1:8554/camera", c.duration_ms)), {});
              }),
              c.error)
        << c.name;
    // The clock moves only by the hook's 1.5 s and by the executor's sleeps. Reaching 4.5 s
    // therefore means that 3 s were waited after the reply, not counted from the moment the
    // forward was sent.
    EXPECT_EQ(b.clock.now - start >= 1500ms + 3s, c.waits_out_deadline) << c.name;
    // Known to a later stop even when the confirmation failed.
    if (c.reply.contains("forwarding_id")) {
      // The ID is stored before the confirmation ends, so a forward that failed to confirm can
      // still be stopped by its identity.
      EXPECT_EQ(e.forwarding.at("cam-1"), kId) << c.name;
    }
  }
}

// The idle snapshot would otherwise read as a recording that stopped while starting. The reply's
// own until_ms, 1 ms in the past, is what makes it a normal end.
TEST(StartConfirmation, RecordingsEndedByTheirEndTimeAreNoFailure) {
  Bench b;
  b.script->reply("forward", json::Value{{"forwarding", "x.mp4"}, {"forwarding_id", kId}, {"since_ms", 1}, {"until_ms", rdv_fixtures::kToolNowMs - 1}});
  EXPECT_EQ(error_of([&] { b.run().run_camera_command(kCam, planned(forward()), {}); }), "(no error)");
}

TEST(StopRecording, UsesTheIdThisRunRecordedAndForgetsItOnStop) {
  Bench b;
  b.script->reply("forward", json::Value{{"forwarding", "x"}, {"forwarding_id", kId}, {"since_ms", 1}});
  b.script->reply("stop_forward_if", json::Value{{"forwarding", nullptr}, {"stats", nullptr}});
  // The camera shows the forward only after "forward" was answered and is idle again after any
  // other operation, so the start is confirmed and the stop finds it gone.
  b.host->after = [&](const std::string& op) {
    SnapshotBuilder s = camera_with_features();
    if (op == "forward") s.forwarding("x", kId);
    b.script->set_snapshot(s.build());
  };
  Executor& e = b.run();
  e.run_step(step_with({Op::StreamCommand{kCam, planned(forward())}}, "start_recording"), no_stop());
  // A stream command keeps just the forwarding ID as its effect, unlike a camera command, whose
  // whole reply was kept in the stop test above.
  EXPECT_EQ(e.effects, (std::vector<json::Value>{json::Value{{"forwarding_id", kId}}}));

  // Without an ID in the operation, the executor uses the one it stored for this camera when the
  // forward was answered.
  const Checked stop = step_with({Op::StopForwardIf{kCam, std::nullopt}}, "stop_recording");
  e.run_step(stop, no_stop());
  EXPECT_EQ(b.script->sent().back().command["forwarding_id"], kId);
  EXPECT_TRUE(e.forwarding.empty());
  // Running the identical step again fails, because a successful stop removes the stored ID. This
  // keeps an old ID from being sent a second time.
  EXPECT_EQ(error_of([&] { e.run_step(stop, no_stop()); }),
            "The earlier step did not identify its recording. Review the camera before stopping it.");
}

TEST(Connect, ASignInIsAskedForOnlyWhenSavedSignInsWereNotAllowed) {
  for (const bool saved : {false, true}) {
    Bench b;
    b.script->fail("connect", logins::auth_error("rtsp://cam.local/x", false));
    Checked connect(1, ToolCall{"connect_camera", json::Value{{"camera", "sim:0"}}});
    connect.commands = {rdv_fixtures::planned_connect("sim:0", saved)};
    const std::string text = error_of([&] { b.run().run_step(connect, no_stop()); });
    // Both rounds get the same sign-in failure. The advice must open the message when saved
    // sign-ins were not allowed and must not when they were, so the comparison is against !saved.
    EXPECT_EQ(text.starts_with("This camera needs a sign-in. Connect it in the app or with `rudivedava connect`"), !saved)
        << text;
  }
}

// Gives each test its own home, state folder and a place outside both, and points the environment
// there, so that destinations and path checks work on these folders instead of the user's.
class ExecutorFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID and the test's name keep test processes that run at the same time out of each
    // other's folders.
    root_ = std::filesystem::temp_directory_path() /
            ("rdv-exec-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process ID may have left, since old
    // destinations would change the counts checked below.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "home" / "captures");
    std::filesystem::create_directories(root_ / "state");
    std::filesystem::permissions(root_ / "state", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root_ / "elsewhere");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("RUDIVEDAVA_SESSION_DIR", (root_ / "state").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

TEST_F(ExecutorFiles, OutputsLeavingTheirFolderThroughALinkAreNeverSent) {
  const auto folder = root_ / "home" / "captures";
  // The link sits inside the allowed folder and points out of it. The output path looks as if it
  // were under captures, but the file would land in elsewhere, so comparing path text alone would
  // not notice.
  std::filesystem::create_directory_symlink(root_ / "elsewhere", folder / "out");
  session::Capture capture;
  capture.output = (folder / "out" / "shot.png").string();
  capture.count = 1;
  capture.timeout_ms = 2000;
  capture.format = "png";
  capture.storage = storage::StoragePolicy::defaults();
  Checked c = step_with({Op::CameraCommand{kCam, planned(SessionCommand(capture))}}, "capture_photos");
  // The folder that the output must stay in. The step carries it because the executor checks the
  // location when it runs.
  c.folder = folder;
  Bench b;
  EXPECT_NE(error_of([&] { b.run().run_step(c, no_stop()); }), "(no error)");
  EXPECT_TRUE(b.script->sent().empty());
}

TEST_F(ExecutorFiles, CreatesADestinationOnlyWhereCapturesMayGo) {
  Bench b;
  const destination::Destination lab{"Lab", root_ / "home" / "captures" / "lab"};
  const StepResult r = b.run().run_step(step_with({Op::CreateDestination{lab}}, "create_folder_destination"), no_stop());
  EXPECT_EQ(r.results.at(0)["destination"]["name"], "Lab");
  // Reads the destination back by name, which shows that the step stored it and did not merely
  // report it.
  EXPECT_EQ(destination::get("Lab"), lab);

  // A folder under the session's state directory is refused as a place for captures, even though
  // it lies in the test's own tree.
  const destination::Destination state_folder{"State", root_ / "state" / "x"};
  EXPECT_NE(error_of([&] { b.run().run_step(step_with({Op::CreateDestination{state_folder}}), no_stop()); }),
            "(no error)");
  ::unsetenv("HOME");
  EXPECT_EQ(error_of([&] {
              b.run().run_step(step_with({Op::CreateDestination{{"Other", root_ / "home" / "o"}}}), no_stop());
            }),
            "Choose a folder for captures after configuring your home directory.");
  // Only Lab is listed, so neither refused destination was stored before its error.
  EXPECT_EQ(destination::list().size(), 1u);
}

TEST(Observe, RunsTheObservationReadOnly) {
  Bench b;
  Checked c = step_with({Op::Observe{ToolCall{"get_overview", json::Value::object()}}}, "get_overview");
  const StepResult r = b.run().run_step(c, no_stop());
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_TRUE(r.results[0].is_object());
  EXPECT_TRUE(b.script->sent().empty());

  // Being wrapped as an observation does not admit every tool: list_jobs must fail here where
  // get_overview passes.
  Checked bad = step_with({Op::Observe{ToolCall{"list_jobs", json::Value::object()}}}, "list_jobs");
  EXPECT_NE(error_of([&] { b.run().run_step(bad, no_stop()); }), "(no error)");
}

TEST(SameDestination, ComparesWhatTheApprovalShowed) {
  context::DestinationInfo d;
  d.name = "Lab";
  d.location = "~/lab";
  d.digest = "abc";
  EXPECT_TRUE(same_destination(std::nullopt, std::nullopt));
  EXPECT_FALSE(same_destination(d, std::nullopt));
  // Free space and a mount problem may change between approval and run without making it another
  // destination. With those changed the two still match, and changing the digest from "abc" to
  // "abd" is what separates them.
  auto changed = d;
  changed.free_bytes = 5;
  changed.problem = "not mounted";
  EXPECT_TRUE(same_destination(d, changed));
  changed.digest = "abd";
  EXPECT_FALSE(same_destination(d, changed));
}

}  // namespace
}  // namespace rudivedava::tools::exec
