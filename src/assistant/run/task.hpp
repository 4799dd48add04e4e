#pragma once
// One assistant task from the person's request to its end, on the calling
// thread: the request checked and its scope bound to the live session,
// provider, model, prices and limits chosen, the action log opened with its
// "start" record, the model session opened off the task thread, the
// conversation seeded, the rounds run, and the one "end" record written.
// The command line and the desktop task sheet both start tasks here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "assistant/agent/deps.hpp"
#include "assistant/agent/worker.hpp"
#include "assistant/approval/approvers.hpp"
#include "assistant/limits_defaults/limits.hpp"
#include "assistant/run/human.hpp"
#include "assistant/run/runtime.hpp"
#include "assistant/run/scope.hpp"
#include "assistant/run/state.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::assistant::run {

inline constexpr const char* kConnecting = "Connecting to the assistant provider\u2026";
inline constexpr const char* kNeedsSession = "An assistant task needs a running session.";
inline constexpr const char* kChooseProvider = "Choose an AI provider in Settings first.";
inline constexpr const char* kTimeLimit = "The assistant task reached its time limit.";
inline constexpr const char* kEndedEarly = "The assistant task ended before initialization completed.";

enum class TaskMode : std::uint8_t { supervised, autonomous };

struct RunRequest {
  limits::Limits limits;
  std::string goal;
  RunScope scope;                     // replaced by the bound scope at the start
  std::optional<std::string> model;   // replaces the provider settings' model for this task
  TaskMode mode = TaskMode::supervised;
  bool await_answer = false;          // wait for the person after a text reply instead of ending
  HumanChangePolicy on_human_change = HumanChangePolicy::pause;
  std::optional<ProviderId> provider;  // replaces the selected provider for this task
};

// What of the process a task runs on: the threads its approval requests
// use, and the credential workers every task of the process shares.
struct TaskThreads {
  runtime::Threads& threads;
  CredentialWorkers& workers;
};

// Runs the task to its end. A report means the task reached an outcome
// (stopped, limit and app_quit included) and its "end" record is written;
// an error means it was refused before its action log existed, or failed
// after, in which case the log ends with a failed "end" record. The first
// event is a status event; the Finished event comes before the return.
// `deps.sources` must be set: the executor checks camera operations
// against them.
Result<FinalReport> run_blocking(RunRequest request, const agent::Deps& deps, std::shared_ptr<approval::Approver> approver,
                                 const RunControl& control, const EventSink& events, TaskThreads threads);

}  // namespace rudivedava::assistant::run
