#pragma once
// The storage manager: the ledger of one storage state directory held under
// the exclusive advisory lock of storage.lock, shared by all processes of the
// user. Pattern of every caller:
//
//   storage::Locked held = storage::open_ledger(ledgers, dir);   // lock, load, replay, refresh
//   ... read held.entries(); change through push / entry_mut / remove ...
//   storage::append_journal(held);                      // durable
//   // release: held goes out of scope (unlocks, `ledgers` keeps a copy)
//
// Changes exist only in memory until append_journal or commit_ledger writes
// them; a manager released with unjournaled changes loses them. Damaged
// bookkeeping is never repaired, except that a torn last journal line (an
// interrupted append) is cut off.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "statefile/statefile.hpp"
#include "storage/ledger.hpp"
#include "storage/state.hpp"

namespace rudivedava::storage {

inline constexpr std::chrono::milliseconds kLockPatience{5000};
inline constexpr std::uint64_t kFoldThreshold = 1ull << 20;

// Device, inode, birth and modification time and size of storage.json.
struct LedgerStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::optional<std::uint64_t> created_ns;
  std::optional<std::uint64_t> modified_ns;
  std::uint64_t size = 0;
  bool operator==(const LedgerStamp&) const = default;
};

// The usage summary this process wrote last and the file that holds it.
struct WrittenSummary {
  std::string text;
  LedgerStamp file;
};

class Locked;

// The ledgers read last, by storage state directory: an open that finds
// storage.json unchanged on disk starts from the kept copy instead of
// reading and replaying the files again. The process's owner holds one; a
// test makes a new one to act as a fresh process.
class Ledgers {
 public:
  Ledgers() = default;
  Ledgers(const Ledgers&) = delete;
  Ledgers& operator=(const Ledgers&) = delete;

  // Drops every kept copy.
  void forget();

 private:
  friend class Locked;
  friend Locked open_ledger(Ledgers& ledgers, const std::filesystem::path& state_dir);

  struct Kept {
    std::filesystem::path dir;
    std::optional<LedgerStamp> stamp;
    std::optional<std::string> journal_id;
    std::uint64_t end_offset = 0;
    Ledger ledger;
    std::optional<std::chrono::steady_clock::time_point> last_full_check;
    std::optional<WrittenSummary> summary;
  };
  std::optional<Kept> take(const std::filesystem::path& dir);
  void keep(Kept kept);

  std::mutex mutex_;
  std::vector<Kept> kept_;
};

class Locked {
 public:
  Locked(Locked&& other) noexcept;
  Locked& operator=(Locked&&) = delete;
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  // Release: caches the ledger when consistent and fully journaled, unlocks.
  ~Locked();

  const std::filesystem::path& dir() const { return dir_; }
  // Where the ledger goes back to when released.
  Ledgers& ledgers() const { return ledgers_; }
  std::uint32_t version() const { return ledger_.version; }
  std::uint64_t sequence() const { return ledger_.sequence; }
  std::span<const Entry> entries() const { return ledger_.entries; }
  const std::vector<std::uint64_t>& stalled() const { return ledger_.stalled; }
  const Ledger& ledger() const { return ledger_; }

  std::optional<std::size_t> find_id(std::string_view id) const;

  void push(Entry entry);
  Entry& entry_mut(std::size_t index);
  void remove(std::size_t index);
  // Adds (stalled) or removes (not stalled) a device; commits at once when
  // the list changed, ignoring a failure of that commit.
  void set_stalled(std::optional<std::uint64_t> device, bool stalled);

  // Brings the held ledger in line with the disk: leases of writers and
  // namespace users, vanished files, and at most once a minute (or now) a
  // full check of every tracked output. Journals its changes.
  enum class FullCheck : std::uint8_t { when_due, now };
  void refresh(FullCheck full_check);
  bool full_check_done() const { return full_check_done_; }

  // Deletion passes. A pass names its victims in order (plan_deletions) and
  // calls before_delete right before each unlink: the first call journals a
  // "deleting" record naming the victims still ahead, with one flush; the
  // pass's closing append_journal records its end. A process killed in
  // between leaves the record open, and the next open drops every entry it
  // names whose file is gone, so the ledger never confirms a deleted file.
  void plan_deletions(std::vector<std::string> ids) { planned_ = std::move(ids); }
  void before_delete(std::string_view id);
  bool consistent() const { return consistent_; }
  const std::vector<std::string>& touched() const { return touched_; }

 private:
  Locked(Ledgers& ledgers, std::filesystem::path dir, statefile::Lock lock);

  friend Locked open_ledger(Ledgers& ledgers, const std::filesystem::path& state_dir);
  friend void append_journal(Locked& held);
  friend void commit_ledger(Locked& held);
  friend void replay_journal(Locked& held, int fd, std::uint64_t offset);
  friend void write_usage_summary(Locked& held) noexcept;
  friend struct ManagerAccess;

  void close_journal() noexcept;
  // Writes the records of the touched entries and, with `deleting`, a
  // "deleting" record naming those ids, or else the end of an open deletion
  // pass; one flush. Never folds.
  void write_records(const std::vector<std::string>* deleting);
  // Drops the entries named by a deletion pass a killed process left open
  // whose files are gone (part of refresh).
  void settle_interrupted_deletions();
  // Removes lease files no entry names and storage temporaries that no live
  // process holds (end of an open that read the files or made a full check).
  void sweep_leftovers() noexcept;

  Ledgers& ledgers_;
  std::filesystem::path dir_;
  statefile::Lock lock_;
  Ledger ledger_;
  std::optional<LedgerStamp> stamp_;
  int journal_fd_ = -1;
  std::optional<std::string> journal_id_;
  std::uint64_t end_offset_ = 0;
  // Bytes past end_offset may remain from an append that failed half-way.
  bool dirty_tail_ = false;
  std::vector<std::string> touched_;
  // Victims of the running deletion pass, in the order they are verified.
  std::vector<std::string> planned_;
  // Sequence of the "deleting" record whose end is not journaled yet, and
  // the ids it (and later ones of the same pass) named.
  std::optional<std::uint64_t> deletion_open_;
  std::vector<std::string> deletion_named_;
  // The open deletion came from the journal: a killed process left it.
  bool deletion_interrupted_ = false;
  // Lease files the last refresh found held by a live process.
  std::vector<std::string> live_leases_;
  std::optional<std::chrono::steady_clock::time_point> last_full_check_;
  std::optional<WrittenSummary> summary_;
  bool full_check_done_ = false;
  bool consistent_ = false;
};

// Takes the lock (every 10 ms for at most 5 s, then Busy), loads the ledger
// (from the copy `ledgers` kept when nothing changed on disk), replays the
// journal, and refreshes without forcing.
Locked open_ledger(Ledgers& ledgers, const std::filesystem::path& state_dir);
// Journals every touched entry with one appended buffer and one flush.
void append_journal(Locked& held);
// Writes storage.json and starts a new journal.
void commit_ledger(Locked& held);
// Applies the journal records from an offset (used by open_ledger).
void replay_journal(Locked& held, int fd, std::uint64_t offset);

std::optional<LedgerStamp> ledger_stamp(const std::filesystem::path& state_dir);
// storage.journal open for reading and writing, or none when it does not exist.
std::optional<int> open_journal(const std::filesystem::path& state_dir);
struct HeaderRead {
  std::string journal;
  std::uint32_t version = 0;
  std::uint64_t first_record = 0;
};
HeaderRead read_journal_header(int fd);
// Writes storage-summary.json; failures are dropped. The same figures as
// this process wrote last are not written again while the file it wrote
// stands unchanged.
void write_usage_summary(Locked& held) noexcept;

// "storage manager is busy; retry after other capture processes finish bookkeeping".
inline constexpr ErrorCode busy_code{"storage.busy"};
Error busy_error();
bool is_busy(const Error& error);

// Canonical base directories already confirmed by check_tracked.
using DirCache = std::set<std::string>;

struct Tracked {
  std::optional<FileStatus> status;  // none: the file is gone
};
// Checks an entry's file against its recorded directory. Fails with "storage
// ledger path escaped its recorded directory", "inspect retained capture {}",
// "capture directory identity changed: {}; retention stopped" or "tracked
// capture became a non-file: {}; retention stopped".
Tracked check_tracked(const Entry& entry, DirCache& cache);

namespace namespace_ {
// Whether the path is canonical, a real directory and of that identity.
// Never fails.
bool identity_matches(const std::filesystem::path& path, const Identity& identity);
}  // namespace namespace_

}  // namespace rudivedava::storage
