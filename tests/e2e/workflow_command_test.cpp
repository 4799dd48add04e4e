// Workflow files from the shell: the checked plan for people and scripts,
// the refusals before any step runs, and a run in a session this test
// serves, stopping at its failing second step.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "cli/fake_session.hpp"
#include "executable.hpp"
#include "fixtures/scoped_env.hpp"
#include "json/codecs.hpp"
#include "json/json.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava {
namespace {

// The connect step names its camera inside the command, while the other two carry it on the step
// itself. The progress lines and the report differ for that reason. The output path is relative so
// that its resolution can be checked.
constexpr const char* kThreeSteps =
    R"({"version":1,"steps":[{"command":{"op":"connect","camera":"sim:0","timeout_ms":2000}},)"
    R"({"camera":"sim:0","command":{"op":"set","feature":"ExposureTime","value":"5000"}},)"
    R"({"camera":"sim:0","command":{"op":"capture","output":"shot.png","count":1,"timeout_ms":2000,"format":"png"}}]})";

// The replies a session sends for the plan's operations.
json::Value as_a_session_answers(const cli::Received& r) {
  // Replies are chosen by operation name. The capture reply echoes the requested path, and an
  // unlisted operation gets an empty object.
  if (r.op == "connect") return json::value_of(session::ConnectReply{types::CameraInfo{.id = "sim:0"}, 7});
  if (r.op == "set") return json::value_of(session::SetReply{.name = "ExposureTime", .value = 5000});
  if (r.op == "capture") return json::value_of(replies::CaptureReply{.files = {r.command["output"].get<std::string>()}, .count = 1});
  return json::Value::object();
}

// Gives each test a private session directory and a workflow file in a subfolder of it.
class Workflows : public Executable {
 protected:
  void SetUp() override {
    Executable::SetUp();
    ::chmod(dir_.c_str(), 0700);
    // Sessions are looked up in the test's own directory, so one that the user has open is not
    // found.
    env_.emplace("RUDIVEDAVA_SESSION_DIR", dir_);
    // The extra folder keeps the workflow's location distinct from dir_, so a path resolved
    // against the wrong one shows up.
    std::filesystem::create_directory(dir_ + "/plans");
    file_ = dir_ + "/plans/line1.json";
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // command reads it.
    std::ofstream(file_) << kThreeSteps;
  }
  void TearDown() override {
    // The variable is restored before the base class tears down the directory it points to.
    env_.reset();
    Executable::TearDown();
  }
  std::optional<rdv_fixtures::ScopedEnv> env_;
  std::string file_;
};

TEST_F(Workflows, ValidateAndDryRunPrintThePlanWithoutASession) {
  Outcome human = run({"workflow", "validate", file_});
  ASSERT_EQ(human.status, 0) << human.err;
  EXPECT_TRUE(human.out.starts_with("Validated 3 steps. Resolved plan:\n{\n  \"step_count\": 3,\n")) << human.out;

  Outcome dry = run({"--json", "workflow", "apply", "--dry-run", file_});
  ASSERT_EQ(dry.status, 0) << dry.err;
  json::Value doc = json::parse(dry.out);
  EXPECT_FALSE(doc.contains("session"));
  // The capture lands beside the workflow file, not where the command ran.
  EXPECT_EQ(doc["result"]["steps"][2]["command"]["output"], dir_ + "/plans/shot.png");
}

TEST_F(Workflows, RefusalsComeBeforeAnyStepRuns) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // The expected status tells the refusals apart: 3 for no session, 2 for wrong usage, 1 for an
  // unreadable file. The last case has two faults, and status 1 proves that the file is read
  // before the option is judged.
  const Case cases[] = {
      {{"workflow", "apply", file_}, 3,
       "workflow apply needs a persistent session; open rudivedava gui or rudivedava serve first, then use --session NAME"},
      // The file loads first, then --camera is refused.
      {{"--camera", "sim:0", "workflow", "validate", file_}, 2, "workflow steps choose their own cameras; omit --camera"},
      {{"--camera", "sim:0", "workflow", "validate", dir_ + "/none.json"}, 1,
       "cannot read workflow file " + dir_ + "/none.json: No such file or directory"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, "rudivedava: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Workflows, ApplyRunsTheStepsInTheSessionAndStopsAtTheFirstFailure) {
  // Connect succeeds and set throws, so of three steps one completes, the second fails and capture
  // must not be sent.
  cli::FakeSession bench("bench", [](const cli::Received& r) -> json::Value {
    if (r.op == "set") throw Error("ExposureTime is read-only");
    return as_a_session_answers(r);
  });
  Outcome r = run({"--json", "--session", "bench", "workflow", "apply", file_});
  EXPECT_EQ(r.status, 1) << r.err;
  // The first progress line names no camera because the connect step has none of its own.
  EXPECT_NE(r.err.find("rudivedava: applying workflow step\nrudivedava: applying workflow step on sim:0\n"), std::string::npos) << r.err;
  json::Value error = json::parse(r.out)["error"];
  EXPECT_EQ(error["message"], "workflow stopped at step 2 of 3 after 1 completed steps: ExposureTime is read-only") << r.out;
  const json::Value& details = error["details"];
  // Steps are numbered from 1 here, while the completed array below is indexed from 0.
  EXPECT_EQ(details["step"], 2);
  EXPECT_EQ(details["step_count"], 3);
  EXPECT_EQ(details["completed_steps"], 1);
  EXPECT_EQ(details["failed_step"]["camera"], "sim:0");
  EXPECT_EQ(details["failed_step"]["command"]["op"], "set");
  EXPECT_EQ(details["completed"][0]["command"]["op"], "connect");
  // The third step never reached the session.
  const auto received = bench.port->received();
  // Without this check an empty record would let the loop below pass without testing anything.
  ASSERT_FALSE(received.empty());
  for (const auto& rec : received) EXPECT_NE(rec.op, "capture");
}

TEST_F(Workflows, ApplyReportsEveryStepItRan) {
  cli::FakeSession bench("bench", as_a_session_answers);
  Outcome r = run({"--session", "bench", "workflow", "apply", file_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Applied 3 workflow steps in session bench.\n"
            "  1. connect\n"
            "  2. set on sim:0\n"
            "  3. capture on sim:0\n");
  // Starts false, so the test also fails if no capture arrives at all.
  bool captured_beside = false;
  for (const auto& rec : bench.port->received()) {
    if (rec.op == "capture") captured_beside = rec.command["output"] == dir_ + "/plans/shot.png";
  }
  EXPECT_TRUE(captured_beside);
}

}  // namespace
}  // namespace rudivedava
