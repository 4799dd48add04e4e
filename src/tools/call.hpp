#pragma once
// One request to run one agent tool, and lists of them as plan files, the
// command line and the assistant write them. Reading a call does not check
// it: whether the tool exists and its arguments fit is decided where calls
// are checked before they run.

#include <cstdint>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "json/json.hpp"

namespace rudivedava::tools {

// The stable id of a plan step.
using StepId = std::uint64_t;

struct ToolCall {
  std::string tool;                // the catalogue name as written
  json::Value args = nullptr;      // normally one object; null for a tool without arguments
  bool operator==(const ToolCall&) const = default;
};

// {"args":…,"tool":…}
json::Value tool_call_json(const ToolCall& call);

// The calls of a JSON array, each an object {"tool", "args"} or a two-item
// array [tool, args]; the first bad item fails the whole list with the JSON
// reader's message (no path, line or column: the caller adds its context).
Result<std::vector<ToolCall>> read_calls(const json::Value& value);

// A found value as the reader's messages describe it: "null", "boolean
// `true`", "integer `5`", "string \"x\"", "sequence", "map" ...
std::string describe_value(const json::Value& value);

}  // namespace rudivedava::tools
