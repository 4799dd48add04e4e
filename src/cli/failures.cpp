#include "cli/failures.hpp"

#include "cli/report.hpp"

namespace rudivedava::cli::tools {

std::string ToolsConfirmationRequired::text() const {
  return std::string("This action is ") + (risk == "human_only" ? "human_only" : "disruptive") +
         "; pass --confirmed-by-user only after the user approved this exact action.";
}

json::Value ToolsConfirmationRequired::details() const {
  json::Value out = json::Value::object();
  out["risk"] = risk;
  out["checked"] = checked;
  return out;
}

Error ToolsConfirmationRequired::error(ToolsConfirmationRequired failure) {
  std::string text = failure.text();
  return Error::with_record(std::move(failure), std::move(text));
}

}  // namespace rudivedava::cli::tools

namespace rudivedava::cli::assistant {

void AssistantTaskFailure::print_human() const {
  if (!human_report.empty()) write_stdout(human_report);
}

Error AssistantTaskFailure::error(AssistantTaskFailure failure) {
  std::string text = failure.message;
  return Error::with_record(std::move(failure), std::move(text));
}

}  // namespace rudivedava::cli::assistant
