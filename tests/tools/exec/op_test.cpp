// The JSON of every kind of planned operation, as people and the approved-
// plan comparison see it: exact text, credentials redacted; and what a plan
// keeps of an operation its check passed or refused.

#include <gtest/gtest.h>

#include <type_traits>

#include "fixtures/error_of.hpp"
#include "fixtures/planned.hpp"
#include "tools/exec/op.hpp"

namespace rudivedava::tools::exec {
namespace {

using rdv_fixtures::planned;
using rdv_fixtures::planned_connect;
using session::SessionCommand;

CameraTarget at(std::string camera, std::uint8_t kind = CameraTarget::connected) { return {kind, std::move(camera)}; }

TEST(OpJson, EachVariantEncodesItsKeysInByteOrder) {
  session::Forward stream;
  stream.output = "rtmp://live.example/app/streamkey123";
  stream.codec = "h264";
  session::DatasetCloseIf close;
  close.slot_id = "00000000000000000000000000000000";
  session::ApplySetup apply;
  apply.name = "Bench";
  apply.digest = "sha256:ab";
  const std::pair<Op, const char*> rows[] = {
      {Op::Command{planned(SessionCommand(close)), true},
       R"({"command":{"op":"dataset_close_if","slot_id":"00000000000000000000000000000000"},"dataset_from_plan":true})"},
      {planned_connect("sim:0", true), R"({"op":"connect","selector":"sim:0"})"},
      {Op::CameraCommand{at("sim:0"), planned(SessionCommand(session::Start{}))},
       R"({"camera":"sim:0","command":{"op":"start"}})"},
      {Op::ApplySetup{at("sim:0"), planned(SessionCommand(apply)), {"Gain", "ExposureTime"}, {"Gain"}, 2, true},
       R"({"auto":true,"banked":["Gain"],"camera":"sim:0","changes":2,"command":{"digest":"sha256:ab","name":"Bench",)"
       R"("op":"apply_setup"},"features":["Gain","ExposureTime"],"op":"apply_setup"})"},
      {Op::StopForwardIf{at("sim:0"), std::nullopt},
       R"({"camera":"sim:0","forwarding_id":null,"op":"stop_forward_if"})"},
      {Op::Restartable{at("sim:0"),
                       {planned(SessionCommand(session::Stop{})), planned(SessionCommand(session::Start{}))}},
       R"({"camera":"sim:0","commands":[{"op":"stop"},{"op":"start"}],"op":"restartable"})"},
      {Op::CreateDestination{{"lab", "/data/lab"}},
       R"({"destination":{"kind":"folder","name":"lab","path":"/data/lab"},"op":"create_destination"})"},
      {Op::Undo{at("usb3:1", CameraTarget::typed), std::nullopt}, R"({"camera":"usb3:1","op":"undo","token":null})"},
      {Op::Undo{at("sim:0"), std::string("tok")}, R"({"camera":"sim:0","op":"undo","token":"tok"})"},
      {Op::Observe{{"list_jobs", json::Value{{"camera", nullptr}}}},
       R"({"call":{"args":{"camera":null},"tool":"list_jobs"},"op":"observe"})"},
  };
  for (const auto& [op, want] : rows) EXPECT_EQ(json::dump(session_command_for_step(op)), want);

  // A stream and a camera command of the same operation look alike; the
  // stream key is hidden in both.
  const json::Value as_stream =
      session_command_for_step(Op::StreamCommand{at("sim:0"), planned(SessionCommand(stream))});
  EXPECT_EQ(as_stream, session_command_for_step(Op::CameraCommand{at("sim:0"), planned(SessionCommand(stream))}));
  EXPECT_EQ(as_stream["command"]["output"], "rtmp://live.example/app/<redacted>");
}

TEST(OpJson, ListsKeepOrderAndStopAtAFolderThatIsNotText) {
  EXPECT_EQ(json::dump(ops_json({})), "[]");
  const std::vector<Op> ops{
      planned_connect("sim:1", false),
      Op::CameraCommand{at("sim:1", CameraTarget::discovered), planned(SessionCommand(session::Start{}))}};
  EXPECT_EQ(json::dump(ops_json(ops)), R"([{"op":"connect","selector":"sim:1"},{"camera":"sim:1","command":{"op":"start"}}])");
  const Op broken = Op::CreateDestination{{"lab", std::string("/data/\xff")}};
  EXPECT_THROW(session_command_for_step(broken), Error);
  EXPECT_EQ(ops[1].target()->kind, CameraTarget::discovered);
  EXPECT_EQ(broken.target(), nullptr);
}

// A plan holds an operation only as its check left it: an unchecked one
// neither becomes one nor is assigned over one.
static_assert(!std::is_constructible_v<PlannedCommand, SessionCommand>);
static_assert(!std::is_assignable_v<PlannedCommand&, SessionCommand>);
static_assert(std::is_convertible_v<session::CheckedCommand, PlannedCommand>);

// What the check refused is still shown as planned, and running it throws
// the check's own refusal; what passed carries the check's proof.
TEST(PlannedCommand, KeepsARefusalForTheRunAndTheOperationForShowing) {
  const struct {
    const char* input;
    const char* refusal;  // empty: passes
  } cases[] = {
      {R"({"op":"get","feature":"Gain"})", ""},
      {R"({"op":"connect","camera":"sim:0","timeout_ms":10000})", ""},
      {R"({"op":"get","feature":"a=b"})",
       "feature name must be nonempty and contain no whitespace, control characters or '='"},
      {R"({"op":"connect","camera":"sim:0","timeout_ms":0})", "timeout must be 1..60000 milliseconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const SessionCommand command = SessionCommand::from_json_slice(c.input);
    const PlannedCommand held = planned(command);
    EXPECT_EQ(held->to_value(), command.to_value());
    if (*c.refusal == '\0') {
      EXPECT_EQ(held.refusal(), nullptr);
      EXPECT_EQ(held.checked()->to_value(), command.to_value());
      continue;
    }
    ASSERT_NE(held.refusal(), nullptr);
    EXPECT_EQ(held.refusal()->text(), c.refusal);
    EXPECT_EQ(rdv_fixtures::error_of([&] { (void)held.checked(); }, "checked"), c.refusal);
  }
}

}  // namespace
}  // namespace rudivedava::tools::exec
