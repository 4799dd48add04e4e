#include "cli/storage_options.hpp"

#include "cli/report.hpp"
#include "scheduling/time.hpp"
#include "storage/status.hpp"

namespace rudivedava::cli {

namespace {

// Callers report these failures as their own text; only a failure of the
// system (reading the saved policy) keeps its causes.
template <class F>
auto plain_failure(F&& step) {
  try {
    return step();
  } catch (const Error& e) {
    if (e.os_error() != 0) throw;
    throw Error(e.text());
  }
}

storage::StoragePolicy overlay(const StorageArgs& args, storage::StoragePolicy policy) {
  if (args.max_space) policy.max_bytes = storage::parse_bytes(*args.max_space);
  if (args.max_files) policy.max_files = *args.max_files;
  if (args.delete_oldest) policy.on_full = "delete-oldest";
  // After --delete-oldest, so that an explicit choice wins.
  if (args.on_full) policy.on_full = *args.on_full;
  if (args.no_max_age) policy.max_age_seconds.reset();
  if (args.max_age) {
    auto ms = scheduling::parse_duration(*args.max_age);
    if (!ms) throw ms.error();
    if (*ms % 1000 != 0) throw Error("--max-age must resolve to a whole number of seconds (minimum 1s)");
    policy.max_age_seconds = *ms / 1000;
  }
  // Age-based removal deletes the oldest files, so it needs the policy that
  // allows deleting them.
  if (policy.max_age_seconds && policy.on_full != "delete-oldest") {
    throw Error("--max-age requires --delete-oldest or a saved delete-oldest policy");
  }
  policy.validate();
  return policy;
}

}  // namespace

storage::StoragePolicy storage_policy_from_args(const StorageArgs& args, const storage::StoragePolicy& saved) {
  return plain_failure([&] { return overlay(args, saved); });
}

storage::StoragePolicy storage_policy_from_args(const StorageArgs& args) {
  return plain_failure([&] { return overlay(args, storage::configured_policy()); });
}

const TaskDataEntry& task_data_entry(const TaskDataEntry* found) {
  if (found == nullptr) throw Error("No retained workspace has this reservation ID; refresh storage task-data list.");
  return *found;
}

const Workspace& task_data_workspace(const TaskDataEntry& entry) {
  if (!entry.workspace) throw Error(entry.reason ? *entry.reason : std::string("Workspace is unavailable."));
  return *entry.workspace;
}

json::Value storage_command(const std::optional<StorageCommand>& command) {
  if (!command || std::holds_alternative<StorageCommand::Status>(command->value)) return storage::quota_status();
  if (const auto* c = std::get_if<StorageCommand::Configure>(&command->value)) {
    return storage::configure_policy(storage_policy_from_args(c->storage));
  }
  const auto& task = std::get<StorageCommand::TaskData>(command->value).command;
  // Nothing is read before a removal is confirmed.
  if (const auto* r = std::get_if<TaskDataCommand::Remove>(&task.value); r != nullptr && !r->confirmed_by_user) {
    throw invalid_input("Confirm this exact permanent workspace removal with --confirmed-by-user.");
  }
  // This build reserves no isolated task workspaces, so it has none to list,
  // copy or remove.
  throw Error(Category::unsupported, "storage task-data is not available in this build yet");
}

}  // namespace rudivedava::cli
