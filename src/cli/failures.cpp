/*
 * Builds two failure records that travel inside an Error: an action that still needs the user's
 * confirmation, and an assistant command that failed after doing work. Each error() factory takes
 * the display text first and then moves the record into the Error. From there classify gives the
 * failure word and exit status, details gives redacted JSON, and the report methods give lines for
 * people. The checked steps are read loosely, so an odd member costs one value and not the whole
 * report.
 */
#include "cli/failures.hpp"

#include "cli/assistant/assistant.hpp"

#include "cli/documents.hpp"
#include "cli/report.hpp"
#include "error_code/error_code.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::cli::tools {

// The record is not looked at, so the answer is the same for a null pointer.
std::optional<FailureClass> ToolsConfirmationRequired::classify(const void*) { return FailureClass{"usage", 2}; }

// Only the exact word "human_only" is kept; any other risk, an empty one included, is worded as
// disruptive.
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

namespace {

// One checked step as the check writes it: a member left out, or of
// another type, reads as absent.
struct CheckedStep {
  std::optional<std::string> risk;
  // An item that is not text stays in the list as none, and reason_lines passes over it.
  std::vector<std::optional<std::string>> reasons;
  std::optional<std::string> title;
  bool operator==(const CheckedStep&) const = default;
};
constexpr json::Field<CheckedStep> kCheckedStepFields[] = {
    json::field<&CheckedStep::risk, documents::Loose<std::string>>("risk", json::Presence::defaulted),
    json::field<&CheckedStep::reasons, documents::LooseTexts>("reasons", json::Presence::defaulted),
    json::field<&CheckedStep::title, documents::Loose<std::string>>("title", json::Presence::defaulted),
};
constexpr json::Record<CheckedStep> kCheckedStep{"struct CheckedStep", kCheckedStepFields, json::Unknown::skip};
// LooseList calls this with a null pointer whose type alone picks the record. The call is found
// through the namespace of CheckedStep, so the two have to stay together.
const json::Record<CheckedStep>& record_of(const CheckedStep*) { return kCheckedStep; }

}  // namespace

std::string ToolsConfirmationRequired::reason_lines() const {
  std::string out;
  std::size_t n = 0;
  // When checked is not a list this reads as no steps, and the result is empty.
  for (const auto& step : documents::read_list<CheckedStep>(checked)) {
    // Counts before the risk test, so the number is the step's place in the whole plan: a harmless
    // step followed by a disruptive one prints "step 2".
    ++n;
    const std::string step_risk = step.risk.value_or("");
    if (step_risk != "disruptive" && step_risk != "human_only") continue;
    const std::string prefix = "rudivedava: step " + std::to_string(n) + " is " + step_risk + ": ";
    // Turns true only when a reason is printed, so an empty list, or one without any text item,
    // still gets the line below.
    bool said = false;
    for (const auto& reason : step.reasons) {
      if (!reason) continue;
      out += prefix + ::rudivedava::tools::redact::for_output_text(*reason) + "\n";
      said = true;
    }
    // A tool that is risky in itself has no reason of its own.
    if (!said) out += prefix + step.title.value_or("This tool") + " always needs a person's approval.\n";
  }
  return out;
}

Error ToolsConfirmationRequired::error(ToolsConfirmationRequired failure) {
  // Taken before the move below, which may leave the record's members empty.
  std::string text = failure.text();
  // The category travels where the record cannot: to another process.
  return Error::with_record(std::move(failure), std::move(text), Category::usage);
}

}  // namespace rudivedava::cli::tools

namespace rudivedava::cli::assistant {

// With no record there is no status to read, so no class is given. Otherwise the pointer has to be
// to an AssistantTaskFailure, since the cast cannot check it.
std::optional<FailureClass> AssistantTaskFailure::classify(const void* record) {
  if (record == nullptr) return std::nullopt;
  const std::int32_t status = static_cast<const AssistantTaskFailure*>(record)->status;
  return FailureClass{error_code::word_of_status(status), status};
}

json::Value AssistantTaskFailure::details() const { return ::rudivedava::tools::redact::for_output(result); }

std::string AssistantTaskFailure::human_report() const {
  // Without an object there is nothing to report, and print_human then writes nothing.
  if (!result.is_object()) return {};
  const TaskReport report = TaskReport::read(result);
  std::string out;
  if (report.run_id) out += "Task: " + *report.run_id + "\n";
  if (report.log) out += "Action log: " + *report.log + "\n";
  out += account_lines(report);
  for (const auto& l : report.leftovers) out += "Still active: " + l.summary.value_or("camera work") + "\n";
  // A task's own summary, when it says more than the message line after it
  // (a stop says nothing more).
  if (report.summary && *report.summary != message && report.outcome != "stopped") out += said_line(report);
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

// Adds the record onto the cause instead of starting a new Error, so the cause stays in the chain.
// The message is copied out before the record is moved.
Error AssistantTaskFailure::error(AssistantTaskFailure failure, Error cause) {
  std::string text = failure.message;
  return std::move(cause).context_record(std::move(failure), std::move(text));
}

}  // namespace rudivedava::cli::assistant
