#pragma once
// `workflow validate` and `workflow apply`: the checked plan of a workflow
// file, or its steps run in order through a persistent session.

#include <filesystem>

#include "cli/invocation.hpp"
#include "json/json.hpp"
#include "workflow/workflow.hpp"

namespace rudivedava::cli {

// The plan for validate and dry runs, else the result of the run:
// {"completed_steps":N,"completed":[{step, command, camera?}]}. A failing
// step ends the run with the workflow failure that carries the run so far.
json::Value workflow_command(const Invocation& cli, const WorkflowCommand& command, const std::filesystem::path& working_dir);

// Runs the loaded steps in the named session as the command line's actor.
json::Value apply_workflow(const workflow::Workflow& workflow, const Invocation& cli, const std::string& session);

}  // namespace rudivedava::cli
