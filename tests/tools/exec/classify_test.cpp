// When a call needs more supervision than its tool: one table of calls
// with the context, the task's record and what the classification makes
// of them; then the name rules it shares with the control and setup tools.

#include <gtest/gtest.h>

#include "fixtures/planned.hpp"
#include "fixtures/tool_context.hpp"
#include "tools/exec/plan.hpp"
#include "tools/risk/risk.hpp"

namespace rudivedava::tools::exec {
namespace {

using rdv_fixtures::activity_record;
using rdv_fixtures::camera_info;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::kToolNowMs;
using rdv_fixtures::SnapshotBuilder;
using session::ActorKind;
using session::activity::ActivityState;

constexpr const char* kOthers = "This camera has work started by another participant.";
constexpr const char* kInterrupts = "Would interrupt an active recording, stream or schedule.";

TaskOwnership task() {
  TaskOwnership t;
  t.actor_id = "agent:task";
  t.scope_cameras = {"sim:0"};
  t.camera_workers = {{"sim:0", 100}};
  return t;
}

session::activity::SessionActivity job_started(std::uint64_t record, std::string actor, std::uint64_t job, std::uint32_t worker) {
  auto r =
      activity_record(record, std::move(actor), session::op_of<session::Schedule>, "sim:0", kToolNowMs - 3'600'000);
  r.job = session::activity::ActivityJob{job, worker, scheduling::JobStatus::running};
  return r;
}

struct Row {
  const char* what;
  SnapshotBuilder snapshot;
  std::optional<TaskOwnership> ownership;
  ToolCall call;
  std::vector<Op> commands;
  Risk risk;
  std::vector<std::string> reasons;
  std::optional<std::string> caller = std::string("cli:1");
  std::optional<ActorKind> caller_kind = std::nullopt;
};

SnapshotBuilder idle() { return SnapshotBuilder().camera("sim:0"); }
json::Value camera_args(json::Value more = json::Value::object()) {
  more["camera"] = "sim:0";
  return more;
}

TEST(Classify, RaisesToDisruptiveWithEachReasonOnce) {
  const auto minutes_ago = [](std::int64_t ms) { return static_cast<std::uint64_t>(kToolNowMs - ms); };
  TaskOwnership tokens = task();
  tokens.change_tokens = {{"sim:0", "t1"}};
  TaskOwnership recorder = task();
  recorder.own_recordings = {"sim:0"};
  TaskOwnership scheduler = task();
  scheduler.own_jobs = {{"sim:0", 5}};
  TaskOwnership restarted = scheduler;
  restarted.camera_workers = {{"sim:0", 99}};
  TaskOwnership touched = task();
  touched.person_changes = {{{"sim:0", "Width"}, "set"}, {{"sim:0", "Gain"}, "set"}, {{"sim:0", "TriggerMode"}, "set"}};
  const Op restart = Op::Restartable{{0, "sim:0"},
                                     {rdv_fixtures::planned(session::SessionCommand(session::Stop{})),
                                      rdv_fixtures::planned(session::SessionCommand(session::Start{}))}};

  std::vector<Row> rows;
  rows.push_back({"an observation is never classified", idle().forwarding("/r.mp4"), std::nullopt,
                  {"list_jobs", camera_args()}, {}, Risk::observe, {}});
  rows.push_back({"a stream leaves the computer, camera or not", idle(), std::nullopt, {"stream_to_url", json::Value::object()},
                  {}, Risk::disruptive, {"Sends video to another computer."}});
  // A listener on an address others reach is an open server; one on a
  // loopback address, or a caller, sends as any stream does.
  for (const char* url : {"srt://0.0.0.0:9000?mode=listener", "srt://:9000?mode=listener", "tcp://[::]:9000?listen"}) {
    rows.push_back({url,
                    idle(),
                    std::nullopt,
                    {"stream_to_url", camera_args({{"url", url}})},
                    {},
                    Risk::disruptive,
                    {"Opens a server that anyone who can reach this computer can connect to and watch."}});
  }
  for (const char* url :
       {"srt://127.0.0.1:9000?mode=listener", "srt://0.0.0.0:9000", "rtmp://0.0.0.0/app/x?listen=1"}) {
    rows.push_back({url,
                    idle(),
                    std::nullopt,
                    {"stream_to_url", camera_args({{"url", url}})},
                    {},
                    Risk::disruptive,
                    {"Sends video to another computer."}});
  }
  for (const char* harmless : {"ExposureAutoOnce", "TriggerSoftware", "AcquisitionStop", "AcquisitionStart"}) {
    rows.push_back({harmless, idle(), std::nullopt, {"run_camera_command", camera_args({{"command", harmless}})}, {},
                    Risk::reversible, {}});
  }
  for (const char* outside : {"AutoOnce", "DeviceReset", "UserSetLoad"}) {
    rows.push_back({outside, idle(), std::nullopt, {"run_camera_command", camera_args({{"command", outside}})}, {},
                    Risk::disruptive, {"Runs a command outside the image-quality allowlist."}});
  }
  rows.push_back({"a token the command line never recorded", idle(), std::nullopt,
                  {"undo_camera_change", camera_args({{"token", "t1"}})}, {}, Risk::disruptive,
                  {"This change token has not been recorded as this run's own change."}});
  rows.push_back({"the caller's latest change", idle(), std::nullopt, {"undo_camera_change", camera_args({{"token", nullptr}})}, {},
                  Risk::reversible, {}});
  rows.push_back({"a task's own token", idle(), tokens, {"undo_camera_change", camera_args({{"token", "t1"}})}, {},
                  Risk::reversible, {}});
  rows.push_back({"stopping live view under a recording", idle().forwarding("/r.mp4"), std::nullopt,
                  {"stop_live_view", camera_args()}, {}, Risk::disruptive, {kInterrupts, kOthers}});
  rows.push_back({"a restart under someone's schedule",
                  idle().job(3, scheduling::JobStatus::pending),
                  std::nullopt,
                  {"set_camera_features", camera_args({{"values", json::Value::array()}})},
                  {restart},
                  Risk::disruptive,
                  {kInterrupts, kOthers}});
  rows.push_back({"a restart of an idle camera",
                  idle().job(3, scheduling::JobStatus::complete),
                  std::nullopt,
                  {"set_camera_features", camera_args({{"values", json::Value::array()}})},
                  {restart},
                  Risk::reversible,
                  {}});
  rows.push_back({"outside the task's scope", SnapshotBuilder().camera("sim:1"), task(),
                  {"connect_camera", json::Value{{"camera", "sim:1"}}}, {}, Risk::disruptive,
                  {"Changes a camera outside this task's scope."}});
  rows.push_back({"a discovered scanner", SnapshotBuilder().device(camera_info("scanner:sane:test", types::Transport::of("scanner"))),
                  std::nullopt, {"connect_camera", json::Value{{"camera", "scanner:sane:test"}}}, {}, Risk::disruptive,
                  {"Starts a physical scanner."}});
  rows.push_back(
      {"a person's change 9 min 59 s ago",
       idle().activity(activity_record(4, "desktop:9", session::op_of<session::Set>, "sim:0", minutes_ago(599'000))),
       std::nullopt,
       {"start_live_view", camera_args()},
       {},
       Risk::disruptive,
       {"A person recently changed this camera."}});
  rows.push_back(
      {"a person's change 10 min 1 ms ago",
       idle().activity(activity_record(4, "desktop:9", session::op_of<session::Set>, "sim:0", minutes_ago(600'001))),
       std::nullopt,
       {"start_live_view", camera_args()},
       {},
       Risk::reversible,
       {}});
  rows.push_back(
      {"only the latest change counts",
       idle()
           .activity(activity_record(9, "desktop:9", session::op_of<session::Set>, "sim:0", minutes_ago(700'000)))
           .activity(activity_record(4, "desktop:9", session::op_of<session::Set>, "sim:0", minutes_ago(1'000))),
       std::nullopt,
       {"start_live_view", camera_args()},
       {},
       Risk::reversible,
       {}});
  rows.push_back({"an agent's change",
                  idle().activity(activity_record(4, "agent:x", session::op_of<session::Set>, "sim:0",
                                                  minutes_ago(1'000), ActorKind::agent)),
                  std::nullopt,
                  {"start_live_view", camera_args()},
                  {},
                  Risk::reversible,
                  {}});
  rows.push_back({"a failed change",
                  idle().activity(activity_record(4, "desktop:9", session::op_of<session::Set>, "sim:0",
                                                  minutes_ago(1'000), ActorKind::human, ActivityState::failed)),
                  std::nullopt,
                  {"start_live_view", camera_args()},
                  {},
                  Risk::reversible,
                  {}});
  rows.push_back(
      {"the caller's own change",
       idle().activity(activity_record(4, "cli:1", session::op_of<session::Set>, "sim:0", minutes_ago(1'000))),
       std::nullopt,
       {"start_live_view", camera_args()},
       {},
       Risk::reversible,
       {}});
  // Every command line a person runs without --actor is the same person.
  const auto by = [&](const char* actor, ActorKind kind = ActorKind::human) {
    return idle().activity(activity_record(4, actor, session::op_of<session::Set>, "sim:0", minutes_ago(1'000), kind));
  };
  const std::vector<std::string> recent = {"A person recently changed this camera."};
  const struct {
    const char* what;
    const char* actor;
    ActorKind caller;
    bool raised;
  } terminals[] = {
      {"the same person's earlier command line", "cli:2", ActorKind::human, false},
      {"an agent's command line after a person's", "cli:2", ActorKind::agent, true},
      {"a named person's command line", "cli-human-5f9c", ActorKind::human, true},
      {"the window's person", "desktop:2", ActorKind::human, true},
      {"a text that only starts like a command line", "cli:2x", ActorKind::human, true},
  };
  for (const auto& t : terminals) {
    rows.push_back({t.what,
                    by(t.actor),
                    std::nullopt,
                    {"start_live_view", camera_args()},
                    {},
                    t.raised ? Risk::disruptive : Risk::reversible,
                    t.raised ? recent : std::vector<std::string>{},
                    std::string("cli:1"),
                    t.caller});
  }
  rows.push_back({"a task is its own actor alone",
                  by("cli:2"),
                  task(),
                  {"start_live_view", camera_args()},
                  {},
                  Risk::disruptive,
                  recent,
                  std::string("cli:1"),
                  ActorKind::human});
  rows.push_back({"stopping a recording from the command line", idle().forwarding("/r.mp4"), std::nullopt,
                  {"stop_recording", camera_args()}, {}, Risk::disruptive,
                  {kOthers, "Stops a recording or stream this caller did not start."}});
  rows.push_back({"stopping the task's own recording", idle().forwarding("/r.mp4"), recorder, {"stop_recording", camera_args()}, {},
                  Risk::bounded, {}});
  rows.push_back({"cancelling the task's own job",
                  idle().job(5, scheduling::JobStatus::running),
                  scheduler,
                  {"cancel_job", camera_args({{"job_id", 5}})},
                  {},
                  Risk::bounded,
                  {}});
  rows.push_back({"a job of the camera's previous worker",
                  idle().job(5, scheduling::JobStatus::running),
                  restarted,
                  {"cancel_job", camera_args({{"job_id", 5}})},
                  {},
                  Risk::disruptive,
                  {kOthers, "Cancels a schedule this caller did not start."}});
  rows.push_back({"a job the session records as the caller's",
                  idle().job(5, scheduling::JobStatus::running).activity(job_started(2, "cli:1", 5, 100)),
                  std::nullopt,
                  {"cancel_job", camera_args({{"job_id", 5}})},
                  {},
                  Risk::bounded,
                  {}});
  rows.push_back({"a job recorded under another worker",
                  idle().job(5, scheduling::JobStatus::running).activity(job_started(2, "cli:1", 5, 42)),
                  std::nullopt,
                  {"cancel_job", camera_args({{"job_id", 5}})},
                  {},
                  Risk::disruptive,
                  {kOthers, "Cancels a schedule this caller did not start."}});
  rows.push_back({"a region over a person's Width", idle(), touched, {"set_camera_roi", camera_args()}, {}, Risk::disruptive,
                  {"Overwrites Width, which a person changed during this task."}});
  rows.push_back({"automatic exposure over a person's Gain", idle(), touched, {"set_auto_exposure", camera_args()}, {},
                  Risk::disruptive, {"May overwrite Gain, which a person changed during this task.",
                                     "May overwrite Width, which a person changed during this task."}});
  rows.push_back({"a feature automatic control manages", idle().auto_managing({"ExposureTime"}), touched,
                  {"set_camera_features", camera_args({{"values", json::Value::array({{{"feature", "ExposureTime"}}})}})}, {},
                  Risk::disruptive, {"May overwrite Gain, which a person changed during this task.",
                                     "May overwrite Width, which a person changed during this task."}});
  rows.push_back({"two features outside the allowlist", idle(), std::nullopt,
                  {"set_camera_features",
                   camera_args({{"values", json::Value::array({{{"feature", "TriggerMode"}}, {{"feature", "LineSource"}}})}})},
                  {}, Risk::disruptive, {"Writes a feature outside the image-quality allowlist."}});
  rows.push_back({"a restore's features",
                  idle(),
                  std::nullopt,
                  {"apply_camera_setup", camera_args()},
                  {Op::ApplySetup{{0, "sim:0"},
                                  rdv_fixtures::planned(session::SessionCommand(session::ApplySetup{})),
                                  {"Gain", "LineMode"},
                                  {},
                                  2,
                                  false}},
                  Risk::disruptive,
                  {"Writes a feature outside the image-quality allowlist."}});
  rows.push_back({"human_only stays human_only",
                  idle().activity(activity_record(4, "desktop:9", session::op_of<session::ApplySetup>, "sim:0",
                                                  minutes_ago(1'000))),
                  std::nullopt,
                  {"create_folder_destination", camera_args()},
                  {},
                  Risk::human_only,
                  {"A person recently changed this camera."}});

  for (const Row& r : rows) {
    const auto ctx = ContextBuilder().snapshot(r.snapshot).build();
    Checked c(1, r.call);
    c.actor_id = r.caller;
    c.actor_kind = r.caller_kind;
    c.commands = r.commands;
    classify(ctx, r.ownership, c);
    EXPECT_EQ(c.risk, r.risk) << r.what;
    EXPECT_EQ(c.reasons, r.reasons) << r.what;
  }
}

TEST(RiskNames, ManagedImageQualityAndAllowedCommands) {
  struct Name {
    const char* name;
    bool managed, quality, command;
  };
  const Name names[] = {
      {"TL", true, false, false},          {"TLParamsLocked", true, false, false}, {"T", false, false, false},
      {"GevSCPSPacketSize", true, false, false}, {"DeviceReset", true, false, false}, {"DeviceUserID", true, false, false},
      {"DeviceModelName", false, false, false},  {"FileAccessControl", true, false, false}, {"UserSetLoad", true, false, false},
      {"ChunkModeActive", true, false, false},   {"ExposureTime", false, true, false},  {"exposuretime", false, false, false},
      {"Gain", false, true, false},              {"GainSelector", false, true, false},  {"FocusPosition", false, true, false},
      {"ZoomRatio", false, true, false},         {"BinningHorizontal", false, true, false}, {"Contrast", false, true, false},
      {"TriggerMode", false, false, false},      {"TriggerSoftware", false, false, true},  {"TimestampLatch", false, false, true},
      {"ExposureAutoOnce", false, false, true},  {"AutoFocusOnce", false, false, true}, {"AutoOnce", false, false, false},
      {"AcquisitionStart", false, false, false}, {"TransferAutoOnce", true, false, false},
  };
  for (const auto& n : names) {
    EXPECT_EQ(risk::managed_name(n.name), n.managed) << n.name;
    EXPECT_EQ(risk::image_quality(n.name), n.quality) << n.name;
    EXPECT_EQ(risk::command_allowed(n.name), n.command) << n.name;
  }
  EXPECT_EQ(risk::risk_text(Risk::human_only), "human_only");
}

}  // namespace
}  // namespace rudivedava::tools::exec
