#pragma once
// What makes a file or directory the same one we recorded: device, inode and
// birth time. A path is trusted only while its status, read without
// following links, still shows the recorded identity.

#include <cstdint>
#include <optional>

#include "statefile/statefile.hpp"

namespace rudivedava::storage {

struct Identity {
  std::uint64_t device = 0;  // the whole dev_t
  std::uint64_t inode = 0;
  // Birth time in nanoseconds since the epoch; absent where the file system
  // keeps none, or where it lies before the epoch or beyond 64 bits. An absent
  // time equals only an absent one.
  std::optional<std::uint64_t> created_ns;

  static Identity from_metadata(const statefile::Status& status);
  bool operator==(const Identity&) const = default;
};

// Nanoseconds since the epoch of a file time, or none before the epoch or
// beyond 64 bits (modification times of ledger entries use this rule).
inline std::optional<std::uint64_t> time_ns(std::int64_t seconds, std::uint32_t nanoseconds) {
  return statefile::time_ns(seconds, nanoseconds);
}

}  // namespace rudivedava::storage
