#pragma once
// Task namespaces in the storage ledger: the guard that keeps every ordinary
// output (captures, recordings, datasets, exports, workspace copies) out of
// a reserved namespace, and the rows that describe namespaces in the status
// report. Both read the entries of a ledger their caller holds, so nothing
// can be reserved or released between the test and the caller's creation.

#include <filesystem>
#include <span>
#include <string>

#include "error/error.hpp"
#include "json/json.hpp"
#include "statefile/statefile.hpp"
#include "storage/ledger.hpp"

namespace rudivedava::storage::namespace_ {

inline constexpr const char* kReleaseSentence =
    "Only confirmed anchored namespace removal releases this full-cap reservation; no automatic orphan deletion "
    "or close-time shrink.";

// The two file-system questions the guard asks; tests count them.
class GuardProbe {
 public:
  virtual ~GuardProbe() = default;
  // realpath(3): the canonical path, or the operating-system error.
  virtual Result<std::string> real_path(const std::string& path) const = 0;
  // Status without following links.
  virtual Result<statefile::Status> status(const std::filesystem::path& path) const = 0;
};
const GuardProbe& system_probe();

// Refuses (throws) an output inside a reserved task namespace: by path, or
// by the identity of an existing ancestor for a namespace that was published
// (so a namespace reached under another path after a move is caught too).
// Without namespace entries it returns at once without touching the disk.
void guard_output(std::span<const Entry> entries, const std::filesystem::path& output,
                  const GuardProbe& probe = system_probe());

// One document object per namespace entry, in ledger order.
json::Value status_rows(std::span<const Entry> entries);

}  // namespace rudivedava::storage::namespace_
