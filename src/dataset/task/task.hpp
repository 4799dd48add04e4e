#pragma once
// The isolated task storage on behalf of the rest of the program: a native
// extent budget, the admission of a namespace under it, and a task dataset
// that ties one admitted namespace to its budget, its anchored directory and
// its storage reservation. Closing a task dataset records the reservation as
// retained in the storage ledger, so its files survive until a removal has
// been proven. No task database engine is ever opened over a namespace here;
// a database handle, when one is given, is closed with the dataset.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dataset/status.hpp"
#include "dataset/task_native.h"
#include "storage/output_directory/output_directory.hpp"
#include "storage/retained.hpp"

namespace rudivedava::dataset::task {

using Usage = rudivedava_task_usage;

// The functions of the loaded dataset layer.
const TaskNative& native();

// Applies the native error text rule to one call's result: the stored text
// (invalid UTF-8 replaced, freed with duckdb_free), or "isolated task
// filesystem failed without a diagnostic" when none was stored; a non-zero
// result throws an error with exactly that text.
void check(const TaskNative& native, std::int32_t result, char* error);

class TaskExtentBudget {
 public:
  // Fails with the native text, or "missing task budget" for a success
  // without a handle.
  static std::shared_ptr<TaskExtentBudget> create(std::uint64_t limit, const TaskNative& native = task::native());
  ~TaskExtentBudget();
  TaskExtentBudget(const TaskExtentBudget&) = delete;
  TaskExtentBudget& operator=(const TaskExtentBudget&) = delete;

  Usage usage() const;
  rudivedava_task_budget* handle() const { return handle_; }
  const TaskNative& functions() const { return native_; }

 private:
  TaskExtentBudget(rudivedava_task_budget* handle, const TaskNative& native) : handle_(handle), native_(native) {}
  rudivedava_task_budget* handle_;
  const TaskNative& native_;
};
using BudgetRef = std::shared_ptr<TaskExtentBudget>;

// Admits the directory at `path` with the device and inode the caller read
// from its open descriptor; stores the native handle (not tested here).
void create_namespace(const char* path, std::int64_t device, std::uint64_t inode, const TaskExtentBudget& budget,
                      rudivedava_task_namespace** out);

class TaskDataset {
 public:
  // Declared so that dropping releases the budget, then the directory, the
  // lease and the status.
  struct Parts {
    std::optional<DatasetStatus> status;  // optional; only its last_error is touched
    storage::namespace_::LeaseRef lease;  // optional
    storage::output_directory::OutputDirectory directory;
    BudgetRef budget;
    rudivedava_task_namespace* ns = nullptr;      // owned: freed when the dataset goes
    struct _duckdb_database* database = nullptr;  // optional engine; closed by close()
  };
  explicit TaskDataset(Parts parts);
  // Closes, reporting a failed close on standard error, then frees the
  // native namespace.
  ~TaskDataset();
  TaskDataset(const TaskDataset&) = delete;
  TaskDataset& operator=(const TaskDataset&) = delete;

  // Closes the engine, then marks the namespace's reservation retained in
  // the ledger (unless the namespace was removed or there is no lease).
  // Harmless twice; after a failed engine close every close fails.
  void close();

  bool close_uncertain() const { return close_uncertain_; }
  bool namespace_removed() const { return namespace_removed_; }
  void mark_namespace_removed() { namespace_removed_ = true; }

  rudivedava_task_namespace* native_namespace() const { return parts_.ns; }
  const BudgetRef& budget() const { return parts_.budget; }
  const storage::output_directory::OutputDirectory& directory() const { return parts_.directory; }
  const storage::namespace_::LeaseRef& lease() const { return parts_.lease; }
  const std::optional<DatasetStatus>& status() const { return parts_.status; }

 private:
  Parts parts_;
  bool close_uncertain_ = false;
  bool namespace_removed_ = false;
};

}  // namespace rudivedava::dataset::task
