#pragma once
// The run of a plan that `ask --apply` accepted, kept apart from the agent's
// headers: the tool runner's secret source is a type of its own.

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "cli/invocation.hpp"
#include "json/json.hpp"
#include "tools/call.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/context/host.hpp"
#include "tools/exec/plan.hpp"
#include "tools/run/run.hpp"

namespace rudivedava::cli::assistant {

struct PlanRun {
  ::rudivedava::tools::context::SharedHost host;
  std::function<::rudivedava::tools::context::Context()> context;
  std::vector<std::pair<::rudivedava::tools::StepId, ::rudivedava::tools::ToolCall>> calls;
  std::vector<::rudivedava::tools::exec::Checked> approved;
  bool quiet = false;
  std::shared_ptr<std::atomic<bool>> stop;
};

// The steps that ran, or the run's failure, thrown.
::rudivedava::tools::exec::Completed run_accepted_plan(const Invocation& cli, PlanRun run);

}  // namespace rudivedava::cli::assistant
