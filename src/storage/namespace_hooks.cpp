#include "storage/namespace_hooks.hpp"

#include <algorithm>
#include <mutex>

namespace rudivedava::storage {

namespace {

std::mutex g_hooks_mutex;
NamespaceHooks g_hooks;

bool has_namespaces(std::span<const Entry> entries) {
  return std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.namespace_.has_value(); });
}

Error unchecked() {
  return Error(Category::unavailable,
               "task namespace reservations in the storage ledger cannot be checked in this process because task "
               "storage support is not loaded");
}

NamespaceHooks current() {
  std::lock_guard guard(g_hooks_mutex);
  return g_hooks;
}

}  // namespace

void install_namespace_hooks(NamespaceHooks hooks) {
  std::lock_guard guard(g_hooks_mutex);
  g_hooks = std::move(hooks);
}

void guard_namespace_output(std::span<const Entry> entries, const std::filesystem::path& output) {
  // Without namespace entries every output passes without touching the disk.
  if (!has_namespaces(entries)) return;
  NamespaceHooks hooks = current();
  if (!hooks.guard_output) throw unchecked();
  hooks.guard_output(entries, output);
}

json::Value namespace_status_rows(std::span<const Entry> entries) {
  if (!has_namespaces(entries)) return json::Value::array();
  NamespaceHooks hooks = current();
  if (!hooks.status_rows) throw unchecked();
  return hooks.status_rows(entries);
}

}  // namespace rudivedava::storage
