#include "cli/failures.hpp"

#include "cli/report.hpp"
#include "error_code/error_code.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::cli::tools {

std::optional<FailureClass> ToolsConfirmationRequired::classify(const void*) { return FailureClass{"usage", 2}; }

std::string ToolsConfirmationRequired::text() const {
  return std::string("This action is ") + (risk == "human_only" ? "human_only" : "disruptive") +
         "; pass --confirmed-by-user only after the user approved this exact action.";
}

json::Value ToolsConfirmationRequired::details() const {
  json::Value out = json::Value::object();
  out["risk"] = risk;
  out["checked"] = checked;
  return ::rudivedava::tools::redact::for_output(std::move(out));
}

Error ToolsConfirmationRequired::error(ToolsConfirmationRequired failure) {
  std::string text = failure.text();
  // The category travels where the record cannot: to another process.
  return Error::with_record(std::move(failure), std::move(text), Category::usage);
}

}  // namespace rudivedava::cli::tools

namespace rudivedava::cli::assistant {

std::optional<FailureClass> AssistantTaskFailure::classify(const void* record) {
  if (record == nullptr) return std::nullopt;
  const std::int32_t status = static_cast<const AssistantTaskFailure*>(record)->status;
  return FailureClass{error_code::word_of_status(status), status};
}

void AssistantTaskFailure::print_human() const {
  if (!human_report.empty()) write_stdout(human_report);
}

Error AssistantTaskFailure::error(AssistantTaskFailure failure) {
  std::string text = failure.message;
  return Error::with_record(std::move(failure), std::move(text));
}

}  // namespace rudivedava::cli::assistant
