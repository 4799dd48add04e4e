#pragma once
// The `resources` command: reading the two limit options into a policy, and
// showing, changing or resetting the saved limits, each followed by the
// resource report.

#include <optional>

#include "cli/command.hpp"
#include "json/json.hpp"
#include "resources/buffers/buffers.hpp"
#include "resources/limits.hpp"
#include "storage/manager.hpp"

namespace rudivedava::cli::resources {

// Applies the command's options to the policy (Status changes nothing,
// Reset makes both limits automatic) and checks the ranges.
void parse_limits(const ResourcesCommand& command, rudivedava::resources::Policy& policy);

// Runs the command (none: status) on the process's `monitor` and returns
// the report after it, its storage use read through `ledgers`.
rudivedava::resources::Snapshot run(const std::optional<ResourcesCommand>& command,
                                    rudivedava::resources::Monitor& monitor, storage::Ledgers& ledgers);

}  // namespace rudivedava::cli::resources
