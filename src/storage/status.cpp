#include "storage/status.hpp"

#include <array>
#include <cerrno>

#include "json/record.hpp"
#include "storage/admission.hpp"
#include "storage/identity/paths.hpp"
#include "storage/namespace_hooks.hpp"
#include "storage/writer.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::storage {

namespace fs = std::filesystem;
using json::In;
using json::ObjectIn;

namespace {

constexpr std::string_view kNamespaceAccounting =
    "Full reserved logical EOF extent caps; retained after close or client loss until confirmed anchored removal. "
    "No physical disk quota or retained-size shrink.";
constexpr std::array<std::string_view, 2> kFileFields = {"version", "usage"};
constexpr std::array<std::string_view, 2> kUsageFields = {"allocated_bytes", "files"};

void read_usage_member(const In& in, Usage& usage) {
  if (in.is_array()) {
    auto a = in.array("struct Usage");
    a.at_most(2);
    if (a.size() < 2) a.too_short(a.size(), "struct Usage with 2 elements");
    usage.allocated_bytes = a.at(0).u64();
    usage.files = a.at(1).u64();
    return;
  }
  auto obj = in.object("struct Usage");
  bool seen[2] = {};
  obj.each([&](const ObjectIn::Member& m) {
    switch (json::field_index(m.key, kUsageFields)) {
      case 0: usage.allocated_bytes = m.value.u64(); seen[0] = true; break;
      case 1: usage.files = m.value.u64(); seen[1] = true; break;
      default: break;
    }
  });
  if (!seen[0]) obj.missing_field("allocated_bytes");
  if (!seen[1]) obj.missing_field("files");
}

std::uint64_t checked_sum(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) throw Error("storage quota accounting overflow");
  return r;
}

}  // namespace

Usage usage() {
  fs::path dir = state_dir();
  ensure_state_dir(dir);
  std::optional<std::string> text = read_bookkeeping_file(dir / kSummaryFile, kSummaryCap);
  if (!text) {
    // No summary: nothing was ever stored, or it is stale beside a ledger.
    bool ledger = statefile::status(dir / kLedgerFile, statefile::Follow::no).has_value();
    return Usage{!ledger, 0, 0};
  }
  Usage usage;
  std::uint32_t version = 0;
  try {
    json::read_text(*text, [&](const In& in) {
      if (in.is_array()) {
        auto a = in.array("struct UsageFile");
        a.at_most(2);
        if (a.size() < 2) a.too_short(a.size(), "struct UsageFile with 2 elements");
        version = a.at(0).u32();
        read_usage_member(a.at(1), usage);
        return 0;
      }
      auto obj = in.object("struct UsageFile");
      bool seen[2] = {};
      obj.each([&](const ObjectIn::Member& m) {
        switch (json::field_index(m.key, kFileFields)) {
          case 0: version = m.value.u32(); seen[0] = true; break;
          case 1: read_usage_member(m.value, usage); seen[1] = true; break;
          default: break;
        }
      });
      if (!seen[0]) obj.missing_field("version");
      if (!seen[1]) obj.missing_field("usage");
      return 0;
    });
  } catch (const Error& e) {
    throw e.context("invalid storage usage summary");
  }
  usage.valid = version == 1;
  return usage;
}

json::Value status_report(Locked& held) {
  held.refresh(true);
  auto entries = held.entries();
  std::uint64_t allocated = total_allocated(entries);
  StoragePolicy saved = read_policy(held.dir());

  std::uint64_t active = 0, changed = 0, reserved = 0, tracked = 0;
  bool aged = false;
  std::uint64_t now = now_secs();
  for (const auto& e : entries) {
    if (e.lease) ++active;
    if (e.changed) ++changed;
    if (e.reserved > e.bytes) reserved = checked_sum(reserved, e.reserved - e.bytes);
    tracked = checked_sum(tracked, e.bytes);
    if (saved.max_age_seconds && is_removable(e) && (now > e.created ? now - e.created : 0) >= *saved.max_age_seconds) {
      aged = true;
    }
  }
  bool over = allocated > saved.max_bytes || entries.size() > saved.max_files || aged;

  json::Value report = json::Value::object();
  report["active_reservations"] = active;
  report["allocated_bytes"] = allocated;
  report["externally_changed_files"] = changed;
  report["files"] = static_cast<std::uint64_t>(entries.size());
  auto free = free_bytes(capture_root());
  report["free_bytes"] = free ? json::Value(*free) : json::Value(nullptr);
  report["ledger"] = utf8::lossy((held.dir() / kLedgerFile).native());
  report["namespace_accounting"] = std::string(kNamespaceAccounting);
  report["over_limit"] = over;
  report["policy"] = policy_json(saved);
  report["reserved_bytes"] = reserved;
  report["retained_namespaces"] = namespace_status_rows(entries);
  report["tracked_bytes"] = tracked;
  return report;
}

json::Value quota_status() {
  Locked held = open_ledger(state_dir());
  return status_report(held);
}

json::Value configure_policy(const StoragePolicy& policy) {
  fs::path dir = state_dir();
  ensure_state_dir(dir);
  Locked held = open_ledger(dir);
  policy.validate();
  try {
    write_private(held.dir(), kPolicyFile, policy_file_text(policy), true);
  } catch (const Error& e) {
    throw e.context("commit storage ledger; check private session directory permissions and free disk space");
  }
  json::Value reply = json::Value::object();
  reply["policy"] = policy_json(policy);
  reply["quota"] = status_report(held);
  return reply;
}

}  // namespace rudivedava::storage
