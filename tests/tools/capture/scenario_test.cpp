// Plans that mix tools, checked end to end against one context with the
// plan state carried from step to step: what a step leaves for the next.

#include <gtest/gtest.h>

#include "fixtures/tool_checks.hpp"
#include "fixtures/tool_context.hpp"

namespace rudivedava::tools {
namespace {

using rdv_fixtures::camera_info;
using rdv_fixtures::check_steps;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::issue_texts;
using rdv_fixtures::ops;
using rdv_fixtures::SnapshotBuilder;
using rdv_fixtures::tool_call;

// The schema requires every field to be present, so each unset option is spelled out as null;
// leaving one out would make the recording step fail before its plan is checked.
const char* kRecord =
    R"({"camera":"cam-1","duration":"1m","codec":null,"fps":null,"bitrate":null,"file_name":null,"destination":null,"tags":null})";

// The snapshot knows sim:7 only as a discovered device, not as a connected camera. The second step
// therefore passes only because the first one records the connection in the shared plan state.
TEST(Plans, ConnectADiscoveredCameraThenSetItsAutoExposure) {
  const auto ctx = ContextBuilder().snapshot(SnapshotBuilder().device(camera_info("sim:7"))).build();
  const ToolCall auto_exposure = tool_call("set_auto_exposure", R"({"camera":"sim:7","mode":"auto","balance":null})");
  exec::PlanState state(ctx, exec::Audience::person);
  const auto steps = check_steps(
      ctx, state, {tool_call("connect_camera", R"({"camera":"sim:7","size":null,"fps":null})"), auto_exposure});
  EXPECT_TRUE(steps[0].issues.empty());
  EXPECT_EQ(steps[0].summary, "Connect sim:7.");
  // A connect operation stands alone with a selector, while the exposure operation below is a
  // command wrapped with its camera. The null size, fps and balance leave no key in the planned
  // operations.
  EXPECT_EQ(ops(steps[0]), json::parse(R"([{"op":"connect","selector":"sim:7"}])"));
  EXPECT_TRUE(steps[1].issues.empty());
  EXPECT_EQ(steps[1].summary, "Enable auto exposure on sim:7.");
  EXPECT_EQ(ops(steps[1]), json::parse(R"([{"camera":"sim:7","command":{"op":"auto"}}])"));

  // The same call against the same context but a fresh state fails, which shows that the plan
  // state, not the context, made the step above possible.
  exec::PlanState alone(ctx, exec::Audience::person);
  const auto only = check_steps(ctx, alone, {auto_exposure});
  EXPECT_EQ(issue_texts(only[0]),
            std::vector<std::string>{"camera: Connect the camera first; propose connect_camera."});
  EXPECT_EQ(only[0].issues[0].code, IssueCode::unavailable);
}

// Two refusals with different sources: cam-1 is held by a recording that step 0 only plans, cam-2
// by job 4, which is already in the snapshot. Canceling job 4 in step 3 lets the very call refused
// in step 2 pass in step 4.
TEST(Plans, LiveViewStaysOnWhileARecordingOrScheduleNeedsIt) {
  // A job belongs to the camera added last before it, so job 4 is on cam-2; moving the calls
  // around would change which stop is refused.
  const auto ctx = ContextBuilder()
                       .snapshot(SnapshotBuilder().camera("cam-1").streaming().camera("cam-2").streaming().job(
                           4, scheduling::JobStatus::running))
                       .build();
  exec::PlanState state(ctx, exec::Audience::person);
  const auto steps =
      check_steps(ctx, state,
                  {tool_call("start_recording", kRecord), tool_call("stop_live_view", R"({"camera":"cam-1"})"),
                   tool_call("stop_live_view", R"({"camera":"cam-2"})"),
                   tool_call("cancel_job", R"({"camera":"cam-2","job_id":4})"),
                   tool_call("stop_live_view", R"({"camera":"cam-2"})")});
  EXPECT_TRUE(steps[0].passes());
  EXPECT_EQ(issue_texts(steps[1]),
            std::vector<std::string>{"camera: Stopping would end the recording; stop them first."});
  // The risk is set even on a refused step, although no command is planned for it.
  EXPECT_EQ(steps[1].risk, Risk::disruptive);
  EXPECT_TRUE(steps[1].commands.empty());
  EXPECT_EQ(issue_texts(steps[2]),
            std::vector<std::string>{
                "camera: Stopping would stop acquisition and cancel 1 scheduled capture; stop them first."});
  EXPECT_TRUE(steps[3].passes());
  EXPECT_TRUE(steps[4].passes());
  EXPECT_EQ(steps[4].summary, "Stop live view on cam-2.");
  // The state holds what each camera would be doing after the plan. The refused stop must leave
  // cam-1 streaming, and only the accepted one may switch cam-2 off.
  EXPECT_FALSE(state.streaming.at("cam-2"));
  EXPECT_TRUE(state.streaming.at("cam-1"));
}

TEST(Plans, AModelMayNotConnectWithCredentials) {
  const auto ctx =
      ContextBuilder()
          .snapshot(SnapshotBuilder().device(camera_info("rtsp://u:p@10.0.0.5/live", types::Transport::of("media"), "Gate")))
          .build();
  // The audience decides here: being a discovered device in the snapshot does not exempt the URL
  // from the rule for a model.
  exec::PlanState model(ctx, exec::Audience::model);
  const auto steps = check_steps(
      ctx, model, {tool_call("connect_camera", R"({"camera":"rtsp://u:p@10.0.0.5/live","size":null,"fps":null})")});
  EXPECT_EQ(issue_texts(steps[0]),
            std::vector<std::string>{
                "camera: Remove the password from the URL. Connect password-protected streams outside the assistant."});
  // A person's typed selector is kept as typed and shown redacted.
  exec::PlanState person(ctx, exec::Audience::person);
  const auto typed = check_steps(
      ctx, person, {tool_call("connect_camera", R"({"camera":"rtsp://u:p@10.0.0.9/live","size":null,"fps":null})")});
  EXPECT_TRUE(typed[0].issues.empty()) << ::testing::PrintToString(issue_texts(typed[0]));
  // An assertion rather than an expectation, because the next check indexes the first command and
  // must not run on an empty list.
  ASSERT_EQ(typed[0].commands.size(), 1u);
  // The command has to carry the full selector to be able to connect, so redaction applies to the
  // summary and the debug text and not to the planned operation.
  EXPECT_EQ(typed[0].commands[0].as<exec::Op::Connect>()->selector(), "rtsp://u:p@10.0.0.9/live");
  EXPECT_EQ(typed[0].summary, "Connect rtsp://<redacted>@10.0.0.9/live.");
  EXPECT_EQ(exec::debug_text(typed[0]).find("u:p@"), std::string::npos);
}

// Called on their own, the checks hold the arguments against the schema
// first: null arguments get its issue alone, and nothing is planned.
TEST(Plans, ChecksReadTheirArgumentsFirst) {
  const auto ctx = ContextBuilder().snapshot(SnapshotBuilder().camera("cam-1")).build();
  for (const char* tool :
       {"capture_photos", "start_recording", "stop_recording", "schedule_captures", "cancel_job", "stream_to_url",
        "connect_camera", "set_camera_features", "set_camera_roi", "run_camera_command"}) {
    exec::PlanState state(ctx, exec::Audience::person);
    // Built by hand with null arguments and handed straight to a check, without going through
    // check_steps as the other tests do.
    exec::Checked checked(1, {tool, nullptr});
    // The catalogue's kind picks the checker. Each name in the list must exist in the catalogue,
    // since the entry is dereferenced without a test.
    if (entry(tool)->kind == ToolKind::capture) {
      capture::check_capture_tools(ctx, state, checked);
    } else {
      arguments::check_control_tools(ctx, state, checked);
    }
    EXPECT_EQ(checked.issues.size(), 1u) << tool;
    // With no plan to describe, the summary stays equal to the tool's title.
    EXPECT_EQ(checked.summary, checked.title) << tool;
    EXPECT_TRUE(checked.commands.empty()) << tool;
  }
  // Another tool's call is left alone.
  exec::PlanState state(ctx, exec::Audience::person);
  // Both checkers run over this one object in turn, so an issue from either of them would show up
  // below.
  exec::Checked other(1, tool_call("export_dataset", "{}"));
  capture::check_capture_tools(ctx, state, other);
  arguments::check_control_tools(ctx, state, other);
  EXPECT_TRUE(other.issues.empty());
}

}  // namespace
}  // namespace rudivedava::tools
