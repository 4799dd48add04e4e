#include "agent_plan/plan.hpp"

#include <algorithm>

#include "tools/check/check.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::assistant::agent {

namespace {

Error usage(const char* message) { return Error::usage(message); }

}  // namespace

PlanStep* Plan::find(tools::StepId id) {
  for (PlanStep& step : steps_) {
    if (step.id == id) return &step;
  }
  return nullptr;
}

void Plan::bump() {
  if (revision_ != std::numeric_limits<std::uint64_t>::max()) ++revision_;
}

Plan Plan::restarted(const Plan& start, const Plan& later) {
  Plan plan = start;
  plan.revision_ = std::max(start.revision_, later.revision_);
  plan.bump();
  plan.next_id_ = std::max(start.next_id_, later.next_id_);
  plan.data_allowed = start.data_allowed || later.data_allowed;
  return plan;
}

Result<tools::StepId> Plan::propose(tools::ToolCall call, std::optional<tools::StepId> replace) {
  if (replace) {
    PlanStep* step = find(*replace);
    if (!step) return unexpected(usage("Choose an existing plan step to replace."));
    step->call = std::move(call);
    step->checked.reset();
    step->changed_by_assistant = step->user_edited;
    step->check_flag = false;
    bump();
    return step->id;
  }
  if (steps_.size() >= kMaxPlanSteps) return unexpected(usage("A plan can contain at most 64 steps."));
  if (next_id_ == std::numeric_limits<std::uint64_t>::max()) return unexpected(usage("Start a new plan."));
  const tools::StepId id = next_id_++;
  steps_.push_back(PlanStep{id, std::move(call)});
  bump();
  return id;
}

Result<std::monostate> Plan::edit(tools::StepId id, tools::ToolCall call, bool check_flag) {
  PlanStep* step = find(id);
  if (!step) return unexpected(usage("Choose an existing plan step."));
  step->call = std::move(call);
  step->checked.reset();
  step->user_edited = true;
  step->check_flag = check_flag;
  step->changed_by_assistant = false;
  bump();
  return std::monostate{};
}

Result<std::monostate> Plan::remove(tools::StepId id) {
  for (auto it = steps_.begin(); it != steps_.end(); ++it) {
    if (it->id != id) continue;
    steps_.erase(it);
    bump();
    return std::monostate{};
  }
  return unexpected(usage("Choose an existing plan step."));
}

void Plan::recheck(const tools::context::Context& ctx, const std::optional<std::string>& actor_id) {
  // The audience only sets the output form, which each step's flag then
  // decides.
  tools::exec::PlanState state(ctx, tools::exec::Audience::person);
  state.actor_id = actor_id;
  for (PlanStep& step : steps_) {
    state.output_form = step.check_flag;
    tools::exec::Checked checked = tools::check::check(ctx, state, step.id, step.call);
    if (checked.passes()) step.call = checked.call;
    step.checked = std::move(checked);
  }
}

bool Plan::add_issue(tools::StepId id, tools::Issue issue) {
  PlanStep* step = find(id);
  if (step == nullptr || !step->checked) return false;
  step->checked->issue(std::move(issue));
  return true;
}

void Plan::drop_field_issues(tools::StepId id, std::string_view field) {
  PlanStep* step = find(id);
  if (step == nullptr || !step->checked) return;
  auto& issues = step->checked->issues;
  std::erase_if(issues, [&](const tools::Issue& i) { return i.field && *i.field == field; });
}

json::Value Plan::value() const {
  json::Value steps = json::Value::array();
  for (const PlanStep& step : steps_) {
    steps.push_back(json::Value{{"step", step.id},
                                {"call", json::Value{{"tool", step.call.tool}, {"args", step.call.args}}},
                                {"checked", step.checked ? step.checked->value() : json::Value()},
                                {"user_edited", step.user_edited},
                                {"changed_by_assistant", step.changed_by_assistant}});
  }
  return tools::redact::for_output(json::Value{{"revision", revision_}, {"steps", std::move(steps)}});
}

std::vector<std::pair<tools::StepId, tools::ToolCall>> Plan::calls() const {
  std::vector<std::pair<tools::StepId, tools::ToolCall>> out;
  out.reserve(steps_.size());
  for (const PlanStep& step : steps_) out.emplace_back(step.id, step.call);
  return out;
}

tools::plan::PlanDocument Plan::document() const {
  tools::plan::PlanDocument doc;
  for (const PlanStep& step : steps_) doc.calls.push_back(step.call);
  return doc;
}

}  // namespace rudivedava::assistant::agent
