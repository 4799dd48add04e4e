#pragma once
// Checking tool calls before they run: one call against the gathered
// context and the state the plan's earlier steps leave, and whole plans
// step by step. Checking touches no camera and no file: every problem is
// an issue on the checked call, and a call with an error never runs.

#include <utility>
#include <vector>

#include "tools/call.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/exec/plan.hpp"
#include "tools/issue.hpp"

namespace rudivedava::tools::check {

inline constexpr std::size_t kMaxPlanSteps = 64;

// The checked call; when it passes, `state` is the state after it.
exec::Checked check(const context::Context& ctx, exec::PlanState& state, StepId id, const ToolCall& call);

using PlanStep = std::pair<StepId, ToolCall>;
// One checked call per step, in order; `state` is left as the last step
// that passed leaves it.
std::vector<exec::Checked> check_plan_with(const context::Context& ctx, exec::PlanState& state,
                                           const std::vector<PlanStep>& steps);

// A session operation's validation error as an issue on the argument it is
// about.
Issue operation_issue(const Error& refused);

}  // namespace rudivedava::tools::check

namespace rudivedava::tools::destinations {

// create_folder_destination: the name and folder rules, a name not used
// yet in the plan, and the step that creates the folder.
void check_folder(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked);

}  // namespace rudivedava::tools::destinations
