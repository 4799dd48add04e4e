/*
 * Checks the two results a workflow can give, steps that were applied and a plan that was merely
 * validated, each as text for people and as the JSON document.
 */
#include <gtest/gtest.h>

#include "cli/output.hpp"
#include "cli/workflow_command.hpp"

namespace rudivedava::cli {
namespace {

TEST(WorkflowText, AppliedStepsOrTheValidatedPlan) {
  WorkflowApplied applied;
  applied.completed = json::parse(R"([{"step":1,"command":{"op":"connect","camera":"sim:0"}},
      {"step":2,"camera":"sim:0","command":{"op":"set"}}])");
  applied.completed_steps = 2;
  // The text is built from these lines, so a step with no camera reads "connect" and one with a
  // camera reads "set on sim:0".
  applied.lines = {{1, "connect", std::nullopt}, {2, "set", "sim:0"}};
  EXPECT_EQ(human::workflow_text(applied, std::string("bench")),
            "Applied 2 workflow steps in session bench.\n"
            "  1. connect\n"
            "  2. set on sim:0\n");
  // The document holds the steps' records, never the lines made for people.
  EXPECT_EQ(json::dump(document_of(WorkflowResult(applied))),
            R"({"completed":[{"command":{"camera":"sim:0","op":"connect"},"step":1},)"
            R"({"camera":"sim:0","command":{"op":"set"},"step":2}],"completed_steps":2})");

  const json::Value plan = json::parse(R"({"step_count":1,"steps":[{"step":1,"command":{"op":"status"}}]})");
  EXPECT_EQ(human::workflow_text(WorkflowPlan{plan, 1}, std::nullopt),
            "Validated 1 steps. Resolved plan:\n" + json::dump_pretty(plan) + "\n");
  // A validated plan is its own document: nothing is wrapped around it or added.
  EXPECT_EQ(document_of(WorkflowResult(WorkflowPlan{plan, 1})), plan);
}

}  // namespace
}  // namespace rudivedava::cli
