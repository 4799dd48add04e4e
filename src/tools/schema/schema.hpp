#pragma once
// The strict argument schemas of the agent tools: the few builders they are
// made of, and the conformance check that holds a call's arguments against
// one.
//
// A schema is a JSON document using only "type" (a name, or a name and
// "null"), "description", "enum", "items", "properties", "required" and
// "additionalProperties" (false). Every key is required and an optional one
// is nullable, so a caller passes null instead of leaving a key out; ranges,
// lengths and defaults live in the descriptions and the tools' own checks.

#include <string_view>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "tools/issue.hpp"

namespace rudivedava::tools::schema {

json::Value string(std::string_view description);
json::Value integer(std::string_view description);
json::Value number(std::string_view description);
json::Value boolean(std::string_view description);
// {"type":"string","enum":[texts in order],"description":…}
json::Value choice(std::initializer_list<std::string_view> texts, std::string_view description);
json::Value array(json::Value items, std::string_view description);

using Property = std::pair<std::string_view, json::Value>;
// {"type":"object","additionalProperties":false,"properties":{…},
//  "required":[every key in the given order]}
json::Value object(std::vector<Property> properties);
// A text "type" T becomes [T, "null"] and null joins an "enum" once;
// applying it twice changes nothing more.
json::Value nullable(json::Value schema);
// The schema with its "description" set, replacing any earlier one.
json::Value described(json::Value schema, std::string_view description);
// The object without properties of the tools that take no arguments.
json::Value no_arguments();

struct CheckResult {
  json::Value arguments;      // a copy, whole numbers written with a fraction made integers where allowed
  std::vector<Issue> issues;  // every problem found, in order; empty: the arguments conform
};

// Holds a tool's arguments against its schema: one JSON object, no key
// outside the schema, every key of it, the JSON type of every value and the
// texts of every choice, nested objects and lists included. Every issue is a
// usage error on the value's path ("region.x", "tags[0].key"). Never fails
// and never stops at the first issue; `tool` is used in messages only.
CheckResult check(std::string_view tool, const json::Value& arguments, const json::Value& schema);

}  // namespace rudivedava::tools::schema
