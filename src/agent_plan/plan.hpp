#pragma once
// The editable plan of a planning conversation: the tool steps the model
// proposed, which the person reviews, edits, removes, checks and runs or
// exports. Every change goes through one operation here and counts one
// revision; a step id is never given twice. A failed operation leaves the
// plan exactly as it was.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "json/json.hpp"
#include "tools/call.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/exec/plan.hpp"
#include "tools/plan/document.hpp"

namespace rudivedava::assistant::agent {

inline constexpr std::size_t kMaxPlanSteps = 64;

struct PlanStep {
  tools::StepId id = 0;
  tools::ToolCall call;
  std::optional<tools::exec::Checked> checked;  // cleared whenever the call changes
  bool user_edited = false;
  // Handed back with every edit and given to the check as the plan state's
  // per-step flag (the output form); a proposal sets it false.
  bool check_flag = false;
  bool changed_by_assistant = false;  // replaced after the person edited it
};

class Plan {
 public:
  // The step's id. Replacing keeps the id; a new step takes the next one.
  Result<tools::StepId> propose(tools::ToolCall call, std::optional<tools::StepId> replace = std::nullopt);
  Result<std::monostate> edit(tools::StepId id, tools::ToolCall call, bool check_flag);
  Result<std::monostate> remove(tools::StepId id);
  // Checks every step in order against the context; a step without error
  // issues takes the check's normalised call. The revision stays.
  void recheck(const tools::context::Context& ctx, const std::optional<std::string>& actor_id);

  // {"revision","steps":[{"call","changed_by_assistant","checked","step",
  //  "user_edited"}]}, redacted for output.
  json::Value value() const;
  std::vector<std::pair<tools::StepId, tools::ToolCall>> calls() const;
  tools::plan::PlanDocument document() const;

  const std::vector<PlanStep>& steps() const { return steps_; }
  std::uint64_t revision() const { return revision_; }
  std::uint64_t next_id() const { return next_id_; }
  bool data_allowed = false;  // raised by planning turns whose request allows data tools

  // `start` again after a turn that went on to `later` and was abandoned:
  // one revision above both, and no id `later` gave is given again.
  static Plan restarted(const Plan& start, const Plan& later);

  // A change the person must review again that touches no step (secrets
  // typed or forgotten, another data permission): one revision more.
  void raise_revision() { bump(); }
  // Issues a window finds beyond the check (a camera it cannot offer, a
  // field's typed text it refused), added to a checked step's result. The
  // calls stay and so does the revision; false for a step not checked.
  bool add_issue(tools::StepId id, tools::Issue issue);
  void drop_field_issues(tools::StepId id, std::string_view field);

  // For the edges of the counters only.
  void set_counters_for_test(std::uint64_t revision, std::uint64_t next_id) {
    revision_ = revision;
    next_id_ = next_id;
  }

 private:
  PlanStep* find(tools::StepId id);
  void bump();

  std::vector<PlanStep> steps_;
  std::uint64_t revision_ = 0;
  std::uint64_t next_id_ = 1;
};

}  // namespace rudivedava::assistant::agent
