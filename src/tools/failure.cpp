#include "tools/failure.hpp"

#include "error_code/error_code.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::tools {

namespace exec {

std::optional<FailureClass> CheckFailure::classify(const void* record) {
  if (record == nullptr) return std::nullopt;
  const Issue* issue = static_cast<const CheckFailure*>(record)->first_error();
  if (issue == nullptr) return FailureClass{"usage", 2};
  const std::string_view word = issue_code_word(issue->code);
  return FailureClass{word, error_code::status_of_word(word)};
}

const Issue* CheckFailure::first_error() const {
  for (const auto& s : issues_by_step) {
    for (const auto& i : s.issues) {
      if (i.severity == Severity::error) return &i;
    }
  }
  return nullptr;
}

std::string CheckFailure::text() const {
  for (const auto& s : issues_by_step) {
    for (const auto& i : s.issues) {
      if (i.severity == Severity::error) return "step " + std::to_string(s.step) + ": " + redact::for_output_text(i.message);
    }
  }
  return "Review this plan before running it.";
}

json::Value CheckFailure::details() const {
  json::Value issues = json::Value::array();
  for (const auto& s : issues_by_step) {
    for (const auto& i : s.issues) {
      json::Value o = json::Value::object();
      o["step"] = s.step;
      o["field"] = i.field ? json::Value(*i.field) : json::Value(nullptr);
      o["message"] = i.message;
      o["severity"] = i.severity == Severity::error ? "error" : "warning";
      o["code"] = std::string(issue_code_word(i.code));
      issues.push_back(std::move(o));
    }
  }
  json::Value out = json::Value::object();
  out["issues"] = std::move(issues);
  out["checked"] = checked;
  return redact::for_output(std::move(out));
}

Error CheckFailure::error(CheckFailure failure) {
  std::string text = failure.text();
  return Error::with_record(std::move(failure), std::move(text));
}

json::Value PlanFailure::details() const {
  json::Value out = json::Value::object();
  out["completed"] = completed;
  out["failed_step"] = failed_step;
  out["step_count"] = step_count;
  return redact::for_output(std::move(out));
}

std::string PlanFailure::text(const Error& failure) {
  return redact::for_output_text(error_code::text_from(failure, code));
}

Error PlanFailure::error(PlanFailure failure, Error source) {
  std::string text = "step " + std::to_string(failure.failed_step) + " of " + std::to_string(failure.step_count);
  return std::move(source).context_record(std::move(failure), std::move(text));
}

}  // namespace exec
}  // namespace rudivedava::tools
