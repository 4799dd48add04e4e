#pragma once
// The bash completion script, made at build time from the command
// definition by the same generator the command runs for other shells: the
// script is large, and `completions bash` is started by every shell that
// loads it.

#include <string_view>

namespace rudivedava::app {

extern const std::string_view kBashCompletionScript;

}  // namespace rudivedava::app
