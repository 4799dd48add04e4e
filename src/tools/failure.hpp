#pragma once
// The two ways a tool call or plan fails: its checks refused it, or it
// stopped at a step. Both travel as records on their link of an error.

#include <cstdint>
#include <optional>
#include <vector>

#include "error/error.hpp"
#include "json/json.hpp"
#include "tools/issue.hpp"

namespace rudivedava::tools::exec {

struct CheckFailure {
  // The code of the first error issue decides how the run ends; usage
  // without one.
  static std::optional<FailureClass> classify(const void* record);
  static constexpr ErrorCode code{"tools.check_failed", &classify, 2};
  struct StepIssues {
    std::uint64_t step = 0;
    std::vector<Issue> issues;
  };
  std::vector<StepIssues> issues_by_step;  // in step order
  json::Value checked;                     // the checked steps

  // The first issue of severity error, walking the steps in order.
  const Issue* first_error() const;
  // "step {n}: {message}" for the first error, else "Review this plan
  // before running it."; in output form.
  std::string text() const;
  // {"checked":…,"issues":[{"code","field","message","severity","step"}…]},
  // in output form.
  json::Value details() const;
  static Error error(CheckFailure failure);
};

struct PlanFailure {
  static constexpr ErrorCode code{"tools.plan_failed"};
  json::Value completed = json::Value::array();  // results of the finished steps
  std::uint64_t failed_step = 0;
  std::uint64_t step_count = 0;

  // {"completed":…,"failed_step":…,"step_count":…}, in output form.
  json::Value details() const;
  // "step {failed} of {count}: {source's chain}" of the failure's link in
  // `failure`, in output form.
  static std::string text(const Error& failure);
  // "step {failed} of {count}: {source's chain}"; the source stays the cause,
  // so its categories still decide the error code.
  static Error error(PlanFailure failure, Error source);
};

}  // namespace rudivedava::tools::exec
