#pragma once
// `workflow validate` and `workflow apply`: the checked plan of a workflow
// file, or its steps run in order through a persistent session.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/invocation.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "workflow/workflow.hpp"

namespace rudivedava::cli {

// ---- results ----
// --json writes each result's document, the text for people is made from
// the same result.

// Validate and dry runs: the checked plan as the workflow writes it
// ({"step_count","steps"}), with its number of steps.
struct WorkflowPlan {
  json::Value document;
  std::uint64_t step_count = 0;
};

// A finished step as people read it: its number, its operation's word and
// its camera, redacted.
struct WorkflowStepLine {
  std::uint64_t step = 0;
  std::string op;
  std::optional<std::string> camera;
  bool operator==(const WorkflowStepLine&) const = default;
};

// A run: the records of the finished steps ({step, command, camera?},
// sign-ins redacted), which a failure carries too, and their lines.
struct WorkflowApplied {
  json::Value completed = json::Value::array();
  std::uint64_t completed_steps = 0;
  std::vector<WorkflowStepLine> lines;  // not in the document
};

using WorkflowResult = std::variant<WorkflowPlan, WorkflowApplied>;

const json::Record<WorkflowApplied>& record_of(const WorkflowApplied*);

// The plan for validate and dry runs, else the result of the run. A failing
// step ends the run with the workflow failure that carries the run so far.
WorkflowResult workflow_command(const Invocation& cli, const WorkflowCommand& command,
                                const std::filesystem::path& working_dir);

// Runs the loaded steps in the named session as the command line's actor.
WorkflowApplied apply_workflow(const workflow::Workflow& workflow, const Invocation& cli, const std::string& session);

namespace human {
// A workflow that ran (its completed steps, in the named session) or a
// plan from `workflow validate` / `apply --dry-run` with the plan itself.
std::string workflow_text(const WorkflowResult& result, const std::optional<std::string>& session);
}  // namespace human

}  // namespace rudivedava::cli
