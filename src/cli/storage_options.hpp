#pragma once
// The storage options that `storage configure`, `capture`, `forward` and
// `dataset export` carry, laid over the saved policy and checked; and the
// two lookups by which `storage task-data` finds a retained workspace.

#include <optional>
#include <string>

#include "cli/command.hpp"
#include "cli/routines.hpp"
#include "storage/manager.hpp"
#include "storage/policy.hpp"
#include "storage/status.hpp"

namespace rudivedava::cli {

// The saved application-wide policy with the given options laid over it and
// checked. A failure keeps its chain when an operating-system error lies in
// it; any other is a plain failure with the same text.
storage::StoragePolicy storage_policy_from_args(const StorageArgs& args);
// The same over a given saved policy.
storage::StoragePolicy storage_policy_from_args(const StorageArgs& args, const storage::StoragePolicy& saved);

// A retained task workspace as the listing names it: its reservation ID and
// either the workspace or why it cannot be used.
struct TaskDataEntry {
  std::string id;
  std::optional<Workspace> workspace;
  std::optional<std::string> reason;
};

// The entry found for a reservation ID; none fails with "No retained
// workspace has this reservation ID; refresh storage task-data list."
const TaskDataEntry& task_data_entry(const TaskDataEntry* found);
// The entry's workspace, or a failure with its reason ("Workspace is
// unavailable." when it has none).
const Workspace& task_data_workspace(const TaskDataEntry& entry);

// The result of `storage` and its sub-commands: its document, and the
// quota status people read when it has one (`saved` after configure).
struct StorageResult {
  json::Value document;
  std::optional<storage::QuotaStatus> quota;
  bool saved = false;
};

// The result of `storage` and its sub-commands: the quota status, or the
// configured policy with the status after it was saved. `task-data` checks
// the confirmation of a removal first.
StorageResult storage_command(storage::Ledgers& ledgers, const std::optional<StorageCommand>& command);

}  // namespace rudivedava::cli
