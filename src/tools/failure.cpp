#include "tools/failure.hpp"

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
  return "usage";
}

namespace exec {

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
      if (i.severity == Severity::error) return "step " + std::to_string(s.step) + ": " + i.message;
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
  return out;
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
  return out;
}

Error PlanFailure::error(PlanFailure failure, Error source) {
  std::string text = "step " + std::to_string(failure.failed_step) + " of " + std::to_string(failure.step_count);
  return std::move(source).context_record(std::move(failure), std::move(text));
}

}  // namespace exec
}  // namespace rudivedava::tools
