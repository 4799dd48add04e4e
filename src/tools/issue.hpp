#pragma once
// One finding of checking a tool call or plan, its JSON and debug forms,
// and the issue that describes a failed operation.

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "json/json.hpp"

namespace rudivedava::tools {

// The class of a problem, the tool-level counterpart of the command line's
// category words. JSON: the word; debug: "Usage", "StorageFull" ...
enum class IssueCode : std::uint8_t { usage, unavailable, timeout, unsupported, storage_full, operation_failed };
std::string_view issue_code_word(IssueCode c);
std::string_view issue_code_debug(IssueCode c);
// usage, unavailable, timeout, unsupported and storage_full keep their word;
// every other category of the classifier (the sign-in words included) is
// operation_failed.
IssueCode issue_code_of_error(const Error& failure);

// error: the call must not run; warning: it may, and the issue is shown.
enum class Severity : std::uint8_t { error, warning };
std::string_view severity_word(Severity s);
std::string_view severity_debug(Severity s);

struct Issue {
  IssueCode code = IssueCode::usage;
  Severity severity = Severity::error;
  std::optional<std::string> field;  // the argument path; none for the call as a whole
  std::string message;               // one sentence

  // An error issue without a field that tells a failed operation: the
  // error's text with its causes, every argument text that carries a
  // credential replaced by its redacted form, then redacted for a person
  // (for_output) or a model, as a sentence; its code from the error.
  static Issue failed(const Error& failure, const json::Value& arguments, bool for_output);

  bool operator==(const Issue&) const = default;
};

// An error issue (severity error) on an optional field.
Issue issue_for_field(std::optional<std::string> field, std::string message, IssueCode code = IssueCode::usage);

// {"code":…,"field":… or null,"message":…,"severity":…}
json::Value issue_json(const Issue& issue);
void to_json(json::Value& out, const Issue& issue);
void to_json(json::Value& out, IssueCode code);
void to_json(json::Value& out, Severity severity);

// For logs and failure reports:
//   Issue { field: "fresh", message: "Choose …", severity: Error, code: Usage }
// with `field: none` when absent; a list as "[Issue { … }, Issue { … }]".
std::string debug_text(const Issue& issue);
std::string debug_text(std::span<const Issue> issues);
std::ostream& operator<<(std::ostream& out, const Issue& issue);

}  // namespace rudivedava::tools
