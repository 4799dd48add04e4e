#pragma once
// Failures of the tools and assistant commands that the reporting reads
// back from an error's chain.

#include <cstdint>
#include <optional>
#include <string>

#include "error/error.hpp"
#include "json/json.hpp"

namespace rudivedava::cli::tools {

// A tool call or plan that needs the user's confirmation first.
struct ToolsConfirmationRequired {
  // Always a usage failure: the caller has to confirm and run it again.
  static std::optional<FailureClass> classify(const void* record);
  static constexpr ErrorCode code{"cli.tools.confirmation_required", &classify, 3};
  std::string risk;  // "human_only" or another risk class
  json::Value checked;

  // "This action is human_only|disruptive; pass --confirmed-by-user only
  // after the user approved this exact action."
  std::string text() const;
  json::Value details() const;  // {"checked":…,"risk":…}
  // Why each step needs the confirmation, one line per reason for people:
  // "rudivedava: step {n} is {risk}: {reason}".
  std::string reason_lines() const;
  static Error error(ToolsConfirmationRequired failure);
};

}  // namespace rudivedava::cli::tools

namespace rudivedava::cli::assistant {

// An assistant command that failed after doing work: its message (already
// redacted for output), the result document as far as it got, and the exit
// status; the error it wraps, when there is one, is the cause in the chain.
struct AssistantTaskFailure {
  // The carried status decides, with the word that goes with it.
  static std::optional<FailureClass> classify(const void* record);
  static constexpr ErrorCode code{"cli.assistant.task_failed", &classify, 1};
  std::string message;
  std::int32_t status = 1;
  json::Value result = json::Value::object();

  // The result redacted for output, as the JSON error envelope's details.
  json::Value details() const;
  // "Task: …", "Action log: …", the numbered steps and "Still active: …"
  // lines of the result, on standard error; throws the first failed write.
  void print_human() const;
  // The lines print_human writes.
  std::string human_report() const;
  static Error error(AssistantTaskFailure failure);
  static Error error(AssistantTaskFailure failure, Error cause);
};

}  // namespace rudivedava::cli::assistant
