/*
 * Turns storage options into a checked policy and runs the `storage` sub-commands against the
 * ledgers. A policy comes from laying the options over a saved one, which the caller passes in or
 * the code reads itself, and validating the outcome. Commands are dispatched on the alternative
 * they hold, and each branch builds a JSON document; status and configure add the quota status to
 * it. Task-data commands work from a fresh listing, and a copy or removal goes ahead only once the
 * lookup has found both the entry and its workspace.
 */
#include "cli/storage_options.hpp"

#include "cli/report.hpp"
#include "match/match.hpp"
#include "scheduling/time.hpp"
#include "storage_namespace/workspace.hpp"
#include "storage/status.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::cli {

namespace {

// Callers report these failures as their own text; only a failure of the
// system (reading the saved policy) keeps its causes.
template <class F>
auto plain_failure(F&& step) {
  try {
    return step();
  } catch (const Error& e) {
    // A bare `throw` passes on the same object with its causes, while the line below builds a new
    // Error from the text alone.
    if (e.os_error() != 0) throw;
    throw Error(e.text());
  }
}

// Takes the policy by value, so the caller's saved policy stays as it was; an option that is not
// given leaves its field alone.
storage::StoragePolicy overlay(const StorageArgs& args, storage::StoragePolicy policy) {
  if (args.max_space) policy.max_bytes = storage::parse_bytes(*args.max_space);
  if (args.max_files) policy.max_files = *args.max_files;
  if (args.delete_oldest) policy.on_full = "delete-oldest";
  // After --delete-oldest, so that an explicit choice wins.
  if (args.on_full) policy.on_full = *args.on_full;
  // Clearing comes before setting, so with both options present the given age wins.
  if (args.no_max_age) policy.max_age_seconds.reset();
  if (args.max_age) {
    // The parsed duration is in milliseconds and the policy counts seconds: 90000 is stored as 90,
    // while 1500 leaves a remainder of 500 and is refused.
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
  // Checks the merged policy, so saved values are validated together with the new ones.
  policy.validate();
  return policy;
}

}  // namespace

storage::StoragePolicy storage_policy_from_args(const StorageArgs& args, const storage::StoragePolicy& saved) {
  return plain_failure([&] { return overlay(args, saved); });
}

storage::StoragePolicy storage_policy_from_args(const StorageArgs& args) {
  // The saved policy is read inside the lambda, so a failure to read it passes through
  // plain_failure too.
  return plain_failure([&] { return overlay(args, storage::configured_policy()); });
}

// Returns a reference to the caller's entry, which has to outlive the result.
const TaskDataEntry& task_data_entry(const TaskDataEntry* found) {
  if (found == nullptr) throw Error("No retained workspace has this reservation ID; refresh storage task-data list.");
  return *found;
}

const Workspace& task_data_workspace(const TaskDataEntry& entry) {
  if (!entry.workspace) throw Error(entry.reason ? *entry.reason : std::string("Workspace is unavailable."));
  return *entry.workspace;
}

namespace {

json::Value task_data_command(storage::Ledgers& ledgers, const TaskDataCommand& task) {
  using T = TaskDataCommand;
  // Nothing is read before a removal is confirmed.
  match::match(
      task.value, [](const T::List&) {}, [](const T::Copy&) {},
      [](const T::Remove& r) {
        if (!r.confirmed_by_user)
          throw invalid_input("Confirm this exact permanent workspace removal with --confirmed-by-user.");
      });
  // Retained workspaces come from ledgers of programs that reserve task
  // namespaces; this one never does, but lists, copies and removes them.
  std::vector<storage::namespace_::NamespaceRecovery> listed = storage::namespace_::list_workspaces(ledgers);
  // `listed`, `workspaces` and `entries` hold the same item at the same index; the copy and remove
  // branches rely on this to get from an entry back to its recovered namespace.
  std::vector<Workspace> workspaces;
  std::vector<TaskDataEntry> entries;
  for (const auto& r : listed) {
    workspaces.push_back(Workspace{r.id, r.path, r.reserved_bytes, r.recovered != nullptr, r.error});
    // The workspace is set exactly when `recovered` is non-null. Since place_of throws for an
    // entry without one, the branches below may dereference `recovered` without testing it again.
    entries.push_back(
        TaskDataEntry{r.id, r.recovered ? std::optional<Workspace>(workspaces.back()) : std::nullopt, r.error});
  }
  // The listed workspace with this ID, refused when it is missing or unavailable.
  const auto place_of = [&](const std::string& id) {
    // Stops at the first equal ID. Without a match `at` ends at entries.size(), and the null
    // passed on makes task_data_entry throw.
    std::size_t at = 0;
    while (at < entries.size() && entries[at].id != id) ++at;
    (void)task_data_workspace(task_data_entry(at < entries.size() ? &entries[at] : nullptr));
    return at;
  };
  return match::match(
      task.value,
      [&](const T::List&) {
        return json::Value{{"workspaces", workspaces_json(workspaces)}};
      },
      [&](const T::Copy& copy) {
        const std::size_t at = place_of(copy.id);
        const Workspace& workspace = *entries[at].workspace;
        if (copy.output.empty()) throw invalid_input("the copy's output folder must not be empty");
        const std::filesystem::path folder = std::filesystem::absolute(copy.output);
        // The folder is also part of the JSON answer, so a path that is not UTF-8 is refused
        // before the copy is made, not after.
        if (!utf8::is_valid(folder.native())) throw storage::path_utf8_error();
        storage::namespace_::copy_workspace(*listed[at].recovered, folder, storage::configured_policy());
        return json::Value{{"copied", workspace.id},
                           {"folder", folder.string()},
                           {"database", (folder / storage::namespace_::kDatabaseFile).string()},
                           {"recovery", "Keep any task.duckdb.wal beside task.duckdb when opening the copy."}};
      },
      [&](const T::Remove& remove) {
        const std::size_t at = place_of(remove.id);
        // Refers to the entry built before the removal, so the ID and size are still there for the
        // answer.
        const Workspace& workspace = *entries[at].workspace;
        storage::namespace_::remove_workspace(*listed[at].recovered);
        return json::Value{{"removed", workspace.id}, {"released_bytes", workspace.reserved_bytes}};
      });
}

}  // namespace

StorageResult storage_command(storage::Ledgers& ledgers, const std::optional<StorageCommand>& command) {
  const auto status = [&] {
    storage::QuotaStatus quota = storage::quota_of(ledgers);
    // The document is copied out first because `quota` itself is moved into the result.
    json::Value document = quota.document;
    return StorageResult{std::move(document), std::move(quota)};
  };
  if (!command) return status();
  using S = StorageCommand;
  return match::match(
      command->value, [&](const S::Status&) { return status(); },
      [&](const S::TaskData& t) { return StorageResult{task_data_command(ledgers, t.command)}; },
      [&](const S::Configure& c) {
        const storage::StoragePolicy policy = storage_policy_from_args(c.storage);
        // Reached only when the options merged and validated, so a refused option leaves the saved
        // policy unwritten.
        storage::QuotaStatus quota = storage::save_policy(ledgers, policy);
        json::Value document = storage::configured_document(policy, quota);
        return StorageResult{std::move(document), std::move(quota), true};
      });
}

}  // namespace rudivedava::cli
