/*
 * Maps the storage ledger and its journal to JSON text and back, and holds the rules an entry must
 * meet. Constant field tables drive both directions, so a member's name and presence rule are
 * stated once for reading and writing. Parsing checks little beyond the JSON shape; open_ledger
 * and replay_journal then apply validate_entry and validate_ledger to what was read. The append
 * functions add one line each to a buffer the caller owns, and the caller supplies the sequence
 * numbers. Nothing here keeps state between calls or writes to a file.
 */
#include "storage/ledger.hpp"

#include <array>
#include <chrono>
#include <unordered_set>

#include <sys/stat.h>

#include <fmt/format.h>

#include "json/fields.hpp"
#include "storage_identity/paths.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::storage {

namespace fs = std::filesystem;
using json::In;
using json::ObjectIn;

namespace {

// Indexed by the numeric value of Phase, so the order must match the enumerators: Phase::retained
// is 2 and reads "retained".
constexpr std::array<std::string_view, 3> kPhases = {"pending", "active", "retained"};

// Accepts both letter cases but only the exact length: reservation ids pass 32, hashes 64.
bool is_hex(std::string_view s, std::size_t length) {
  if (s.size() != length) return false;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

json::WordSet words_of(Phase) { return {kPhases, "enum Phase"}; }

// Declared ahead of the tables and defined after them, because the definitions return those
// tables. The pointer argument is never read; its type alone picks the overload.
static const json::Record<Identity>& record_of(const Identity*);
static const json::Record<NamespaceRecord>& record_of(const NamespaceRecord*);
static const json::Record<Entry>& record_of(const Entry*);

namespace {

constexpr auto kOptional = json::Presence::optional;
constexpr auto kDefault = json::Presence::defaulted;
constexpr auto kOmit = json::Omit::when_empty;

constexpr json::Field<Identity> kIdentityFields[] = {
    json::field<&Identity::device>("device"),
    json::field<&Identity::inode>("inode"),
    json::field<&Identity::created_ns>("created_ns", kOptional),
};
constexpr json::Record<Identity> kIdentity{"struct Identity", kIdentityFields, json::Unknown::skip};

constexpr json::Field<NamespaceRecord> kNamespaceFields[] = {
    json::field<&NamespaceRecord::cap>("cap"),
    json::field<&NamespaceRecord::phase>("phase"),
    json::field<&NamespaceRecord::uncertain>("uncertain"),
    json::field<&NamespaceRecord::parent_identity>("parent_identity"),
};
constexpr json::Record<NamespaceRecord> kNamespace{"struct NamespaceRecord", kNamespaceFields,
                                                   json::Unknown::refuse, json::Positional::counted};

// Writing checks first that the paths are UTF-8 (write_entry).
constexpr json::Field<Entry> kEntryFields[] = {
    json::field<&Entry::id>("id"),
    json::field<&Entry::path>("path"),
    json::field<&Entry::base>("base"),
    json::field<&Entry::identity>("identity"),
    json::field<&Entry::created>("created"),
    json::field<&Entry::bytes>("bytes"),
    json::field<&Entry::reserved>("reserved"),
    json::field<&Entry::lease>("lease", kOptional),
    json::field<&Entry::sha256>("sha256", kOptional),
    json::field<&Entry::modified_ns>("modified_ns", kOptional),
    json::field<&Entry::changed>("changed", kDefault),
    json::field<&Entry::pending_upload>("pending_upload", kDefault, kOmit),
    json::field<&Entry::namespace_>("namespace", kOptional, kOmit),
};
constexpr json::Record<Entry> kEntry{"struct Entry", kEntryFields, json::Unknown::skip};

// The ledger's entries; the list reserves no more than a ledger may hold.
struct Entries {
  static std::vector<Entry> read(const In& in) {
    auto a = in.array("a sequence");
    std::vector<Entry> out;
    // The cap bounds only the allocation made up front, since the element count comes from the
    // input. For 250000 elements this reserves 100001 and the loop still reads them all;
    // open_ledger refuses the oversized ledger afterwards.
    out.reserve(std::min<std::size_t>(a.size(), kMaxEntries + 1));
    for (std::size_t i = 0; i < a.size(); ++i) out.push_back(read_entry(a.at(i)));
    return out;
  }
  static void write(json::Writer& w, const std::vector<Entry>& entries) {
    w.begin_array();
    // Going through write_entry applies the UTF-8 check to each entry, so serialize_ledger throws
    // if a single path fails it.
    for (const auto& e : entries) write_entry(w, e);
    w.end_array();
  }
  static json::Value value(const std::vector<Entry>& entries) { return json::Codec<std::vector<Entry>>::value(entries); }
};

constexpr json::Field<Ledger> kLedgerFields[] = {
    json::field<&Ledger::version>("version"),
    json::field<&Ledger::sequence>("sequence", kOptional),
    json::field<&Ledger::entries, Entries>("entries"),
    json::field<&Ledger::stalled>("stalled", kDefault, kOmit),
};
constexpr json::Record<Ledger> kLedger{"struct Ledger", kLedgerFields, json::Unknown::skip,
                                       json::Positional::counted};

constexpr json::Field<JournalHeader> kHeaderFields[] = {
    json::field<&JournalHeader::version>("version"),
    json::field<&JournalHeader::journal>("journal"),
};
constexpr json::Record<JournalHeader> kHeader{"struct JournalHeader", kHeaderFields, json::Unknown::refuse};

// The ids of a deletion pass, each a reservation id.
struct DeletingIds {
  using Ids = std::optional<std::vector<std::string>>;
  static Ids read(const In& in) {
    // An absent list stays absent and an empty one passes. Only the form of each id is checked,
    // not whether the ledger knows it or whether it is repeated.
    Ids ids = json::Codec<Ids>::read(in);
    if (ids) {
      for (const auto& id : *ids) {
        if (!is_hex(id, 32)) throw Error("invalid storage ledger reservation id");
      }
    }
    return ids;
  }
  static void write(json::Writer& w, const Ids& ids) { json::Codec<Ids>::write(w, ids); }
  static json::Value value(const Ids& ids) { return json::Codec<Ids>::value(ids); }
};

// The append functions below take member names from this table by position, 0 for "seq" up to 4
// for "deleted". Inserting or reordering a row without adjusting those indexes would write records
// under the wrong names. The four kinds are all optional here; replay_journal enforces that
// exactly one is present.
constexpr json::Field<JournalRecord> kRecordFields[] = {
    json::field<&JournalRecord::seq>("seq"),
    json::field<&JournalRecord::put>("put", kOptional, kOmit),
    json::field<&JournalRecord::remove>("remove", kOptional, kOmit),
    json::field<&JournalRecord::deleting, DeletingIds>("deleting", kOptional, kOmit),
    json::field<&JournalRecord::deleted>("deleted", kOptional, kOmit),
};
constexpr json::Record<JournalRecord> kRecord{"struct Record", kRecordFields, json::Unknown::refuse};

}  // namespace

static const json::Record<Identity>& record_of(const Identity*) { return kIdentity; }
static const json::Record<NamespaceRecord>& record_of(const NamespaceRecord*) { return kNamespace; }
static const json::Record<Entry>& record_of(const Entry*) { return kEntry; }

std::string_view phase_name(Phase phase) { return kPhases[static_cast<std::size_t>(phase)]; }

Error path_utf8_error() { return Error("path contains invalid UTF-8 characters"); }

// ---- reading ----------------------------------------------------------------

Identity read_identity(const In& in) { return json::read_record(in, kIdentity); }

std::optional<NamespaceRecord> read_namespace(const In& in) {
  return json::Codec<std::optional<NamespaceRecord>>::read(in);
}

Entry read_entry(const In& in) { return json::read_record(in, kEntry); }

// The version range, the entry count and the entries themselves are not judged here; open_ledger
// does that with the result.
Ledger parse_ledger(std::string_view text) {
  // Read without positions: a full ledger is large, and the file-level
  // message already names the file.
  json::Value doc = json::parse(text);
  Ledger l;
  l.entries.clear();
  json::read_record_into(In(doc), kLedger, l);
  return l;
}

JournalHeader parse_journal_header(std::string_view text) {
  return json::read_text(text, [](const In& in) { return json::read_record(in, kHeader); });
}

// Takes one line without its line feed. Sequence order and the number of kinds in the record are
// left to replay_journal.
JournalRecord parse_journal_record(std::string_view text) {
  return json::read_text(text, [](const In& in) { return json::read_record(in, kRecord); });
}

// ---- writing ----------------------------------------------------------------

void write_identity(json::Writer& w, const Identity& id) { json::write_record(w, id, kIdentity); }

// The check precedes any output for this entry, but the writer may already hold the start of an
// enclosing object, which the caller has to discard if this throws.
void write_entry(json::Writer& w, const Entry& e) {
  // Paths reach JSON only as UTF-8 text.
  if (!utf8::is_valid(e.path) || !utf8::is_valid(e.base)) throw path_utf8_error();
  json::write_record(w, e, kEntry);
}

std::string serialize_ledger(const Ledger& l) {
  std::string out;
  // A size estimate to avoid regrowth, not a limit: 10 entries reserve 3664 bytes, and longer text
  // still fits.
  out.reserve(64 + l.entries.size() * 360);
  json::Writer w(out);
  json::write_record(w, l, kLedger);
  return out;
}

// The line feed counts as part of the header: commit_ledger takes the size of this text as the
// offset where the first record goes.
std::string serialize_journal_header(const JournalHeader& h) {
  std::string out = json::record_text(h, kHeader);
  out.push_back('\n');
  return out;
}

// The journal's records are written without copying the entry: the members
// of the record's table, one at a time.
void append_put_record(std::string& out, std::uint64_t seq, const Entry& entry) {
  // The buffer may already hold earlier records of the same batch. If write_entry throws, the text
  // begun for this record is cut back to this mark, so the earlier lines stay whole.
  std::size_t mark = out.size();
  try {
    json::Writer w(out);
    w.begin_object().field(kRecordFields[0].name, seq).key(kRecordFields[1].name);
    write_entry(w, entry);
    w.end_object();
  } catch (...) {
    out.resize(mark);
    throw;
  }
  out.push_back('\n');
}

void append_remove_record(std::string& out, std::uint64_t seq, std::string_view id) {
  json::Writer w(out);
  w.begin_object().field(kRecordFields[0].name, seq).field(kRecordFields[2].name, id).end_object();
  out.push_back('\n');
}

void append_deleting_record(std::string& out, std::uint64_t seq, std::span<const std::string> ids) {
  json::Writer w(out);
  w.begin_object().field(kRecordFields[0].name, seq).key(kRecordFields[3].name).begin_array();
  for (const auto& id : ids) w.string(id);
  w.end_array().end_object();
  out.push_back('\n');
}

// seq numbers this record, while deleting_seq names the one that opened the pass. A pass opened at
// 7 and closed at 10 gives {"seq":10,"deleted":7}; replay closes the open pass only if the two
// numbers agree.
void append_deleted_record(std::string& out, std::uint64_t seq, std::uint64_t deleting_seq) {
  json::Writer w(out);
  w.begin_object().field(kRecordFields[0].name, seq).field(kRecordFields[4].name, deleting_seq).end_object();
  out.push_back('\n');
}

// ---- checks ----------------------------------------------------------------

void validate_entry(const Entry& e) {
  if (!is_hex(e.id, 32)) throw Error("invalid storage ledger reservation id");
  auto parent = paths::parent(e.path);
  bool paths_ok = !e.path.empty() && e.path.front() == '/' && !e.base.empty() && e.base.front() == '/' &&
                  parent && paths::same(*parent, e.base);
  if (!paths_ok) throw Error("invalid storage ledger capture path");
  // The lease name is derived from the entry's own id, so an entry cannot carry the lease of
  // another reservation.
  if (e.lease && *e.lease != lease_name(e.id)) throw Error("invalid storage reservation lease");
  if (e.sha256 && !is_hex(*e.sha256, 64)) throw Error("invalid storage capture hash");
  if (e.namespace_) {
    const auto& ns = *e.namespace_;
    // A namespace is charged by its cap alone: with cap 1000, reserved must be 1000 and bytes 0,
    // so total_allocated counts 1000. It has no finished output, hence no hash and no pending
    // upload.
    bool ok = ns.cap > 0 && e.reserved == ns.cap && e.bytes == 0 && !e.sha256 && e.changed && !e.pending_upload;
    if (!ok) throw Error("invalid retained task namespace reservation");
  }
}

void validate_ledger(std::uint32_t version, std::span<const Entry> entries) {
  // These views point into the caller's entries, which must stay in place during the call. The
  // path set owns its strings because the joined paths are temporaries.
  std::unordered_set<std::string_view> ids;
  std::unordered_set<std::string> normal_paths;
  ids.reserve(entries.size());
  normal_paths.reserve(entries.size());
  for (const auto& e : entries) {
    validate_entry(e);
    // open_ledger passes the version found in the file before raising it to the current one, so an
    // older ledger that contains a namespace is refused, not upgraded.
    if (e.namespace_ && version != kLedgerVersion) throw Error("task namespaces require storage ledger version 3");
    if (!ids.insert(e.id).second) throw Error("invalid storage ledger reservation id");
    // Paths are compared after splitting and rejoining, so two spellings that split into the same
    // parts count as duplicates.
    if (!normal_paths.insert(paths::join(paths::split(e.path))).second) {
      throw Error("invalid storage ledger capture path");
    }
  }
}

std::uint64_t total_allocated(std::span<const Entry> entries) {
  std::uint64_t sum = 0;
  for (const auto& e : entries) {
    // An entry with 300 bytes written and 1000 reserved counts as 1000; at 1200 bytes it counts as
    // 1200. The builtin reports a wrapped sum, which would otherwise look like a small total.
    if (__builtin_add_overflow(sum, std::max(e.bytes, e.reserved), &sum)) {
      throw Error("storage quota accounting overflow");
    }
  }
  return sum;
}

// The hash is required as the sign of a finished output; a lease, an outside change, a pending
// upload or a namespace each rules the entry out.
bool is_removable(const Entry& e) {
  return !e.namespace_ && !e.lease && !e.changed && e.sha256 && !e.pending_upload;
}

// ---- values --------------------------------------------------------------

std::uint64_t now_secs() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  // A clock set before 1970 gives a negative count, which would turn into a huge number when made
  // unsigned; it becomes 0 instead.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// A failed lookup drops its error and returns nothing, which Locked::set_stalled takes as a reason
// to leave its list alone.
std::optional<std::uint64_t> device_of(const fs::path& path) {
  auto st = statefile::status(path, statefile::Follow::yes);
  if (!st) return std::nullopt;
  return st->device;
}

// validate_entry compares stored leases with this exact text, so changing the format would make
// ledgers with held leases fail to open.
std::string lease_name(std::string_view id) { return fmt::format("storage-{}.lease", id); }

}  // namespace rudivedava::storage
