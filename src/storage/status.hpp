#pragma once
// Two views of storage use: the usage summary that readers take without any
// lock, and the status report computed from the full ledger under the lock;
// and saving the policy, whose reply carries the report.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "json/json.hpp"
#include "storage/manager.hpp"
#include "storage/host.hpp"
#include "storage/namespaces.hpp"
#include "storage/policy.hpp"

namespace rudivedava::storage {

struct Usage {
  bool valid = false;  // false when the summary is missing or stale beside a ledger
  std::uint64_t allocated_bytes = 0;
  std::uint64_t files = 0;
};

// Reads storage-summary.json of the storage state directory; takes no lock.
Usage usage();
// The text of storage-summary.json: {"version":1,"usage":{"allocated_bytes":N,"files":N}}.
std::string usage_file_text(std::uint64_t allocated_bytes, std::uint64_t files);
// The status report as it was computed, beside its document.
struct QuotaStatus {
  std::uint64_t allocated_bytes = 0;
  std::uint64_t files = 0;
  std::optional<std::uint64_t> free_bytes;  // none when the disk does not say
  std::uint64_t active_reservations = 0;
  std::uint64_t reserved_bytes = 0;
  std::uint64_t externally_changed_files = 0;
  bool over_limit = false;
  StoragePolicy policy;
  std::size_t retained_namespaces = 0;
  std::string ledger;
  json::Value document;
};

// The status report of a held ledger (refreshed with a full check); `host`
// gives the free space and the namespace rows.
QuotaStatus status_of(Locked& held, const Host& host = {});
json::Value status_report(Locked& held, const Host& host = {});
// The status report of the storage state directory.
QuotaStatus quota_of(Ledgers& ledgers, const Host& host = {});
json::Value quota_status(Ledgers& ledgers, const Host& host = {});
// Validates and saves the policy under the manager lock; the status report
// after it.
QuotaStatus save_policy(Ledgers& ledgers, const StoragePolicy& policy, const Host& host = {});
// The same, replying {"policy":…, "quota":…}.
json::Value configure_policy(Ledgers& ledgers, const StoragePolicy& policy, const Host& host = {});
// The reply of configure_policy for the policy saved and the report after it.
json::Value configured_document(const StoragePolicy& policy, const QuotaStatus& quota);

}  // namespace rudivedava::storage
