#pragma once
// The command line as the automation contract describes it: each argument
// of a command as one object, taken from the same definition that parses
// the process arguments.

#include <string>
#include <vector>

#include "cli/parser.hpp"
#include "json/json.hpp"

namespace rudivedava::cli::contract {

// The names of an argument's listed values in declared order, hidden ones
// left out; never their aliases or help.
std::vector<std::string> visible_values(const std::vector<PossibleValue>& values);

// One object per argument of the command at the end of `chain` (root
// first): its own arguments in definition order, then the help option the
// parser adds (and at the root the version option), then the global
// options it inherits from the commands above it, nearest first. Each has
// the members action, choices, default, description, global, long, name,
// required and short. Never fails.
std::vector<json::Value> describe_arguments(const std::vector<const CommandDef*>& chain);

}  // namespace rudivedava::cli::contract
