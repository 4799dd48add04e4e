#pragma once
// The strict reading of JSON that people and programs write for the agent
// tools: plan files, the command line's tool call and the JSON fields of
// the workbench's plan cards. Beyond the program's strict reader it keeps
// this caller's messages; each caller checks the shape it wants itself.

#include <cstddef>
#include <string_view>

#include "json/json.hpp"

namespace rudivedava::tools::plan {

inline constexpr std::size_t kMaxStrictJsonBytes = 262'144;

// One JSON value of at most 256 KiB ("Use JSON no larger than 256 KiB."
// above, before anything is read) with nothing but white space after it.
// Any other refusal is "Read JSON without duplicate object fields." over the
// reader's own message with its line and column: a key repeated in one
// object ("Remove the duplicate JSON field."), a number too large to be
// finite ("Use a finite JSON number."), more than 127 nested arrays or
// objects ("recursion limit exceeded"), "trailing characters" and the
// reader's syntax messages.
json::Value read_strict_json(std::string_view bytes);

}  // namespace rudivedava::tools::plan
