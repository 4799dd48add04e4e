#include "storage/ledger.hpp"

#include <array>
#include <chrono>
#include <unordered_set>

#include <sys/stat.h>

#include <fmt/format.h>

#include "json/record.hpp"
#include "storage/identity/paths.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::storage {

namespace fs = std::filesystem;
using json::In;
using json::ObjectIn;

namespace {

constexpr std::array<std::string_view, 3> kPhases = {"pending", "active", "retained"};
constexpr std::array<std::string_view, 3> kIdentityFields = {"device", "inode", "created_ns"};
constexpr std::array<std::string_view, 4> kNamespaceFields = {"cap", "phase", "uncertain", "parent_identity"};
constexpr std::array<std::string_view, 13> kEntryFields = {
    "id",      "path",   "base",        "identity", "created",        "bytes",     "reserved",
    "lease",   "sha256", "modified_ns", "changed",  "pending_upload", "namespace"};
constexpr std::array<std::string_view, 4> kLedgerFields = {"version", "sequence", "entries", "stalled"};
constexpr std::array<std::string_view, 2> kHeaderFields = {"version", "journal"};
constexpr std::array<std::string_view, 5> kRecordFields = {"seq", "put", "remove", "deleting", "deleted"};

std::optional<std::string> opt_string(const In& in) {
  if (in.is_null()) return std::nullopt;
  return in.string();
}

std::optional<std::uint64_t> opt_u64(const In& in) {
  if (in.is_null()) return std::nullopt;
  return in.u64();
}

bool is_hex(std::string_view s, std::size_t length) {
  if (s.size() != length) return false;
  for (char c : s) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return true;
}

Phase read_phase(const In& in) { return static_cast<Phase>(in.word(kPhases, "enum Phase")); }

std::vector<std::uint64_t> read_u64_list(const In& in) {
  return in.list([](const In& item) { return item.u64(); });
}

std::vector<Entry> read_entries(const In& in) {
  auto a = in.array("a sequence");
  std::vector<Entry> out;
  out.reserve(std::min<std::size_t>(a.size(), kMaxEntries + 1));
  for (std::size_t i = 0; i < a.size(); ++i) out.push_back(read_entry(a.at(i)));
  return out;
}

}  // namespace

std::string_view phase_name(Phase phase) { return kPhases[static_cast<std::size_t>(phase)]; }

Error path_utf8_error() { return Error("path contains invalid UTF-8 characters"); }

// ---- reading ----------------------------------------------------------------

Identity read_identity(const In& in) {
  auto obj = in.object("struct Identity");
  Identity id;
  bool have_device = false, have_inode = false;
  obj.each([&](const ObjectIn::Member& m) {
    switch (json::field_index(m.key, kIdentityFields)) {
      case 0: id.device = m.value.u64(); have_device = true; break;
      case 1: id.inode = m.value.u64(); have_inode = true; break;
      case 2: id.created_ns = opt_u64(m.value); break;
      default: break;  // skipped
    }
  });
  if (!have_device) obj.missing_field("device");
  if (!have_inode) obj.missing_field("inode");
  return id;
}

std::optional<NamespaceRecord> read_namespace(const In& in) {
  if (in.is_null()) return std::nullopt;
  NamespaceRecord ns;
  if (in.is_array()) {
    auto a = in.array("struct NamespaceRecord");
    a.at_most(4);
    if (a.size() < 4) a.too_short(a.size(), "struct NamespaceRecord with 4 elements");
    ns.cap = a.at(0).u64();
    ns.phase = read_phase(a.at(1));
    ns.uncertain = a.at(2).boolean();
    ns.parent_identity = read_identity(a.at(3));
    return ns;
  }
  auto obj = in.object("struct NamespaceRecord");
  bool seen[4] = {};
  obj.each([&](const ObjectIn::Member& m) {
    std::size_t i = json::field_index(m.key, kNamespaceFields);
    switch (i) {
      case 0: ns.cap = m.value.u64(); break;
      case 1: ns.phase = read_phase(m.value); break;
      case 2: ns.uncertain = m.value.boolean(); break;
      case 3: ns.parent_identity = read_identity(m.value); break;
      default: obj.unknown_field(m, kNamespaceFields);
    }
    seen[i] = true;
  });
  for (std::size_t i = 0; i < 4; ++i) {
    if (!seen[i]) obj.missing_field(kNamespaceFields[i]);
  }
  return ns;
}

Entry read_entry(const In& in) {
  auto obj = in.object("struct Entry");
  Entry e;
  bool seen[7] = {};
  obj.each([&](const ObjectIn::Member& m) {
    std::size_t i = json::field_index(m.key, kEntryFields);
    switch (i) {
      case 0: e.id = m.value.string(); break;
      case 1: e.path = m.value.string(); break;
      case 2: e.base = m.value.string(); break;
      case 3: e.identity = read_identity(m.value); break;
      case 4: e.created = m.value.u64(); break;
      case 5: e.bytes = m.value.u64(); break;
      case 6: e.reserved = m.value.u64(); break;
      case 7: e.lease = opt_string(m.value); break;
      case 8: e.sha256 = opt_string(m.value); break;
      case 9: e.modified_ns = opt_u64(m.value); break;
      case 10: e.changed = m.value.boolean(); break;
      case 11: e.pending_upload = m.value.boolean(); break;
      case 12: e.namespace_ = read_namespace(m.value); break;
      default: break;  // other members are skipped
    }
    if (i < 7) seen[i] = true;
  });
  for (std::size_t i = 0; i < 7; ++i) {
    if (!seen[i]) obj.missing_field(kEntryFields[i]);
  }
  return e;
}

Ledger parse_ledger(std::string_view text) {
  // Read without positions: a full ledger is large, and the file-level
  // message already names the file.
  json::Value doc = json::parse(text);
  In in(doc);
  Ledger l;
  l.entries.clear();
  if (in.is_array()) {
    auto a = in.array("struct Ledger");
    a.at_most(4);
    if (a.size() < 3) a.too_short(a.size(), "struct Ledger with 4 elements");
    l.version = a.at(0).u32();
    l.sequence = a.at(1).u64();
    l.entries = read_entries(a.at(2));
    if (a.size() == 4) l.stalled = read_u64_list(a.at(3));
    return l;
  }
  auto obj = in.object("struct Ledger");
  bool have_version = false, have_entries = false;
  obj.each([&](const ObjectIn::Member& m) {
    switch (json::field_index(m.key, kLedgerFields)) {
      case 0: l.version = m.value.u32(); have_version = true; break;
      case 1: l.sequence = m.value.u64(); break;
      case 2: l.entries = read_entries(m.value); have_entries = true; break;
      case 3: l.stalled = read_u64_list(m.value); break;
      default: break;
    }
  });
  if (!have_version) obj.missing_field("version");
  if (!have_entries) obj.missing_field("entries");
  return l;
}

JournalHeader parse_journal_header(std::string_view text) {
  return json::read_text(text, [](const In& in) {
    auto obj = in.object("struct JournalHeader");
    JournalHeader h;
    bool have_version = false, have_journal = false;
    obj.each([&](const ObjectIn::Member& m) {
      switch (json::field_index(m.key, kHeaderFields)) {
        case 0: h.version = m.value.u32(); have_version = true; break;
        case 1: h.journal = m.value.string(); have_journal = true; break;
        default: obj.unknown_field(m, kHeaderFields);
      }
    });
    if (!have_version) obj.missing_field("version");
    if (!have_journal) obj.missing_field("journal");
    return h;
  });
}

JournalRecord parse_journal_record(std::string_view text) {
  return json::read_text(text, [](const In& in) {
    auto obj = in.object("struct Record");
    JournalRecord r;
    bool have_seq = false;
    obj.each([&](const ObjectIn::Member& m) {
      switch (json::field_index(m.key, kRecordFields)) {
        case 0: r.seq = m.value.u64(); have_seq = true; break;
        case 1: if (!m.value.is_null()) r.put = read_entry(m.value); break;
        case 2: r.remove = opt_string(m.value); break;
        case 3:
          if (!m.value.is_null()) {
            r.deleting = m.value.strings();
            for (const auto& id : *r.deleting) {
              if (!is_hex(id, 32)) throw Error("invalid storage ledger reservation id");
            }
          }
          break;
        case 4: r.deleted = opt_u64(m.value); break;
        default: obj.unknown_field(m, kRecordFields);
      }
    });
    if (!have_seq) obj.missing_field("seq");
    return r;
  });
}

// ---- writing ----------------------------------------------------------------

void write_identity(json::Writer& w, const Identity& id) {
  w.begin_object().field("device", id.device).field("inode", id.inode).key("created_ns");
  if (id.created_ns) w.u64(*id.created_ns);
  else w.null();
  w.end_object();
}

namespace {

void optional_string(json::Writer& w, std::string_view name, const std::optional<std::string>& v) {
  w.key(name);
  if (v) w.string(*v);
  else w.null();
}

}  // namespace

void write_entry(json::Writer& w, const Entry& e) {
  // Paths reach JSON only as UTF-8 text.
  if (!utf8::is_valid(e.path) || !utf8::is_valid(e.base)) throw path_utf8_error();
  w.begin_object().field("id", e.id).field("path", e.path).field("base", e.base).key("identity");
  write_identity(w, e.identity);
  w.field("created", e.created).field("bytes", e.bytes).field("reserved", e.reserved);
  optional_string(w, "lease", e.lease);
  optional_string(w, "sha256", e.sha256);
  w.key("modified_ns");
  if (e.modified_ns) w.u64(*e.modified_ns);
  else w.null();
  w.field("changed", e.changed);
  if (e.pending_upload) w.field("pending_upload", true);
  if (e.namespace_) {
    const auto& ns = *e.namespace_;
    w.key("namespace").begin_object().field("cap", ns.cap).field("phase", phase_name(ns.phase));
    w.field("uncertain", ns.uncertain).key("parent_identity");
    write_identity(w, ns.parent_identity);
    w.end_object();
  }
  w.end_object();
}

std::string serialize_ledger(const Ledger& l) {
  std::string out;
  out.reserve(64 + l.entries.size() * 360);
  json::Writer w(out);
  w.begin_object().field("version", l.version).field("sequence", l.sequence).key("entries").begin_array();
  for (const auto& e : l.entries) write_entry(w, e);
  w.end_array();
  if (!l.stalled.empty()) {
    w.key("stalled").begin_array();
    for (auto d : l.stalled) w.u64(d);
    w.end_array();
  }
  w.end_object();
  return out;
}

std::string serialize_journal_header(const JournalHeader& h) {
  std::string out;
  json::Writer w(out);
  w.begin_object().field("version", h.version).field("journal", h.journal).end_object();
  out.push_back('\n');
  return out;
}

void append_put_record(std::string& out, std::uint64_t seq, const Entry& entry) {
  std::size_t mark = out.size();
  try {
    json::Writer w(out);
    w.begin_object().field("seq", seq).key("put");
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
  w.begin_object().field("seq", seq).field("remove", id).end_object();
  out.push_back('\n');
}

void append_deleting_record(std::string& out, std::uint64_t seq, std::span<const std::string> ids) {
  json::Writer w(out);
  w.begin_object().field("seq", seq).key("deleting").begin_array();
  for (const auto& id : ids) w.string(id);
  w.end_array().end_object();
  out.push_back('\n');
}

void append_deleted_record(std::string& out, std::uint64_t seq, std::uint64_t deleting_seq) {
  json::Writer w(out);
  w.begin_object().field("seq", seq).field("deleted", deleting_seq).end_object();
  out.push_back('\n');
}

// ---- checks ----------------------------------------------------------------

void validate_entry(const Entry& e) {
  if (!is_hex(e.id, 32)) throw Error("invalid storage ledger reservation id");
  auto parent = paths::parent(e.path);
  bool paths_ok = !e.path.empty() && e.path.front() == '/' && !e.base.empty() && e.base.front() == '/' &&
                  parent && paths::same(*parent, e.base);
  if (!paths_ok) throw Error("invalid storage ledger capture path");
  if (e.lease && *e.lease != lease_name(e.id)) throw Error("invalid storage reservation lease");
  if (e.sha256 && !is_hex(*e.sha256, 64)) throw Error("invalid storage capture hash");
  if (e.namespace_) {
    const auto& ns = *e.namespace_;
    bool ok = ns.cap > 0 && e.reserved == ns.cap && e.bytes == 0 && !e.sha256 && e.changed && !e.pending_upload;
    if (!ok) throw Error("invalid retained task namespace reservation");
  }
}

void validate_ledger(std::uint32_t version, std::span<const Entry> entries) {
  std::unordered_set<std::string_view> ids;
  std::unordered_set<std::string> normal_paths;
  ids.reserve(entries.size());
  normal_paths.reserve(entries.size());
  for (const auto& e : entries) {
    validate_entry(e);
    if (e.namespace_ && version != kLedgerVersion) throw Error("task namespaces require storage ledger version 3");
    if (!ids.insert(e.id).second) throw Error("invalid storage ledger reservation id");
    if (!normal_paths.insert(paths::join(paths::split(e.path))).second) {
      throw Error("invalid storage ledger capture path");
    }
  }
}

std::uint64_t total_allocated(std::span<const Entry> entries) {
  std::uint64_t sum = 0;
  for (const auto& e : entries) {
    if (__builtin_add_overflow(sum, std::max(e.bytes, e.reserved), &sum)) {
      throw Error("storage quota accounting overflow");
    }
  }
  return sum;
}

bool is_removable(const Entry& e) {
  return !e.namespace_ && !e.lease && !e.changed && e.sha256 && !e.pending_upload;
}

// ---- values --------------------------------------------------------------

std::uint64_t now_secs() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::optional<std::uint64_t> device_of(const fs::path& path) {
  auto st = statefile::status(path, statefile::Follow::yes);
  if (!st) return std::nullopt;
  return st->device;
}

std::string lease_name(std::string_view id) { return fmt::format("storage-{}.lease", id); }

}  // namespace rudivedava::storage
