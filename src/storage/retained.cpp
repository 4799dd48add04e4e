/*
 * Confirms that a task namespace taken over by recovery is still the one the ledger reserves.
 * verify() tests the acquired flag and the directory chain, then opens the ledger and has
 * verify_reservation compare the entry before it hands out the directory.
 */
#include "storage/retained.hpp"

#include "storage_identity/paths.hpp"
#include "storage/manager.hpp"

namespace rudivedava::storage::namespace_ {

output_directory::OutputDirectory RetainedNamespaceLease::verify() const {
  if (!parts_.acquired) throw Error("namespace was not acquired for recovery");
  output_directory::verify_anchor(*parts_.directory->directory);
  // Stays in scope so that the entries are compared while the ledger is held.
  Locked held = open_ledger(ledgers_, parts_.state_dir);
  verify_reservation(*this, held.entries());
  return parts_.directory;
}

std::size_t verify_reservation(const RetainedNamespaceLease& lease, std::span<const Entry> entries) {
  std::size_t index = 0;
  for (; index < entries.size(); ++index) {
    if (entries[index].id == lease.id()) break;
  }
  if (index == entries.size()) throw Error("task namespace reservation is absent from the storage ledger");
  const Entry& e = entries[index];
  // An entry without a namespace record fails here, before its cap is read.
  bool same = paths::same(e.path, lease.directory()->path.native()) && e.reserved == lease.cap() && e.namespace_ &&
              e.namespace_->cap == e.reserved;
  if (!same) throw Error("task namespace reservation identity changed");
  auto held = statefile::status(lease.directory()->directory->fd());
  if (!held) throw std::move(held).error();
  if (Identity::from_metadata(*held) != e.identity) throw Error("task namespace directory identity changed");
  return index;
}

}  // namespace rudivedava::storage::namespace_
