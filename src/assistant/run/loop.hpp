#pragma once
// The rounds of a task: people's changes and messages taken in, requests
// paced and held to the hard limits, the conversation measured and rolled
// into a new segment before it grows too large, one model request, its
// reply handled by how it ended, at most eight tool calls dispatched and
// their results appended; until the model finishes, a person stops the
// task, a limit is reached or an error ends it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "assistant/agent/worker.hpp"
#include "assistant/approval/approvers.hpp"
#include "assistant/run/runtime.hpp"
#include "tools/run/executor.hpp"

namespace rudivedava::assistant::run {

inline constexpr const char* kTaskFinished = "The task has finished; this action was not run.";
inline constexpr const char* kThreeDeclines = "The task needs your help after three declined or unanswered actions.";
inline constexpr const char* kNeedsAnswer = "The assistant needs your answer.";
inline constexpr const char* kNeedsYourAnswer = "Needs your answer.";
inline constexpr const char* kNoCorrection = "Could not request a corrected tool call.";

inline constexpr const char* kTooManyCallsNote = "too many calls in one round";
inline constexpr const char* kAfterFinishNote = "after the task finished";
inline constexpr const char* kEndedFirstNote = "the task ended first";
inline constexpr const char* kEndedFirst = "The task ended before this action ran.";

struct RunOutcome {
  OutcomeKind kind = OutcomeKind::finished;
  std::string message;
  bool by_model = false;  // the message is the model's words
  bool operator==(const RunOutcome&) const = default;
};

// Takes the person's queued messages and the unreported human changes into
// one user turn, waiting first while the task is paused or, when asked, for
// the person's answer. False when the task was stopped meanwhile.
Result<bool> collect_user_input(Runtime& rt, bool wait_for_answer);

// None for Converse, whose conversations may not take a second user turn
// in a row; otherwise "Could not request a corrected tool call.".
std::optional<Error> correction_failure(std::uint8_t protocol, const Error& error);

// The task's rounds until an outcome. A reached limit, a full action log
// and a stop become outcomes; other errors are returned.
Result<RunOutcome> run_to_outcome(Runtime& rt, tools::exec::Executor& executor,
                                  const std::shared_ptr<approval::Approver>& approver, CredentialWorkers& workers);

}  // namespace rudivedava::assistant::run
