/*
 * Wraps the native task storage calls in owning C++ objects and turns their error texts into
 * exceptions. Calls that can fail go through `check`, which also frees the text. A TaskDataset
 * closes its engine first and only then records its reservation as retained in the storage ledger,
 * so a failed engine close leaves the ledger untouched and blocks every later close.
 */
#include "dataset/task/task.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "dataset/layer.hpp"
#include "storage_identity/paths.hpp"
#include "storage/manager.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::dataset::task {

const TaskNative& native() { return layer().task_native(); }

// The text is copied before it is freed, and freed even when the result is 0, so a stored text
// does not leak on either path.
void check(const TaskNative& native, std::int32_t result, char* error) {
  std::string text = "isolated task filesystem failed without a diagnostic";
  if (error != nullptr) {
    text = utf8::lossy(error);
    native.free_text(error);
  }
  if (result != 0) throw Error(std::move(text));
}

std::shared_ptr<TaskExtentBudget> TaskExtentBudget::create(std::uint64_t limit, const TaskNative& native) {
  rudivedava_task_budget* handle = nullptr;
  char* error = nullptr;
  std::int32_t result = native.budget_new(limit, &handle, &error);
  check(native, result, error);
  if (handle == nullptr) throw Error("missing task budget");
  // The constructor is private, which rules out std::make_shared here.
  return std::shared_ptr<TaskExtentBudget>(new TaskExtentBudget(handle, native));
}

TaskExtentBudget::~TaskExtentBudget() { native_.budget_free(handle_); }

Usage TaskExtentBudget::usage() const {
  Usage usage{};
  char* error = nullptr;
  std::int32_t result = native_.budget_usage(handle_, &usage, &error);
  check(native_, result, error);
  return usage;
}

// Uses the function table kept by the budget, so both handles come from the same loaded layer.
void create_namespace(const char* path, std::int64_t device, std::uint64_t inode, const TaskExtentBudget& budget,
                      rudivedava_task_namespace** out) {
  char* error = nullptr;
  std::int32_t result = budget.functions().namespace_new(path, device, inode, budget.handle(), out, &error);
  check(budget.functions(), result, error);
}

TaskDataset::TaskDataset(Parts parts) : parts_(std::move(parts)) {}

// An exception must not leave a destructor, so a failed close is only printed. The body runs
// before `parts_` is destroyed, so the budget that supplies the function table is still alive;
// Parts must therefore hold one.
TaskDataset::~TaskDataset() {
  try {
    close();
  } catch (const std::exception& e) {
    std::string line = fmt::format("rudivedava: task storage retained at {}: {}\n",
                                   parts_.directory ? parts_.directory->path.string() : std::string(), error_text(e));
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  const TaskNative& functions = parts_.budget->functions();
  functions.namespace_free(parts_.ns);
}

void TaskDataset::close() {
  if (close_uncertain_) throw Error("task engine close is uncertain; retained files must not be removed");
  if (parts_.database != nullptr) {
    // The member is cleared before the call, so a failed close is not tried again on the same
    // handle.
    struct _duckdb_database* database = std::exchange(parts_.database, nullptr);
    const TaskNative& functions = parts_.budget->functions();
    char* error = nullptr;
    try {
      std::int32_t result = functions.database_close(&database, &error);
      check(functions, result, error);
    } catch (const Error& e) {
      close_uncertain_ = true;
      if (parts_.status) parts_.status->last_error = e.text();
      throw;
    }
    close_uncertain_ = false;
  }
  if (namespace_removed_ || !parts_.lease) return;
  const storage::namespace_::RetainedNamespaceLease& lease = *parts_.lease;
  // The lease, the directory anchor and the ledger entry are all checked before the phase is
  // changed; any mismatch throws with nothing appended to the journal.
  if (lease.released()) throw Error("task namespace reservation was released");
  storage::output_directory::verify_anchor(*lease.directory()->directory);
  storage::Locked held = storage::open_ledger(lease.ledgers(), lease.state_dir());
  storage::namespace_::verify_reservation(lease, held.entries());
  const auto entries = held.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!storage::paths::same(entries[i].path, lease.directory()->path.native())) continue;
    held.entry_mut(i).namespace_->phase = storage::Phase::retained;
    break;
  }
  storage::append_journal(held);
}

}  // namespace rudivedava::dataset::task
