#pragma once
// Retained task workspaces: namespaces still reserved in the storage ledger
// after their task engine closed, or whose user vanished. Nothing removes
// them automatically; a person lists them, copies a workspace's database
// into a new anchored folder within the storage budget, or removes one
// through the isolated task storage, which proves the directory gone before
// the reservation is released.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dataset/task/task.hpp"
#include "storage/output_directory/output_directory.hpp"
#include "storage/policy.hpp"
#include "storage/retained.hpp"
#include "sys/fd.hpp"

namespace rudivedava::storage::namespace_ {

inline constexpr const char* kDatabaseFile = "task.duckdb";
inline constexpr const char* kLogFile = "task.duckdb.wal";

// The proof that a namespace directory was removed.
struct RemovalReceipt {
  std::filesystem::path path;
  output_directory::DirectoryRef directory;
};

// One namespace taken over by a listing of this process. Its mutex makes a
// copy and a removal of the same namespace run one after the other.
class RecoveredNamespace {
 public:
  explicit RecoveredNamespace(LeaseRef lease) : lease_(std::move(lease)) {}
  const LeaseRef& lease() const { return lease_; }

  std::mutex mutex;
  std::optional<RemovalReceipt> receipt;  // under mutex

 private:
  LeaseRef lease_;
};
using RecoveredRef = std::shared_ptr<RecoveredNamespace>;

// One namespace entry of the ledger, in ledger order.
struct NamespaceRecovery {
  std::string id;
  std::string path;
  std::optional<std::string> error;  // why it could not be taken over
  std::uint64_t reserved_bytes = 0;  // the cap
  RecoveredRef recovered;            // present when the lease was taken
};

// Lists the namespace entries of the storage state directory and takes a
// lease on each that may be taken over, each checked later through
// `ledgers`. Fails only when the ledger cannot be opened.
std::vector<NamespaceRecovery> list_workspaces(Ledgers& ledgers);

// Copies "task.duckdb" (and "task.duckdb.wal" when present) into the new
// folder `destination` (absolute, must not exist) under the storage budget.
void copy_workspace(RecoveredNamespace& recovered, const std::filesystem::path& destination,
                    const StoragePolicy& policy);

// Removes the workspace and releases its reservation; the caller reports the
// cap as the released bytes. A failure after the proof keeps the receipt, so
// calling again only releases the reservation.
void remove_workspace(RecoveredNamespace& recovered);
// The first half of a removal: the native removal and its proof, stored as
// the receipt. Does nothing when a receipt is stored.
void remove_files(RecoveredNamespace& recovered);

// Closes the context's task dataset, removes the namespace natively (once),
// and proves that the directory is gone and every charged extent released.
RemovalReceipt prove_removal(dataset::task::TaskDataset& context);

// A verified workspace file: its name, open descriptor and size.
struct WorkspaceFile {
  std::string name;
  sys::Fd fd;
  std::uint64_t size = 0;
};
// Copies the files, each admitted as a new output of the destination folder.
void copy_files(Ledgers& ledgers, std::vector<WorkspaceFile>& files, const output_directory::Directory& source,
                const output_directory::OutputDirectory& destination, const std::filesystem::path& state_dir,
                const StoragePolicy& policy);

}  // namespace rudivedava::storage::namespace_
