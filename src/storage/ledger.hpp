#pragma once
// The storage ledger (storage.json) and its journal (storage.journal): every
// output the program owns and every reserved task namespace, with the exact
// file formats, the checks each entry and the whole ledger must pass, and
// the limits.
//
// Both files are compact JSON in UTF-8, members in declaration order. The
// journal's first line is {"version":V,"journal":ID}; every further line is
// {"seq":N,"put":ENTRY} or {"seq":N,"remove":ID}, ended by a line feed.
// A deletion pass adds {"seq":N,"deleting":[ID,...]} before it unlinks its
// first file and {"seq":M,"deleted":N} with its closing records, so a pass
// killed in between is known to the next open.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "storage_identity/identity.hpp"

namespace rudivedava::storage {

inline constexpr std::size_t kMaxEntries = 100000;
inline constexpr std::uint32_t kLedgerVersion = 3;

enum class Phase { pending, active, retained };
std::string_view phase_name(Phase phase);
json::WordSet words_of(Phase);

// The namespace member of a task namespace reservation.
struct NamespaceRecord {
  std::uint64_t cap = 0;
  Phase phase = Phase::pending;
  bool uncertain = false;
  Identity parent_identity;
  bool operator==(const NamespaceRecord&) const = default;
};

// One ledger entry. Paths are kept as text: the ledger can only carry UTF-8.
struct Entry {
  std::string id;    // reservation nonce, 32 hexadecimal digits
  std::string path;  // absolute path of the output (or namespace directory)
  std::string base;  // its parent directory
  Identity identity;
  std::uint64_t created = 0;  // whole seconds since the epoch
  std::uint64_t bytes = 0;
  std::uint64_t reserved = 0;
  std::optional<std::string> lease;   // "storage-{id}.lease" while a writer or user holds it
  std::optional<std::string> sha256;  // 64 hexadecimal digits of the finished output
  std::optional<std::uint64_t> modified_ns;
  bool changed = false;  // changed from outside or writer vanished: never deleted by retention
  bool pending_upload = false;
  std::optional<NamespaceRecord> namespace_;  // only on task namespace reservations
  bool operator==(const Entry&) const = default;
};

struct Ledger {
  std::uint32_t version = kLedgerVersion;
  std::uint64_t sequence = 0;  // last journal record contained in this ledger
  std::vector<Entry> entries;
  std::vector<std::uint64_t> stalled;  // devices where deleting for disk space is suspended
};

struct JournalHeader {
  std::uint32_t version = kLedgerVersion;
  std::string journal;  // nonce naming this journal
};

struct JournalRecord {
  std::uint64_t seq = 0;
  std::optional<Entry> put;
  std::optional<std::string> remove;
  // The ids whose files a deletion pass is about to remove.
  std::optional<std::vector<std::string>> deleting;
  // The end of the pass that the "deleting" record of this sequence began.
  std::optional<std::uint64_t> deleted;
};

// ---- reading (JSON reader errors are thrown as they are; the manager wraps
// them in the file-level messages) -----------------------------------------

Ledger parse_ledger(std::string_view text);
JournalHeader parse_journal_header(std::string_view text);
JournalRecord parse_journal_record(std::string_view text);
Entry read_entry(const json::In& in);
Identity read_identity(const json::In& in);
std::optional<NamespaceRecord> read_namespace(const json::In& in);

// ---- writing (fails only with path_utf8_error) ---------------------------

void write_identity(json::Writer& w, const Identity& identity);
void write_entry(json::Writer& w, const Entry& entry);
std::string serialize_ledger(const Ledger& ledger);
std::string serialize_journal_header(const JournalHeader& header);  // with its line feed
// Appends {"seq":N,"put":ENTRY} or {"seq":N,"remove":ID} and a line feed.
void append_put_record(std::string& out, std::uint64_t seq, const Entry& entry);
void append_remove_record(std::string& out, std::uint64_t seq, std::string_view id);
void append_deleting_record(std::string& out, std::uint64_t seq, std::span<const std::string> ids);
void append_deleted_record(std::string& out, std::uint64_t seq, std::uint64_t deleting_seq);

// "path contains invalid UTF-8 characters".
Error path_utf8_error();

// ---- checks ----------------------------------------------------------------

void validate_entry(const Entry& entry);
void validate_ledger(std::uint32_t version, std::span<const Entry> entries);
// Sum of max(bytes, reserved); "storage quota accounting overflow" beyond 64 bits.
std::uint64_t total_allocated(std::span<const Entry> entries);
// A removable entry is a retention candidate: a finished, unchanged output.
bool is_removable(const Entry& entry);

// ---- values of time and identity fields ------------------------------------

std::uint64_t now_secs();
// Device of the file system holding the path (through links), or nothing.
std::optional<std::uint64_t> device_of(const std::filesystem::path& path);
std::string lease_name(std::string_view id);

}  // namespace rudivedava::storage
