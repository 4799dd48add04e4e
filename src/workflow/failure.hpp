#pragma once
// The failure of a workflow that stopped at one of its steps: the step's
// own failure stays its cause, and the run so far travels with it.

#include <cstdint>
#include <string>

#include "error/error.hpp"
#include "json/json.hpp"

namespace rudivedava::workflow {

struct WorkflowFailure {
  static constexpr ErrorCode code{"workflow.stopped"};

  std::uint64_t step = 0;        // the failed step, counted from 1
  std::uint64_t step_count = 0;  // steps in the workflow
  json::Value failed_step;       // the step as resolved, or null
  json::Value completed = json::Value::array();  // results of the steps that finished, in order

  std::uint64_t completed_steps() const { return completed.size(); }
  // {"completed":…,"completed_steps":…,"failed_step":…,"step":…,"step_count":…}
  json::Value result() const;

  // "workflow stopped at step {} of {} after {} completed steps: {cause}".
  static Error error(WorkflowFailure failure, Error cause);
};

}  // namespace rudivedava::workflow
