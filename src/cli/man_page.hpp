#pragma once
// The manual page rudivedava(1) in roff, written from the command
// definition that parses the command line and from the automation contract:
// every command with its arguments and options, the exit statuses, the
// environment variables and the files the program keeps. The build writes
// it once; the package installs it.

#include <string>
#include <string_view>

#include "cli/parser.hpp"
#include "json/json.hpp"

namespace rudivedava::cli::man_page {

// The page for the tree under `root`, with the sections that `contract`
// (contract::document()) describes. `date` is the page's date, YYYY-MM-DD.
std::string render(const CommandDef& root, const json::Value& contract, std::string_view date);

}  // namespace rudivedava::cli::man_page
