#pragma once
// Retention (delete-oldest): the deletion pass of the admission loop and the
// re-verification of each victim right before it is deleted. Only finished,
// unchanged outputs whose identity, size, time and digest still match the
// ledger are ever deleted.

#include <cstdint>
#include <optional>
#include <vector>

#include "storage/manager.hpp"
#include "storage/policy.hpp"

namespace rudivedava::storage {

struct PassResult {
  bool selected = false;            // false: too few victims, nothing deleted
  std::uint64_t deleted_on_disk = 0;  // bytes removed on the output's disk
  std::size_t removed = 0;            // entries that left the ledger
  std::vector<Removal> deleted;       // files this pass deleted, in order
};

// One deletion pass. Failures while verifying or deleting are thrown after
// the changes already made are journaled.
PassResult deletion_pass(Locked& held, const StoragePolicy& policy, std::uint64_t bytes,
                         std::optional<std::uint64_t> device, std::uint64_t shortfall);

// deleted: the file was deleted and its entry dropped; gone: the file was
// already missing and only its entry was dropped.
enum class Victim { deleted, gone, kept };
// Verifies and deletes one removable entry; a file that differs from its
// record is kept and its entry marked changed.
Victim verify_victim(Locked& held, std::size_t index);

// The refusal of a failed selection while the policy limits were exceeded.
Error retention_refusal(const Locked& held, bool earlier_pass_deleted);

}  // namespace rudivedava::storage
