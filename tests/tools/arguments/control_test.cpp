// The control checks: connecting, automatic exposure, camera commands,
// undo, and live view with what it must not stop.

#include <gtest/gtest.h>

#include "fixtures/tool_checks.hpp"
#include "fixtures/tool_context.hpp"

namespace rudivedava::tools::arguments {
namespace {

using rdv_fixtures::camera_info;
using rdv_fixtures::check_step;
using rdv_fixtures::check_steps;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::issue_texts;
using rdv_fixtures::ops;
using rdv_fixtures::SnapshotBuilder;
using rdv_fixtures::tool_call;
using rdv_fixtures::with_args;

// Starts from a call with every key present, since a missing key is refused even when null is
// allowed. The entries of `with` then replace the nulls.
ToolCall connect(std::string_view camera, const rdv_fixtures::Args& with = {}) {
  ToolCall call = tool_call("connect_camera", R"({"camera":"","size":null,"fps":null})");
  call.args["camera"] = std::string(camera);
  return with_args(std::move(call), with);
}

// A kind other than "Command" makes a feature that is on the camera's list but cannot be run.
genicam::FeatureInfo command(std::string name, std::string kind = "Command") {
  genicam::FeatureInfo f;
  f.name = std::move(name);
  f.kind = std::move(kind);
  return f;
}

TEST(ConnectCheck, BuildsTheSelectorOfAHostWebcam) {
  // camera() adds a connected camera and device() one that is only discovered. So video1 is
  // already connected, while video0, video2 and the gige device can still be connected.
  const auto ctx =
      ContextBuilder()
          .snapshot(SnapshotBuilder()
                        .camera(camera_info("v4l2:/dev/video1", types::Transport::of("media"), "Desk"))
                        .device(camera_info("v4l2:/dev/video0", types::Transport::of("media"), "Webcam"))
                        .device(camera_info("v4l2:/dev/video2?size=640x480", types::Transport::of("media"), "Capture card"))
                        .device(camera_info("gige:192.168.1.10", types::Transport::of("gig_e"), "Line")))
          .build();
  exec::PlanState state(ctx, exec::Audience::person);
  // The spaces around the size are there to be trimmed: the selector below carries a bare
  // 1920x1080.
  const auto webcam = check_step(ctx, state, connect("v4l2:/dev/video0", {{"size", " 1920x1080 "}, {"fps", 30}}));
  EXPECT_TRUE(webcam.issues.empty()) << ::testing::PrintToString(issue_texts(webcam));
  EXPECT_EQ(ops(webcam), json::parse(R"([{"op":"connect","selector":"v4l2:/dev/video0?size=1920x1080&fps=30"}])"));
  EXPECT_EQ(webcam.summary, "Connect v4l2:/dev/video0?size=1920x1080&fps=30.");
  // The plan remembers the camera under both the bare name and the full selector, so a later step
  // may use either.
  EXPECT_TRUE(state.connected.contains("v4l2:/dev/video0"));
  EXPECT_TRUE(state.connected.contains("v4l2:/dev/video0?size=1920x1080&fps=30"));
  const auto card = check_step(ctx, state, connect("v4l2:/dev/video2?size=640x480", {{"fps", 29.97}}));
  // This device name already has a query, so fps joins it with "&" and the size it came with is
  // kept.
  EXPECT_EQ(ops(card)[0]["selector"], "v4l2:/dev/video2?size=640x480&fps=29.97")
      << ::testing::PrintToString(issue_texts(card));

  struct Case {
    std::string camera;
    rdv_fixtures::Args args;
    std::vector<std::string> issues;
  };
  // Both ends of each range are tried from both sides: 16, 8192, 0.1 and 240 pass, while 15, 8193,
  // 0.09 and 240.5 are refused. The separator must be a lower-case x. The gige row gets two
  // issues, as a malformed size is still reported for a camera that takes no size at all.
  const std::vector<Case> cases{
      {"v4l2:/dev/video0", {{"size", "16x8192"}, {"fps", 0.1}}, {}},
      {"v4l2:/dev/video0", {{"fps", 240}}, {}},
      {"v4l2:/dev/video0",
       {{"size", "640X480"}},
       {"size: Enter a webcam size as WxH, with each side from 16 to 8,192 pixels."}},
      {"v4l2:/dev/video0",
       {{"size", "640x"}},
       {"size: Enter a webcam size as WxH, with each side from 16 to 8,192 pixels."}},
      {"v4l2:/dev/video0",
       {{"size", "15x480"}},
       {"size: Enter a webcam size as WxH, with each side from 16 to 8,192 pixels."}},
      {"v4l2:/dev/video0",
       {{"size", "8193x480"}},
       {"size: Enter a webcam size as WxH, with each side from 16 to 8,192 pixels."}},
      {"v4l2:/dev/video0", {{"fps", 0.09}}, {"fps: Choose a webcam frame rate from 0.1 to 240 fps."}},
      {"v4l2:/dev/video0", {{"fps", 240.5}}, {"fps: Choose a webcam frame rate from 0.1 to 240 fps."}},
      {"gige:192.168.1.10",
       {{"size", "x480"}},
       {"size: Only host webcams take size and fps when connecting; use set_camera_features.",
        "size: Enter a webcam size as WxH, with each side from 16 to 8,192 pixels."}},
      {"v4l2:/dev/video1",
       {{"fps", 30}},
       {"camera: This camera is already connected; use set_camera_features to change its size or frame rate."}},
  };
  for (const auto& c : cases) {
    // Each case needs its own state, because an accepted connect is recorded in it and the next
    // video0 row would find the camera connected.
    exec::PlanState fresh(ctx, exec::Audience::person);
    EXPECT_EQ(issue_texts(check_step(ctx, fresh, connect(c.camera, c.args))), c.issues)
        << c.camera << " " << json::dump(connect(c.camera, c.args).args);
  }
  exec::PlanState fresh(ctx, exec::Audience::person);
  // Without size or fps, connecting a connected camera is a passing step with nothing to run. The
  // last row above shows that asking for a new frame rate makes it an error.
  const auto connected = check_step(ctx, fresh, connect("v4l2:/dev/video1"));
  EXPECT_TRUE(connected.issues.empty());
  EXPECT_TRUE(connected.commands.empty());
  EXPECT_EQ(connected.summary, "v4l2:/dev/video1 is already connected.");
}

TEST(AutoExposureCheck, ChoosesTheOperationByMode) {
  const auto ctx = ContextBuilder()
                       .snapshot(SnapshotBuilder().camera("cam-1").camera(
                           camera_info("scan-1", types::Transport::of("scanner"), "Feeder")))
                       .build();
  // A new plan state for each call keeps one mode's effects out of the next check.
  const auto check = [&](std::string_view args) {
    exec::PlanState state(ctx, exec::Audience::person);
    return check_step(ctx, state, tool_call("set_auto_exposure", args));
  };
  const auto on = check(R"({"camera":"cam-1","mode":"auto","balance":0.25})");
  EXPECT_EQ(ops(on), json::parse(R"([{"camera":"cam-1","command":{"op":"auto","balance":0.25}}])"));
  EXPECT_EQ(rdv_fixtures::fact(on, "Next"), "Use wait_for auto_settled before inspecting the result.");
  const auto hold = check(R"({"camera":"cam-1","mode":"hold","balance":null})");
  EXPECT_EQ(hold.summary, "Hold auto exposure on cam-1.");
  // Hold becomes the "manual" operation, and the null balance leaves no key behind in the command.
  EXPECT_EQ(ops(hold), json::parse(R"([{"camera":"cam-1","command":{"op":"manual"}}])"));
  EXPECT_EQ(ops(check(R"({"camera":"cam-1","mode":"revert","balance":null})"))[0]["command"]["revert"], true);
  // 0.5 would be a valid balance in auto mode, so the mode alone is what refuses it.
  EXPECT_EQ(issue_texts(check(R"({"camera":"cam-1","mode":"hold","balance":0.5})")),
            std::vector<std::string>{"balance: Set balance only for auto mode; use null for hold or revert."});
  EXPECT_EQ(issue_texts(check(R"({"camera":"cam-1","mode":"auto","balance":1.5})")),
            std::vector<std::string>{"balance: Choose an auto-exposure balance from 0 to 1."});
  const auto scanner = check(R"({"camera":"scan-1","mode":"auto","balance":null})");
  EXPECT_EQ(scanner.issues.at(0).code, IssueCode::unsupported);
  // With no operation built, the summary stays at the plain title instead of describing a change.
  EXPECT_EQ(scanner.summary, scanner.title);
  EXPECT_TRUE(scanner.commands.empty());
}

TEST(CommandCheck, RunsOnlyAllowedCommandsTheCameraHas) {
  SnapshotBuilder snapshot;
  // One real command and one feature of another kind, so that being on the list and being a
  // command are tested apart.
  snapshot.camera("cam-1").last().features = std::make_shared<const std::vector<genicam::FeatureInfo>>(
      std::vector<genicam::FeatureInfo>{command("TriggerSoftware"), command("ExposureAutoOnce", "Integer")});
  const auto ctx = ContextBuilder().snapshot(snapshot.device(camera_info("sim:8"))).build();
  const auto run = [&](exec::PlanState& state, std::string_view camera, std::string_view name) {
    // The doubled braces are literal braces to fmt; the two single pairs take the camera and the
    // command.
    return check_step(
        ctx, state, tool_call("run_camera_command", fmt::format(R"({{"camera":"{}","command":"{}"}})", camera, name)));
  };
  exec::PlanState state(ctx, exec::Audience::person);
  const auto trigger = run(state, "cam-1", "TriggerSoftware");
  // The issue is a warning: it is listed, yet the step passes and its command is built.
  EXPECT_EQ(issue_texts(trigger), std::vector<std::string>{"command: Camera commands cannot be undone."});
  EXPECT_TRUE(trigger.passes());
  EXPECT_EQ(trigger.summary, "Run TriggerSoftware on cam-1.");
  EXPECT_EQ(ops(trigger),
            json::parse(R"([{"camera":"cam-1","command":{"op":"execute","feature":"TriggerSoftware"}}])"));
  // cam-1 has no DeviceReset, yet the answer is not "choose an existing command": the name is
  // judged before the camera's list is consulted. ExposureAutoOnce below gets past the name and
  // fails on its kind.
  EXPECT_EQ(issue_texts(run(state, "cam-1", "DeviceReset")),
            std::vector<std::string>{"command: Rudivedava manages DeviceReset; change it in the camera inspector."});
  EXPECT_EQ(issue_texts(run(state, "cam-1", "ExposureAutoOnce")),
            std::vector<std::string>{"command: Choose an existing command from this camera's controls."});
  // A camera an earlier step connects has no known commands yet.
  const auto steps = check_steps(
      ctx, state,
      {connect("sim:8"), tool_call("run_camera_command", R"({"camera":"sim:8","command":"TriggerSoftware"})")});
  EXPECT_EQ(issue_texts(steps[1]),
            std::vector<std::string>{"command: Choose an existing command from this camera's controls."});
  // Acquisition commands are live view, refusals included.
  const auto busy_ctx = ContextBuilder().snapshot(SnapshotBuilder().camera("cam-1").forwarding("/r.mp4")).build();
  exec::PlanState busy(busy_ctx, exec::Audience::person);
  const auto stop =
      check_step(busy_ctx, busy, tool_call("run_camera_command", R"({"camera":"cam-1","command":"AcquisitionStop"})"));
  EXPECT_EQ(issue_texts(stop), std::vector<std::string>{"camera: Stopping would end the recording; stop them first."});
  // The risk is set even though the step is refused, just as for stop_live_view.
  EXPECT_EQ(stop.risk, Risk::disruptive);
  // Only the exact names are live view; other spellings are plain command texts.
  EXPECT_EQ(
      issue_texts(run(state, "cam-1", "acquisitionstop")),
      std::vector<std::string>{"command: Rudivedava manages acquisitionstop; change it in the camera inspector."});
}

TEST(UndoCheck, TakesAValidTokenOrTheLatestChange) {
  const auto ctx = ContextBuilder().snapshot(SnapshotBuilder().camera("cam-1")).build();
  // Takes a JSON value rather than a string so that null, which asks for the latest change, goes
  // through the same path as a token.
  const auto undo = [&](json::Value token) {
    exec::PlanState state(ctx, exec::Audience::person);
    ToolCall call = tool_call("undo_camera_change", R"({"camera":"cam-1","token":null})");
    call.args["token"] = std::move(token);
    return check_step(ctx, state, call);
  };
  const auto latest = undo(nullptr);
  EXPECT_EQ(latest.summary, "Undo this caller's camera change on cam-1.");
  // The check does not look up which change is the latest; null is handed on in the operation.
  EXPECT_EQ(ops(latest), json::parse(R"([{"op":"undo","camera":"cam-1","token":null}])"));
  EXPECT_EQ(ops(undo("cc-1"))[0]["token"], "cc-1");
  // 256 characters is the longest token taken; the loop below starts one past it.
  EXPECT_TRUE(undo(std::string(256, 't')).passes());
  // Besides the two lengths, control characters are refused. The last token ends in the UTF-8 form
  // of U+0085, a control character beyond ASCII, so testing for bytes below 0x20 would miss it.
  for (const std::string& bad : {std::string(), std::string(257, 't'), std::string("a\nb"), std::string("a\xc2\x85")}) {
    const auto refused = undo(bad);
    EXPECT_EQ(issue_texts(refused),
              std::vector<std::string>{
                  "token: Provide a valid camera_change token, or use null for this caller's latest token."})
        << bad.size();
    EXPECT_TRUE(refused.commands.empty());
  }
}

TEST(LiveViewCheck, WarnsBeforeScanningAndCountsSchedules) {
  SnapshotBuilder snapshot;
  snapshot.camera(camera_info("scan-1", types::Transport::of("scanner"), "Feeder"));
  snapshot.camera("cam-2");
  // More than a thousand jobs, so that the message has to show the thousands separator. The jobs
  // and the forwarding are added after cam-2 and count against it when it is stopped below.
  for (std::uint64_t i = 1; i <= 1234; ++i) snapshot.job(i, scheduling::JobStatus::pending);
  snapshot.forwarding("rtsp://h/x", "f-1");
  const auto ctx = ContextBuilder().snapshot(snapshot).build();
  exec::PlanState state(ctx, exec::Audience::person);
  const auto scan = check_step(ctx, state, tool_call("start_live_view", R"({"camera":"scan-1"})"));
  EXPECT_EQ(scan.summary, "Start live view on scan-1.");
  EXPECT_EQ(issue_texts(scan),
            std::vector<std::string>{"camera: Starting a document scanner can feed and scan pages."});
  EXPECT_EQ(scan.risk, Risk::disruptive);
  // The scanner warning does not hold the command back; it only raises the risk.
  EXPECT_EQ(ops(scan), json::parse(R"([{"camera":"scan-1","command":{"op":"start"}}])"));
  // The check records its effect on the plan, so later steps see live view as running before
  // anything has run.
  EXPECT_TRUE(state.streaming.at("scan-1"));
  const auto stop = check_step(ctx, state, tool_call("stop_live_view", R"({"camera":"cam-2"})"));
  // The recording and the schedules are reported together in one issue, not one each.
  EXPECT_EQ(issue_texts(stop),
            std::vector<std::string>{
                "camera: Stopping would end the recording and cancel 1,234 scheduled captures; stop them first."});
}

}  // namespace
}  // namespace rudivedava::tools::arguments
