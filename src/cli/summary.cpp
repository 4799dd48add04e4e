#include "cli/summary.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/documents.hpp"
#include "json/fields.hpp"
#include "storage/policy.hpp"

namespace rudivedava::cli::summary {

std::string duration(std::uint64_t ms) {
  if (ms == 0 || ms % 1000 != 0) return fmt::format("{}ms", ms);
  const std::uint64_t hours = ms / 3'600'000, minutes = (ms / 60'000) % 60, seconds = (ms / 1000) % 60;
  std::string out;
  if (ms >= 3'600'000) out += fmt::format("{}h", hours);
  if (minutes != 0) out += fmt::format("{}m", minutes);
  if (seconds != 0) out += fmt::format("{}s", seconds);
  return out;
}

std::string due_in(std::uint64_t ms) {
  if (ms < 1000) return "now";
  return "in " + duration(ms - ms % 1000);
}

namespace {

// The storage report as the store writes it (policy, usage, leases), read
// loosely: a member that is absent or of another type prints as none.
struct StoragePolicyView {
  std::optional<std::uint64_t> max_bytes, max_files, max_age_seconds;
  std::optional<std::string> on_full;
};

struct StorageReport {
  std::optional<std::uint64_t> allocated_bytes, files, free_bytes, active_reservations, reserved_bytes,
      externally_changed_files;
  std::optional<bool> over_limit;
  std::optional<StoragePolicyView> policy;
  std::optional<std::vector<json::Value>> retained_namespaces;
  std::optional<std::string> ledger;
};

// `storage configure` answers with the report as "quota".
struct StorageResult {
  std::optional<StorageReport> quota;
};

using Count = documents::Loose<std::uint64_t>;
using Text = documents::Loose<std::string>;
constexpr auto dflt = json::Presence::defaulted;

constexpr json::Field<StoragePolicyView> kPolicyFields[] = {
    json::field<&StoragePolicyView::max_bytes, Count>("max_bytes", dflt),
    json::field<&StoragePolicyView::max_files, Count>("max_files", dflt),
    json::field<&StoragePolicyView::max_age_seconds, Count>("max_age_seconds", dflt),
    json::field<&StoragePolicyView::on_full, Text>("on_full", dflt),
};
constexpr json::Record<StoragePolicyView> kPolicy{"struct StoragePolicyView", kPolicyFields, json::Unknown::skip};

constexpr json::Field<StorageReport> kReportFields[] = {
    json::field<&StorageReport::allocated_bytes, Count>("allocated_bytes", dflt),
    json::field<&StorageReport::files, Count>("files", dflt),
    json::field<&StorageReport::free_bytes, Count>("free_bytes", dflt),
    json::field<&StorageReport::active_reservations, Count>("active_reservations", dflt),
    json::field<&StorageReport::reserved_bytes, Count>("reserved_bytes", dflt),
    json::field<&StorageReport::externally_changed_files, Count>("externally_changed_files", dflt),
    json::field<&StorageReport::over_limit, documents::Loose<bool>>("over_limit", dflt),
    json::field<&StorageReport::policy, documents::Present<StoragePolicyView>>("policy", dflt),
    json::field<&StorageReport::retained_namespaces, documents::Loose<std::vector<json::Value>>>("retained_namespaces",
                                                                                                 dflt),
    json::field<&StorageReport::ledger, Text>("ledger", dflt),
};
constexpr json::Record<StorageReport> kReport{"struct StorageReport", kReportFields, json::Unknown::skip};

constexpr json::Field<StorageResult> kResultFields[] = {
    json::field<&StorageResult::quota, documents::Loose<StorageReport>>("quota", dflt),
};
constexpr json::Record<StorageResult> kResult{"struct StorageResult", kResultFields, json::Unknown::skip};

const json::Record<StoragePolicyView>& record_of(const StoragePolicyView*) { return kPolicy; }
const json::Record<StorageReport>& record_of(const StorageReport*) { return kReport; }

}  // namespace

namespace {

std::string storage_text(const StorageReport& s, bool saved) {
  std::string out;
  if (saved) out += "Saved the storage policy.\n";
  const StoragePolicyView p = s.policy.value_or(StoragePolicyView{});

  std::string free_text;
  if (s.free_bytes) free_text = fmt::format(" · {} free on disk", storage::human_bytes(*s.free_bytes));
  out += fmt::format("Using {} of {} ({} of {} files) · when full: {}{}\n",
                     storage::human_bytes(s.allocated_bytes.value_or(0)), storage::human_bytes(p.max_bytes.value_or(0)),
                     s.files.value_or(0), p.max_files.value_or(0), p.on_full.value_or("stop"), free_text);
  if (auto age = p.max_age_seconds) {
    // Ages past 64-bit milliseconds are past any clock; say so in seconds.
    const std::string text = *age <= UINT64_MAX / 1000 ? duration(*age * 1000) : fmt::format("{}s", *age);
    out += fmt::format("Files older than {} are removed.\n", text);
  }
  if (s.over_limit.value_or(false)) {
    out += "Over limit: new saves stop until files are removed or the limits are raised (storage configure).\n";
  }
  if (auto active = s.active_reservations; active && *active > 0) {
    out += fmt::format("{} file(s) being written now ({} reserved).\n", *active,
                       storage::human_bytes(s.reserved_bytes.value_or(0)));
  }
  if (auto changed = s.externally_changed_files; changed && *changed > 0) {
    out += fmt::format("{} file(s) changed outside Rudivedava; they are kept and never removed automatically.\n", *changed);
  }
  if (s.retained_namespaces && !s.retained_namespaces->empty()) {
    out += fmt::format("{} retained task workspace(s); see rudivedava storage task-data list.\n",
                       s.retained_namespaces->size());
  }
  if (s.ledger) out += fmt::format("Ledger: {}\n", *s.ledger);
  out += "Use storage --json for full details.\n";
  return out;
}

}  // namespace

std::string storage(const storage::QuotaStatus& quota, bool saved) {
  const storage::StoragePolicy& p = quota.policy;
  StorageReport s{quota.allocated_bytes,
                  quota.files,
                  quota.free_bytes,
                  quota.active_reservations,
                  quota.reserved_bytes,
                  quota.externally_changed_files,
                  quota.over_limit,
                  StoragePolicyView{p.max_bytes, p.max_files, p.max_age_seconds, p.on_full},
                  std::vector<json::Value>(quota.retained_namespaces),
                  quota.ledger};
  return storage_text(s, saved);
}

std::string storage(const json::Value& result) {
  const std::optional<StorageReport> quota = documents::read(result, kResult).quota;
  return storage_text(quota ? *quota : documents::read(result, kReport), quota.has_value());
}

}  // namespace rudivedava::cli::summary
