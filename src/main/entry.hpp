#pragma once
// The executable's entry: hidden process modes, the command line, and the
// exit status of every command process.

#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"

namespace rudivedava::app {

// Runs the whole process for these arguments (the program name first) and
// returns its exit status.
int main_entry(const std::vector<std::string>& args);

// Whether any argument, the program name included, is exactly "--json".
bool json_mode(const std::vector<std::string>& args);

}  // namespace rudivedava::app
