/*
 * Turns a stopped workflow into a JSON record, and into an error that carries the failure itself
 * along with a readable summary.
 */
#include "workflow/failure.hpp"

namespace rudivedava::workflow {

json::Value WorkflowFailure::result() const {
  json::Value out = json::Value::object();
  out["step"] = step;
  out["failed_step"] = failed_step;
  out["step_count"] = step_count;
  out["completed_steps"] = completed_steps();
  out["completed"] = completed;
  return out;
}

Error WorkflowFailure::error(WorkflowFailure failure, Error cause) {
  // The text is built before the failure is moved into the error, because it reads the failure's
  // fields.
  std::string text = "workflow stopped at step " + std::to_string(failure.step) + " of " + std::to_string(failure.step_count) +
                     " after " + std::to_string(failure.completed_steps()) + " completed steps";
  return std::move(cause).context_record(std::move(failure), std::move(text));
}

}  // namespace rudivedava::workflow
