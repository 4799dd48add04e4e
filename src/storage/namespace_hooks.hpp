#pragma once
// What the storage core asks of its surroundings: the figures of a disk and
// the task namespace support. Task namespaces are reserved, checked and
// released by the isolated task storage, which sits above this library; the
// owner of the process puts its hooks into the Host it passes to admission
// and the status report. Without them a ledger without namespace entries
// needs no check, and one with them is refused rather than written past
// unchecked.

#include <filesystem>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "json/json.hpp"
#include "storage/ledger.hpp"

namespace rudivedava::storage {

struct NamespaceHooks {
  // Refuses an output inside a reserved task namespace (throws).
  std::function<void(std::span<const Entry> entries, const std::filesystem::path& output)> guard_output;
  // The status rows of the namespace entries, in ledger order.
  std::function<json::Value(std::span<const Entry> entries)> status_rows;
};

// What statvfs tells of a file system: total size and space available to
// unprivileged users, in bytes.
struct DiskSpace {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};
using DiskProbe = std::function<std::optional<DiskSpace>(const std::filesystem::path&)>;

// A default Host reads statvfs and has no task namespace support.
struct Host {
  DiskProbe disk;             // empty: statvfs (tests give a fake disk)
  NamespaceHooks namespaces;  // empty: namespace entries cannot be checked
};

// Used by admission and the status report.
void guard_namespace_output(const NamespaceHooks& hooks, std::span<const Entry> entries,
                            const std::filesystem::path& output);
json::Value namespace_status_rows(const NamespaceHooks& hooks, std::span<const Entry> entries);

}  // namespace rudivedava::storage
