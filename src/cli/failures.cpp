#include "cli/failures.hpp"

#include "cli/assistant/assistant.hpp"

#include "cli/members.hpp"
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

std::string ToolsConfirmationRequired::reason_lines() const {
  if (!checked.is_array()) return {};
  std::string out;
  std::size_t n = 0;
  for (const auto& step : checked) {
    ++n;
    const std::string step_risk = members::text_or(step, "risk");
    if (step_risk != "disruptive" && step_risk != "human_only") continue;
    const std::string prefix = "rudivedava: step " + std::to_string(n) + " is " + step_risk + ": ";
    const json::Value* reasons = members::member(step, "reasons");
    bool said = false;
    if (reasons != nullptr && reasons->is_array()) {
      for (const auto& reason : *reasons) {
        if (!reason.is_string()) continue;
        out += prefix + ::rudivedava::tools::redact::for_output_text(reason.get<std::string>()) + "\n";
        said = true;
      }
    }
    // A tool that is risky in itself has no reason of its own.
    if (!said) out += prefix + members::text_or(step, "title", "This tool") + " always needs a person's approval.\n";
  }
  return out;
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

json::Value AssistantTaskFailure::details() const { return ::rudivedava::tools::redact::for_output(result); }

std::string AssistantTaskFailure::human_report() const {
  if (!result.is_object()) return {};
  using members::text_of;
  auto array_of = [&](std::string_view key) -> const json::Value* {
    auto it = result.find(key);
    return it != result.end() && it->is_array() ? &*it : nullptr;
  };
  std::string out;
  if (auto run = text_of(result, "run_id")) out += "Task: " + *run + "\n";
  if (auto log = text_of(result, "log")) out += "Action log: " + *log + "\n";
  out += account_lines(result);
  if (const json::Value* leftovers = array_of("leftovers")) {
    for (const auto& l : *leftovers) out += "Still active: " + text_of(l, "summary").value_or("camera work") + "\n";
  }
  // A task's own summary, when it says more than the message line after it
  // (a stop says nothing more).
  if (auto summary = text_of(result, "summary");
      summary && !summary->empty() && *summary != message && text_of(result, "outcome") != "stopped") {
    out += "Summary: " + *summary + "\n";
  }
  return out;
}

void AssistantTaskFailure::print_human() const {
  const std::string report = human_report();
  if (!report.empty()) write_stderr(report);
}

Error AssistantTaskFailure::error(AssistantTaskFailure failure) {
  std::string text = failure.message;
  return Error::with_record(std::move(failure), std::move(text));
}

Error AssistantTaskFailure::error(AssistantTaskFailure failure, Error cause) {
  std::string text = failure.message;
  return std::move(cause).context_record(std::move(failure), std::move(text));
}

}  // namespace rudivedava::cli::assistant
