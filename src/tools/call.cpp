/*
 * Reads tool calls from JSON and writes them back. read_calls wants an array and hands each item
 * to read_call, which accepts an object or a pair and returns a ToolCall or an Error; the first
 * error ends the reading and drops the calls already read. Arguments are copied as they are,
 * whatever their JSON type. tool_call_json writes the object form, which read_call accepts again.
 */
#include "tools/call.hpp"

#include <fmt/format.h>

#include "json/record.hpp"

namespace rudivedava::tools {

std::string describe_value(const json::Value& value) { return value.is_null() ? "null" : json::describe(value); }

json::Value tool_call_json(const ToolCall& call) {
  json::Value out = json::Value::object();
  out["tool"] = call.tool;
  out["args"] = call.args;
  return out;
}

namespace {

Error invalid_type(const json::Value& found, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", describe_value(found), expected));
}

Result<std::string> tool_name(const json::Value& v) {
  if (!v.is_string()) return unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<ToolCall> read_call(const json::Value& item) {
  ToolCall call;
  if (item.is_object()) {
    // Presence needs its own flags, because null is a valid value for args and an empty string
    // passes as a tool name.
    bool has_tool = false, has_args = false;
    for (auto it = item.begin(); it != item.end(); ++it) {
      if (it.key() == "tool") {
        auto name = tool_name(it.value());
        if (!name) return unexpected(std::move(name.error()));
        call.tool = std::move(*name);
        has_tool = true;
      } else if (it.key() == "args") {
        call.args = it.value();
        has_args = true;
      } else {
        // An unknown key is refused before missing ones are looked for, so {"tool":"x","arg":1}
        // complains about `arg` and not about the absent `args`.
        return unexpected(Error(fmt::format("unknown field `{}`, expected `tool` or `args`", it.key())));
      }
    }
    if (!has_tool) return unexpected(Error("missing field `tool`"));
    if (!has_args) return unexpected(Error("missing field `args`"));
    return call;
  }
  if (item.is_array()) {
    if (item.empty()) return unexpected(Error("invalid length 0, expected struct ToolCall with 2 elements"));
    // The name's type is tested before the length, so [5] is reported as a wrong type and ["x"] as
    // a wrong length.
    auto name = tool_name(item[0]);
    if (!name) return unexpected(std::move(name.error()));
    if (item.size() < 2) return unexpected(Error("invalid length 1, expected struct ToolCall with 2 elements"));
    if (item.size() > 2) return unexpected(Error(fmt::format("invalid length {}, expected fewer elements in array", item.size())));
    call.tool = std::move(*name);
    call.args = item[1];
    return call;
  }
  return unexpected(invalid_type(item, "struct ToolCall"));
}

}  // namespace

Result<std::vector<ToolCall>> read_calls(const json::Value& value) {
  if (!value.is_array()) return unexpected(invalid_type(value, "a sequence"));
  std::vector<ToolCall> calls;
  calls.reserve(value.size());
  for (const auto& item : value) {
    auto call = read_call(item);
    if (!call) return unexpected(std::move(call.error()));
    calls.push_back(std::move(*call));
  }
  return calls;
}

}  // namespace rudivedava::tools
