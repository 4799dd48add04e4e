#include <gtest/gtest.h>

#include "cli/host_output.hpp"

namespace rudivedava::cli {
namespace {

TEST(WorkflowText, AppliedStepsOrTheValidatedPlan) {
  const json::Value applied = json::parse(R"({"completed_steps":3,"completed":[
      {"step":1,"command":{"op":"connect","camera":"sim:0"}},
      {"step":2,"camera":"sim:0","command":{"op":"set"}},
      {"step":3,"camera":"sim:0","command":{"op":"capture"}}]})");
  EXPECT_EQ(human::workflow_text(applied, std::string("bench")),
            "Applied 3 workflow steps in session bench.\n"
            "  1. connect\n"
            "  2. set on sim:0\n"
            "  3. capture on sim:0\n");
  const json::Value plan = json::parse(R"({"step_count":1,"steps":[{"step":1,"command":{"op":"status"}}]})");
  EXPECT_EQ(human::workflow_text(plan, std::nullopt), "Validated 1 steps. Resolved plan:\n" + json::dump_pretty(plan) + "\n");
  // A result without its members still prints.
  EXPECT_EQ(human::workflow_text(json::Value(nullptr), std::nullopt), "Validated null steps. Resolved plan:\nnull\n");
}

}  // namespace
}  // namespace rudivedava::cli
