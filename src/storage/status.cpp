/*
 * Answers how much storage is in use, in two ways. The quick way parses the small summary file and
 * says through a flag whether its figures can be used. The full way opens the ledger, refreshes
 * it, totals its entries and compares them with the saved policy, giving both typed fields and a
 * JSON document. Saving a policy writes it while the ledger is held and then takes the full way,
 * so the reply describes the state after the change.
 */
#include "storage/status.hpp"

#include <cerrno>

#include "json/fields.hpp"
#include "storage/admission.hpp"
#include "storage_identity/paths.hpp"
#include "storage/host.hpp"
#include "storage/namespaces.hpp"
#include "storage/writer.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::storage {

namespace fs = std::filesystem;
using json::In;

namespace {

constexpr std::string_view kNamespaceAccounting =
    "Full reserved logical EOF extent caps; retained after close or client loss until confirmed anchored removal. "
    "No physical disk quota or retained-size shrink.";
}  // namespace

// The summary's figures; `valid` is the reader's verdict, never written.
static const json::Record<Usage>& record_of(const Usage*);

namespace {

constexpr json::Field<Usage> kUsageFields[] = {
    json::field<&Usage::allocated_bytes>("allocated_bytes"),
    json::field<&Usage::files>("files"),
};
constexpr json::Record<Usage> kUsage{"struct Usage", kUsageFields, json::Unknown::skip, json::Positional::counted};

// storage-summary.json; members of later versions are ignored.
struct UsageFile {
  std::uint32_t version = 0;
  Usage usage;
};

constexpr json::Field<UsageFile> kFileFields[] = {
    json::field<&UsageFile::version>("version"),
    json::field<&UsageFile::usage>("usage"),
};
constexpr json::Record<UsageFile> kFile{"struct UsageFile", kFileFields, json::Unknown::skip,
                                        json::Positional::counted};

// Throws instead of wrapping, since a wrapped total would look like a small, plausible figure in
// the report.
std::uint64_t checked_sum(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) throw Error("storage quota accounting overflow");
  return r;
}

}  // namespace

static const json::Record<Usage>& record_of(const Usage*) { return kUsage; }

std::string usage_file_text(std::uint64_t allocated_bytes, std::uint64_t files) {
  // The true only fills the struct: the flag has no entry in kUsageFields, so it does not reach
  // the text.
  return json::record_text(UsageFile{1, Usage{true, allocated_bytes, files}}, kFile);
}

Usage usage() {
  fs::path dir = state_dir();
  ensure_state_dir(dir);
  std::optional<std::string> text = read_bookkeeping_file(dir / kSummaryFile, kSummaryCap);
  if (!text) {
    // No summary: nothing was ever stored, or it is stale beside a ledger.
    bool ledger = statefile::status(dir / kLedgerFile, statefile::Follow::no).has_value();
    // With neither summary nor ledger, zero is a real answer and is valid. With a ledger but no
    // summary, the zeros mean nothing and the flag says so.
    return Usage{!ledger, 0, 0};
  }
  UsageFile file;
  try {
    file = json::read_text(*text, [](const In& in) { return json::read_record(in, kFile); });
  } catch (const Error& e) {
    throw e.context("invalid storage usage summary");
  }
  // Another version still returns the figures that were read, but marked invalid, so callers must
  // test the flag before using them.
  file.usage.valid = file.version == 1;
  return file.usage;
}

QuotaStatus status_of(Locked& held, const Host& host) {
  // Must come before the entries are taken: all totals below are computed from the list as the
  // full check leaves it.
  held.refresh(Locked::FullCheck::now);
  auto entries = held.entries();
  std::uint64_t allocated = total_allocated(entries);
  StoragePolicy saved = read_policy(held.dir());

  std::uint64_t active = 0, changed = 0, reserved = 0, tracked = 0;
  bool aged = false;
  std::uint64_t now = now_secs();
  for (const auto& e : entries) {
    if (e.lease) ++active;
    if (e.changed) ++changed;
    // Counts only the room still promised: 100 reserved with 30 written adds 70. The test also
    // keeps the unsigned subtraction from wrapping when an entry has outgrown its reservation.
    if (e.reserved > e.bytes) reserved = checked_sum(reserved, e.reserved - e.bytes);
    tracked = checked_sum(tracked, e.bytes);
    // Only removable entries can be too old. A creation time in the future counts as age 0 instead
    // of wrapping to a huge age. The limit itself is already too old: created at 1000, now 1600
    // and a limit of 600 sets the flag.
    if (saved.max_age_seconds && is_removable(e) && (now > e.created ? now - e.created : 0) >= *saved.max_age_seconds) {
      aged = true;
    }
  }
  // Being exactly at the byte or file limit is not over it, unlike the age test above.
  bool over = allocated > saved.max_bytes || entries.size() > saved.max_files || aged;

  QuotaStatus status;
  status.allocated_bytes = allocated;
  status.files = static_cast<std::uint64_t>(entries.size());
  // Measured at the capture folder, not at the state directory that holds the ledger.
  status.free_bytes = free_bytes(capture_root(), host);
  status.active_reservations = active;
  status.reserved_bytes = reserved;
  status.externally_changed_files = changed;
  status.over_limit = over;
  status.policy = saved;
  status.ledger = utf8::lossy((held.dir() / kLedgerFile).native());
  json::Value rows = namespace_::status_rows(entries);
  // Read the row count here, because the rows are moved into the document further down.
  status.retained_namespaces = rows.size();

  json::Value& report = status.document;
  report = json::Value::object();
  report["active_reservations"] = active;
  report["allocated_bytes"] = allocated;
  report["externally_changed_files"] = changed;
  report["files"] = status.files;
  report["free_bytes"] = status.free_bytes ? json::Value(*status.free_bytes) : json::Value(nullptr);
  report["ledger"] = status.ledger;
  report["namespace_accounting"] = std::string(kNamespaceAccounting);
  report["over_limit"] = over;
  report["policy"] = policy_json(saved);
  report["reserved_bytes"] = reserved;
  report["retained_namespaces"] = std::move(rows);
  report["tracked_bytes"] = tracked;
  return status;
}

json::Value status_report(Locked& held, const Host& host) { return status_of(held, host).document; }

QuotaStatus quota_of(Ledgers& ledgers, const Host& host) {
  Locked held = open_ledger(ledgers, state_dir());
  return status_of(held, host);
}

json::Value quota_status(Ledgers& ledgers, const Host& host) { return quota_of(ledgers, host).document; }

QuotaStatus save_policy(Ledgers& ledgers, const StoragePolicy& policy, const Host& host) {
  fs::path dir = state_dir();
  ensure_state_dir(dir);
  Locked held = open_ledger(ledgers, dir);
  // Validation throws before anything is written, so a refused policy leaves the saved one in
  // place.
  policy.validate();
  try {
    write_private(held.dir(), kPolicyFile, policy_file_text(policy), Durability::synced);
  } catch (const Error& e) {
    throw e.context("commit storage ledger; check private session directory permissions and free disk space");
  }
  // The lock is still held, and status_of reads the policy back from disk, so the limits it
  // reports are the ones just saved.
  return status_of(held, host);
}

json::Value configured_document(const StoragePolicy& policy, const QuotaStatus& quota) {
  json::Value reply = json::Value::object();
  reply["policy"] = policy_json(policy);
  reply["quota"] = quota.document;
  return reply;
}

json::Value configure_policy(Ledgers& ledgers, const StoragePolicy& policy, const Host& host) {
  return configured_document(policy, save_policy(ledgers, policy, host));
}

}  // namespace rudivedava::storage
