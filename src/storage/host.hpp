#pragma once
// What the storage core asks of its surroundings: the figures of a disk.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace rudivedava::storage {

// What statvfs tells of a file system: total size and space available to
// unprivileged users, in bytes.
struct DiskSpace {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};
using DiskProbe = std::function<std::optional<DiskSpace>(const std::filesystem::path&)>;

// A default Host reads statvfs.
struct Host {
  DiskProbe disk;  // empty: statvfs (tests give a fake disk)
};

}  // namespace rudivedava::storage
