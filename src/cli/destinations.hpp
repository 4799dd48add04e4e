#pragma once
// The `destination` command: saved folders that captures can be sent to,
// listed, added, removed and tested without any session.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command.hpp"
#include "destination/destination.hpp"
#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::cli {

// ---- results ----
// Each subcommand's result as the record its run makes: --json writes it,
// the text for people is made from it.

// A saved destination as the results show it: "location" is the folder as
// people read it; kind, name and path are left out when a path is not UTF-8.
struct DestinationEntry {
  std::optional<std::string> kind;
  std::optional<std::string> name;
  std::optional<std::string> path;
  std::string location;
  bool operator==(const DestinationEntry&) const = default;
};

struct DestinationList {
  std::vector<DestinationEntry> destinations;
  bool operator==(const DestinationList&) const = default;
};

struct DestinationAdded {
  DestinationEntry destination;
  bool operator==(const DestinationAdded&) const = default;
};

struct DestinationRemoved {
  std::string removed;
  bool operator==(const DestinationRemoved&) const = default;
};

struct DestinationTested {
  DestinationEntry destination;
  std::optional<std::uint64_t> free_bytes;  // null when the disk does not say
  bool ok = true;
  bool operator==(const DestinationTested&) const = default;
};

using DestinationResult = std::variant<DestinationList, DestinationAdded, DestinationRemoved, DestinationTested>;

const json::Record<DestinationEntry>& record_of(const DestinationEntry*);
const json::Record<DestinationList>& record_of(const DestinationList*);
const json::Record<DestinationAdded>& record_of(const DestinationAdded*);
const json::Record<DestinationRemoved>& record_of(const DestinationRemoved*);
const json::Record<DestinationTested>& record_of(const DestinationTested*);

DestinationEntry destination_entry(const destination::Destination& d);

// One sub-command; its result, or the error of the store.
DestinationResult run_destination_command(const DestinationCommand& command);

}  // namespace rudivedava::cli
