/*
 * Stands between the ledger's users and the optional task namespace hooks: each call looks for a
 * namespace entry first and does nothing further without one. When one exists, the matching hook
 * gets the complete entry list, and a hook that is not set ends in the unavailable error, since
 * neither a pass nor an empty list would be true.
 */
#include "storage/namespace_hooks.hpp"

#include <algorithm>

namespace rudivedava::storage {

namespace {

bool has_namespaces(std::span<const Entry> entries) {
  return std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.namespace_.has_value(); });
}

Error unchecked() {
  return Error(Category::unavailable,
               "task namespace reservations in the storage ledger cannot be checked in this process because task "
               "storage support is not loaded");
}

}  // namespace

void guard_namespace_output(const NamespaceHooks& hooks, std::span<const Entry> entries,
                            const std::filesystem::path& output) {
  // Without namespace entries every output passes without touching the disk.
  if (!has_namespaces(entries)) return;
  if (!hooks.guard_output) throw unchecked();
  hooks.guard_output(entries, output);
}

json::Value namespace_status_rows(const NamespaceHooks& hooks, std::span<const Entry> entries) {
  if (!has_namespaces(entries)) return json::Value::array();
  if (!hooks.status_rows) throw unchecked();
  return hooks.status_rows(entries);
}

}  // namespace rudivedava::storage
