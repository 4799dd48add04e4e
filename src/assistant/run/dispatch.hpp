#pragma once
// One tool call of a task's model, from the call to its one result: held
// against the task's scope, checked from the task's side, counted, put
// before a person when it needs one, looked at again just before it runs,
// priced against the limits, run through the executor, booked and noted.

#include <cstdint>
#include <memory>
#include <vector>

#include "assistant/approval/approvers.hpp"
#include "assistant/limits/limiter.hpp"
#include "assistant/run/calls.hpp"
#include "assistant/run/runtime.hpp"
#include "tools/exec/plan.hpp"
#include "tools/run/executor.hpp"

namespace rudivedava::assistant::run {

inline constexpr const char* kChangedInReview =
    "The action changed while it was being reviewed. Check the current camera state and propose it again.";
inline constexpr const char* kPausedPending =
    "The task paused while this action was pending. Check the current camera state and propose it again.";
inline constexpr const char* kInterrupted =
    "The action was interrupted. Review the updated camera state before proposing it again.";
inline constexpr const char* kUndoGone =
    "The undo entry is no longer in the camera history. Inspect the current history and propose it again.";
inline constexpr const char* kOutlives =
    "Set an end time within this task's remaining time, or ask the user to allow effects to outlive the task.";
inline constexpr const char* kDoNotRetry = "Do not retry this action. Continue another way or call finish_task.";

struct CheckedCall {
  tools::exec::Checked checked;
  limits::ToolImpact impact;
};

// The call checked against the task's latest view of the session, judged
// from the task's side, with the task's data resources held to its scope.
CheckedCall check_call(const Runtime& rt, const tools::exec::Executor& executor, std::uint64_t index,
                       const tools::ToolCall& call);

// The setting changes the replies report beyond what the checked step
// predicted; 0 for a step that changes no settings.
std::uint32_t extra_setting_changes(const tools::exec::Checked& checked, const std::vector<json::Value>& replies);

// Books what an executed step did against a fresh view of the session,
// then looks for people's changes and shows the task working.
Result<std::monostate> book_step(Runtime& rt, const tools::exec::Checked& checked, const tools::context::Context& before,
                                 const std::vector<json::Value>& replies, tools::exec::Executor& executor);

// One call of the model's reply. An error ends the task; everything else
// is the call's result for the model.
Result<CallOutcome> dispatch_call(Runtime& rt, const conversation::CallRecord& call, tools::exec::Executor& executor,
                                  const std::shared_ptr<approval::Approver>& approver);

}  // namespace rudivedava::assistant::run
