#pragma once
// Texts for people of the host-side commands that describe this computer
// and of workflow files.

#include <optional>
#include <string>

#include "json/json.hpp"

namespace rudivedava::cli::human {

// The `resources` lines: CPU, camera buffers, device memory and disk.
std::string resources_text(const json::Value& report);

// A workflow that ran (its completed steps, in the named session) or a
// plan from `workflow validate` / `apply --dry-run` with the plan itself.
std::string workflow_text(const json::Value& result, const std::optional<std::string>& session);

}  // namespace rudivedava::cli::human
