#pragma once
// Sign-in details kept out of what workflow steps and tool calls report:
// every text of a call's arguments that carries a URL with a user, a
// password or a sensitive query value is shown in its redacted form.

#include <string>
#include <string_view>

#include "json/json.hpp"

namespace rudivedava::workflow {

// The error text with every occurrence of each string found in `value` (at
// any depth, array elements and object values) whose redacted URL form
// differs from it replaced by that form; longer strings first, so a string
// that contains another is replaced whole. Never fails.
std::string redact_error(std::string_view text, const json::Value& value);

// Every string at any depth replaced by its redacted URL form; keys,
// numbers, booleans and null untouched.
void redact_value(json::Value& value);

}  // namespace rudivedava::workflow
