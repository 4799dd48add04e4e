#pragma once
// The `destination` command: saved folders that captures can be sent to,
// listed, added, removed and tested without any session.

#include "cli/command.hpp"
#include "destination/destination.hpp"
#include "json/json.hpp"

namespace rudivedava::cli {

// The destination's saved form with "location", the folder as people read
// it; only "location" when a path is not UTF-8.
json::Value destination_record(const destination::Destination& d);

// One sub-command; its result value, or the error of the store.
json::Value run_destination_command(const DestinationCommand& command);

}  // namespace rudivedava::cli
