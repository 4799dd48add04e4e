/*
 * Turns findings and failed operations into Issue values and spells those values as JSON or debug
 * text. A failed operation goes through Issue::failed, which redacts the error's text and takes
 * its code from the error classifier's word. The JSON form uses the lower-case words and the debug
 * form the capitalised ones, so a new enumerator needs an entry in both tables. Nothing here keeps
 * state.
 */
#include "tools/issue.hpp"

#include "error_code/error_code.hpp"
#include "tools_redact/redact.hpp"
#include "tools/text.hpp"
#include "workflow_redact/redact.hpp"

namespace rudivedava::tools {

std::string_view issue_code_word(IssueCode c) {
  switch (c) {
    case IssueCode::usage: return "usage";
    case IssueCode::unavailable: return "unavailable";
    case IssueCode::timeout: return "timeout";
    case IssueCode::unsupported: return "unsupported";
    case IssueCode::storage_full: return "storage_full";
    case IssueCode::operation_failed: return "operation_failed";
  }
  // Reached only by a value outside the enumerators, since each case returns. Without a default
  // label, a compiler that warns about unhandled enumerators can point at a newly added one.
  return "operation_failed";
}

std::string_view issue_code_debug(IssueCode c) {
  switch (c) {
    case IssueCode::usage: return "Usage";
    case IssueCode::unavailable: return "Unavailable";
    case IssueCode::timeout: return "Timeout";
    case IssueCode::unsupported: return "Unsupported";
    case IssueCode::storage_full: return "StorageFull";
    case IssueCode::operation_failed: return "OperationFailed";
  }
  return "OperationFailed";
}

// Matches the classifier's word by its exact spelling. A word that changes there without changing
// here would quietly become operation_failed.
IssueCode issue_code_of_error(const Error& failure) {
  const std::string_view word = error_code::classify(failure).word;
  if (word == "usage") return IssueCode::usage;
  if (word == "unavailable") return IssueCode::unavailable;
  if (word == "timeout") return IssueCode::timeout;
  if (word == "unsupported") return IssueCode::unsupported;
  if (word == "storage_full") return IssueCode::storage_full;
  return IssueCode::operation_failed;
}

std::string_view severity_word(Severity s) { return s == Severity::error ? "error" : "warning"; }
std::string_view severity_debug(Severity s) { return s == Severity::error ? "Error" : "Warning"; }

Issue Issue::failed(const Error& failure, const json::Value& arguments, bool for_output) {
  // The order matters: redaction that knows the call's arguments works on the raw error text, the
  // general redaction on its result, and sentence shapes what is left.
  const std::string scrubbed = workflow::redact_error(failure.text(), arguments);
  const std::string shown = for_output ? redact::for_output_text(scrubbed) : redact::for_model_text(scrubbed);
  return Issue{issue_code_of_error(failure), Severity::error, std::nullopt, sentence(shown)};
}

Issue issue_for_field(std::optional<std::string> field, std::string message, IssueCode code) {
  return Issue{code, Severity::error, std::move(field), std::move(message)};
}

json::Value issue_json(const Issue& issue) {
  json::Value out = json::Value::object();
  out["code"] = std::string(issue_code_word(issue.code));
  // The key is present even without a field, as null, so readers can tell "the whole call" without
  // testing for a missing key.
  out["field"] = issue.field ? json::Value(*issue.field) : json::Value(nullptr);
  out["message"] = issue.message;
  out["severity"] = std::string(severity_word(issue.severity));
  return out;
}

void to_json(json::Value& out, const Issue& issue) { out = issue_json(issue); }
void to_json(json::Value& out, IssueCode code) { out = std::string(issue_code_word(code)); }
void to_json(json::Value& out, Severity severity) { out = std::string(severity_word(severity)); }

std::string debug_text(const Issue& issue) {
  std::string out = "Issue { field: ";
  // Dumping as JSON quotes and escapes the text, so a field really named none prints as "none"
  // while an absent one prints as bare none.
  out += issue.field ? json::dump(json::Value(*issue.field)) : "none";
  out += ", message: ";
  out += json::dump(json::Value(issue.message));
  out += ", severity: ";
  out += severity_debug(issue.severity);
  out += ", code: ";
  out += issue_code_debug(issue.code);
  out += " }";
  return out;
}

std::string debug_text(std::span<const Issue> issues) {
  std::string out = "[";
  for (std::size_t i = 0; i < issues.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_text(issues[i]);
  }
  out += "]";
  return out;
}

std::ostream& operator<<(std::ostream& out, const Issue& issue) { return out << debug_text(issue); }

}  // namespace rudivedava::tools
