#pragma once
// The first parts of handling one tool call of a task's model: the two
// tools that exist only for the assistant, the wait while the task is
// paused, and holding a call against the task's fixed scope.

#include <optional>
#include <string>

#include "assistant/conversation/records.hpp"
#include "assistant/run/runtime.hpp"

namespace rudivedava::assistant::run {

inline constexpr const char* kFinishUsage =
    "Finish with outcome succeeded, failed or needs_user and a summary of at most 1,000 characters.";
inline constexpr const char* kRememberUsage = "Use notes containing at most 2,048 bytes.";

// What the model's finish_task asks for.
struct FinishRequest {
  OutcomeKind outcome = OutcomeKind::finished;
  std::string summary;  // redacted for the model
  bool operator==(const FinishRequest&) const = default;
};

struct CallOutcome {
  conversation::ResultRecord result;
  std::optional<FinishRequest> finish;
};

// finish_task and remember; none for any other name. Their errors (the
// identical-call limit, a log that cannot be written) end the task. A call
// whose arguments are refused is in the task's account and its log.
std::optional<Result<CallOutcome>> assistant_tool(Runtime& rt, const conversation::CallRecord& call);

// What people call the tool a call names: its catalogue title, or the
// name itself for a tool the catalogue does not hold.
std::string_view call_title(std::string_view name);

// Returns once the task is not paused, saying whether it waited; fails with
// "The assistant task was stopped." or the wall-time limit.
Result<bool> wait_while_paused(Runtime& rt);

// Why the call is outside the task's scope, or none; rewrites a camera
// named by its name or left to default to the scope's camera id.
std::optional<std::string> scope_refusal(const Runtime& rt, conversation::CallRecord& call,
                                         const std::map<std::string, std::string>& aliases);

// Counts and logs a call the scope refused, and answers it.
Result<CallOutcome> refuse_by_scope(Runtime& rt, const conversation::CallRecord& sent, const std::string& refusal);

}  // namespace rudivedava::assistant::run
