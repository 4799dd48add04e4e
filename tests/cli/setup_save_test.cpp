// setup save against a running session whose status fails once the file is
// written: the failure stays, and says where the setup was kept.

#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

#include "cli/cli_parse.hpp"
#include "cli/fake_session.hpp"
#include "cli/session_request.hpp"
#include "cli/setup_command.hpp"
#include "error/error.hpp"
#include "session_protocol/replies.hpp"
#include "setup/setup.hpp"
#include "statefile/statefile.hpp"

namespace rudivedava::cli {
namespace {

TEST(SetupSave, AFailedStatusAfterTheSaveNamesTheSavedFile) {
  SessionDir dir;
  // The camera is there when the command starts and gone once its
  // settings were read.
  std::atomic<bool> read{false};
  FakeSession bench("bench", [&](const Received& r) -> json::Value {
    if (r.op == "read_setup") {
      read = true;
      ::rudivedava::setup::Reading reading;
      reading.values.push_back({"ExposureTime", {std::uint64_t{5000}}, {}});
      return reading.to_value();
    }
    if (r.op == "status" && read) throw Error("the camera worker stopped");
    if (r.op == "status") {
      session::SessionSnapshot s;
      s.active_camera = "sim:0";
      return s.to_value();
    }
    return json::Value::object();
  });
  const Invocation cli = parsed({"--session", "bench", "setup", "save", "Bench"});
  RequestContext context = session_context(cli);
  const auto* command = cli.command->get<cmd::Setup>();
  ASSERT_NE(command, nullptr);
  const std::filesystem::path file = statefile::state_dir() / "setups" / "bench.json";
  try {
    (void)setup::run_with_camera(cli, context, command->command);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "setup Bench was saved to " + file.string() + ": the camera worker stopped");
  }
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(SetupSave, TheSavedCameraIsTheOneAStatusThatReadsNamesAsConnected) {
  types::CameraInfo connected;
  connected.id = "rtsp://u:p@10.0.0.5/live";
  session::SessionSnapshot named;
  named.connected = connected;
  struct Case {
    std::string name;
    json::Value status;
    json::Value camera;  // the result's
  } cases[] = {
      {"named", named.to_value(), json::Value{{"id", "rtsp://<redacted>@10.0.0.5/live"}}},
      {"none", session::SessionSnapshot{}.to_value(), nullptr},
  };
  session::SessionSnapshot routed;
  routed.active_camera = "sim:0";
  ::rudivedava::setup::Reading reading;
  reading.values.push_back({"ExposureTime", {std::uint64_t{5000}}, {}});
  for (const auto& c : cases) {
    SessionDir dir;
    // The status that routes the command names a camera; the one after the
    // save is the case's.
    std::atomic<bool> read{false};
    FakeSession bench("bench", [&](const Received& r) -> json::Value {
      if (r.op == "read_setup") {
        read = true;
        return reading.to_value();
      }
      if (r.op == "status") return read ? c.status : routed.to_value();
      return json::Value::object();
    });
    const Invocation cli = parsed({"--session", "bench", "setup", "save", c.name});
    RequestContext context = session_context(cli);
    const json::Value result = document_of(setup::run_with_camera(cli, context, cli.command->get<cmd::Setup>()->command));
    EXPECT_EQ(result.contains("camera") ? result["camera"] : json::Value(nullptr), c.camera) << c.name;
  }
}

}  // namespace
}  // namespace rudivedava::cli
