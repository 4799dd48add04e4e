#pragma once
// A retained task namespace taken over by recovery: the lease that makes
// this process its one owner, and the test that the ledger still reserves
// exactly the directory the lease holds. The workspace commands and the
// closing of a task dataset use both.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "storage/ledger.hpp"
#include "storage/output_directory/output_directory.hpp"
#include "sys/fd.hpp"

namespace rudivedava::storage {
class Ledgers;
}

namespace rudivedava::storage::namespace_ {

class RetainedNamespaceLease {
 public:
  struct Parts {
    std::filesystem::path state_dir;
    std::string id;
    std::filesystem::path lease_path;
    output_directory::OutputDirectory directory;  // the namespace directory, anchored
    std::uint64_t cap = 0;
    sys::Fd lease;  // exclusively locked; closing it releases the lease
    bool acquired = false;
  };
  // Its reservation is checked through `ledgers`.
  RetainedNamespaceLease(Ledgers& ledgers, Parts parts) : ledgers_(ledgers), parts_(std::move(parts)) {}

  Ledgers& ledgers() const { return ledgers_; }

  const std::filesystem::path& state_dir() const { return parts_.state_dir; }
  const std::string& id() const { return parts_.id; }
  const std::filesystem::path& lease_path() const { return parts_.lease_path; }
  const output_directory::OutputDirectory& directory() const { return parts_.directory; }
  std::uint64_t cap() const { return parts_.cap; }
  bool acquired() const { return parts_.acquired; }
  bool released() const { return released_.load(); }
  void mark_released() { released_.store(true); }

  // The namespace's anchored directory once its chain and its reservation
  // in the ledger are confirmed. Fails with "namespace was not acquired for
  // recovery" for a lease recovery did not take, or with the failed check.
  output_directory::OutputDirectory verify() const;

 private:
  Ledgers& ledgers_;
  Parts parts_;
  std::atomic<bool> released_{false};
};
using LeaseRef = std::shared_ptr<RetainedNamespaceLease>;

// The index of the entry reserving the lease's namespace in a held ledger:
// same id, path, reservation and cap, and a directory whose identity is that
// of the held descriptor (so it still holds after the name was removed).
// Fails with "task namespace reservation is absent from the storage
// ledger", "task namespace reservation identity changed" or "task namespace
// directory identity changed".
std::size_t verify_reservation(const RetainedNamespaceLease& lease, std::span<const Entry> entries);

}  // namespace rudivedava::storage::namespace_
