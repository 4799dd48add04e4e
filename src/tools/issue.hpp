#pragma once
// One finding of checking a tool call or plan.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rudivedava::tools {

enum class IssueCode : std::uint8_t { usage, unavailable, timeout, unsupported, storage_full, operation_failed };
std::string_view issue_code_word(IssueCode c);

enum class Severity : std::uint8_t { error, warning };

struct Issue {
  IssueCode code = IssueCode::usage;
  Severity severity = Severity::error;
  std::optional<std::string> field;  // the argument it is about
  std::string message;               // already redacted for output
};

}  // namespace rudivedava::tools
