#pragma once
// Where task namespace support joins the storage core. Task namespaces are
// reserved, checked and released by the isolated task storage, which sits
// above this library; it installs these hooks at start-up. Until then a
// ledger without namespace entries needs no check, and one with them is
// refused rather than written past unchecked.

#include <filesystem>
#include <functional>
#include <span>

#include "json/json.hpp"
#include "storage/ledger.hpp"

namespace rudivedava::storage {

struct NamespaceHooks {
  // Refuses an output inside a reserved task namespace (throws).
  std::function<void(std::span<const Entry> entries, const std::filesystem::path& output)> guard_output;
  // The status rows of the namespace entries, in ledger order.
  std::function<json::Value(std::span<const Entry> entries)> status_rows;
};

void install_namespace_hooks(NamespaceHooks hooks);

// Used by admission and the status report.
void guard_namespace_output(std::span<const Entry> entries, const std::filesystem::path& output);
json::Value namespace_status_rows(std::span<const Entry> entries);

}  // namespace rudivedava::storage
