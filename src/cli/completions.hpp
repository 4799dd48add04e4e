#pragma once
// Native shell completion scripts, generated from the command definition:
// subcommands and their aliases, every option (the inherited global ones
// and help included), and the listed values of options that take them.

#include <string>

#include "cli/command.hpp"
#include "cli/parser.hpp"

namespace rudivedava::cli::completions {

// The script for one shell; completes the program named by the root.
std::string script(Shell shell, const CommandDef& root);

}  // namespace rudivedava::cli::completions
