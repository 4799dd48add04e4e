#pragma once
// Native shell completion scripts, generated from the command definition:
// subcommands and their aliases, every option (the inherited global ones
// and help included), and the listed values of options that take them.

#include <optional>
#include <string>
#include <string_view>

#include "cli/parser.hpp"

namespace rudivedava::cli::completions {

enum class Shell { bash, elvish, fish, powershell, zsh };
// "bash", "elvish", "fish", "powershell", "zsh".
std::optional<Shell> shell_from_word(std::string_view word);

// The script for one shell; completes the program named by the root.
std::string script(Shell shell, const CommandDef& root);

}  // namespace rudivedava::cli::completions
