#include "workflow/workflow.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fixtures/owner.hpp"
#include "fixtures/temp_dir.hpp"

namespace rudivedava::workflow {
namespace {

std::string failure_of(std::string_view text) {
  try {
    parse(rdv_fixtures::families(), text, "/base");
  } catch (const Error& e) {
    return e.text();
  }
  return "accepted";
}

TEST(WorkflowParse, StepsResolveBesideTheFileAndPlanInOrder) {
  const Workflow w = parse(rdv_fixtures::families(), R"({"version":1,"steps":[
      {"command":{"op":"connect","camera":"rtsp://10.0.0.5/live","timeout_ms":2000,"login":{"user":"u","password":"secret"}}},
      {"camera":"sim:replay:clips","command":{"op":"select","camera":"rtsp://admin:pw@10.0.0.5/live"}},
      {"camera":"sim:0","command":{"op":"capture","output":"shots/a.png","count":1,"timeout_ms":2000,"format":"png"}}]})",
                           "/base");
  ASSERT_EQ(w.steps.size(), 3u);
  const json::Value plan = w.plan();
  EXPECT_EQ(plan["step_count"], 3);
  const json::Value& steps = plan["steps"];
  EXPECT_EQ(steps[0]["step"], 1);
  EXPECT_EQ(steps[1]["camera"], "sim:replay:/base/clips");
  // The sign-in never reaches the plan, nor does a URL's password.
  EXPECT_FALSE(steps[0]["command"].contains("login"));
  EXPECT_EQ(plan.dump().find("secret"), std::string::npos);
  EXPECT_EQ(plan.dump().find(":pw@"), std::string::npos);
  EXPECT_FALSE(steps[0].contains("camera"));
  EXPECT_EQ(steps[2]["command"]["output"], "/base/shots/a.png");
  EXPECT_EQ(steps[2]["camera"], "sim:0");
}

TEST(WorkflowParse, RefusalsNameTheirCause) {
  struct Case {
    const char* text;
    const char* starts;
  };
  const Case cases[] = {
      {"[", "invalid workflow JSON: EOF while parsing a list at line 1 column 1"},
      {R"({"version":1})", "invalid workflow JSON: missing field `steps` at line 1 column 13"},
      {R"({"version":1,"steps":[],"extra":0})",
       "invalid workflow JSON: unknown field `extra`, expected `version` or `steps` at line 1 column 31"},
      {R"({"version":1,"steps":[{"command":{"op":"status"},"note":"x"}]})",
       "invalid workflow JSON: unknown field `note`, expected `camera` or `command` at line 1 column 55"},
      {R"({"version":1,"steps":[{"camera":"sim:0"}]})",
       "invalid workflow JSON: missing field `command` at line 1 column 40"},
      {R"({"version":1,"version":1,"steps":[]})",
       "invalid workflow JSON: duplicate field `version` at line 1 column 22"},
      {R"({"version":2,"steps":[]})", "unsupported workflow version 2; expected 1"},
      {R"({"version":1,"steps":[{"command":{"op":"capture","output":"-","count":1,"timeout_ms":2000,"format":"png"}}]})",
       "workflow step 1 of 1 is invalid: workflow captures cannot write to standard output; name a file or folder"},
      // Every step is checked, the second one too, before any runs.
      {R"({"version":1,"steps":[{"command":{"op":"status"}},{"command":{"op":"capture","output":"a","count":0,"timeout_ms":2000,"format":"png"}}]})",
       "workflow step 2 of 2 is invalid: count must be 1..100000"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_of(c.text), c.starts) << c.text;

  std::string many = R"({"version":1,"steps":[)";
  for (int i = 0; i < 257; ++i) many += std::string(i ? "," : "") + R"({"command":{"op":"status"}})";
  EXPECT_TRUE(failure_of(many + "]}").starts_with("invalid workflow JSON: invalid length 257")) << failure_of(many + "]}");
}

TEST(WorkflowLoad, FilesAreReadWithinTheirLimit) {
  rdv_fixtures::TempDir dir{"rdv-workflow"};
  const auto file = dir.path() / "plan.json";
  std::ofstream(file) << R"({"version":1,"steps":[{"camera":"sim:0","command":{"op":"capture","output":"x.png","count":1,"timeout_ms":5,"format":"png"}}]})";
  // A relative path is found from the caller's folder; outputs land beside the file.
  const Workflow w = load(rdv_fixtures::families(), "plan.json", dir.path());
  EXPECT_EQ(w.plan()["steps"][0]["command"]["output"], (dir.path() / "x.png").string());

  try {
    load(rdv_fixtures::families(), dir.path() / "missing.json", "/");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "cannot read workflow file " + (dir.path() / "missing.json").string() + ": No such file or directory");
  }
  const auto big = dir.path() / "big.json";
  std::ofstream(big) << std::string(kMaxBytes + 1, ' ');
  try {
    load(rdv_fixtures::families(), big, "/");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "cannot read workflow file " + big.string() + ": workflow files are limited to 1048576 bytes");
  }
}

}  // namespace
}  // namespace rudivedava::workflow
