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
  static Error error(ToolsConfirmationRequired failure);
};

}  // namespace rudivedava::cli::tools

namespace rudivedava::cli::assistant {

// A failed assistant task: its message, the exit status its underlying
// failure maps to, its details and the report people read.
struct AssistantTaskFailure {
  // The task's status decides, with the word that goes with it.
  static std::optional<FailureClass> classify(const void* record);
  static constexpr ErrorCode code{"cli.assistant.task_failed", &classify, 1};
  std::string message;
  std::int32_t status = 1;
  json::Value details_value = json::Value::object();
  std::string human_report;  // task, action log, steps, summary, what is still active

  const json::Value& details() const { return details_value; }
  // Writes the human report to standard output.
  void print_human() const;
  static Error error(AssistantTaskFailure failure);
};

}  // namespace rudivedava::cli::assistant
