#pragma once
// Two views of storage use: the usage summary that readers take without any
// lock, and the status report computed from the full ledger under the lock;
// and saving the policy, whose reply carries the report.

#include <cstdint>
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
// The status report of a held ledger (refreshed with a full check); `host`
// gives the free space and the namespace rows.
json::Value status_report(Locked& held, const Host& host = {});
// The status report of the storage state directory.
json::Value quota_status(Ledgers& ledgers, const Host& host = {});
// Validates and saves the policy under the manager lock; replies
// {"policy":…, "quota":…}.
json::Value configure_policy(Ledgers& ledgers, const StoragePolicy& policy, const Host& host = {});

}  // namespace rudivedava::storage
