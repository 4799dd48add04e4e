#include "storage/manager.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "storage_identity/paths.hpp"
#include "storage/status.hpp"
#include "sys/fd.hpp"

namespace rudivedava::storage {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBusyText =
    "storage manager is busy; retry after other capture processes finish bookkeeping";
constexpr std::string_view kCommitContext =
    "commit storage ledger; check private session directory permissions and free disk space";
constexpr std::string_view kHeaderError =
    "invalid storage journal header; preserve storage.json and storage.journal and inspect them before "
    "resetting ownership";
constexpr std::string_view kRecordError =
    "invalid storage journal record; preserve storage.json and storage.journal and inspect them before "
    "resetting ownership";
constexpr std::string_view kMissingRecords =
    "storage journal is missing records; preserve storage.json and storage.journal and inspect them before "
    "resetting ownership";
constexpr std::string_view kOversized = "unsupported or oversized storage ledger";
constexpr std::uint64_t kHeaderWindow = 4096;

LedgerStamp stamp_of(const FileStatus& st) {
  return LedgerStamp{st.device, st.inode, st.created_ns, st.modified_ns, st.size};
}

std::string read_range(int fd, std::uint64_t offset, std::uint64_t length) {
  std::string out(static_cast<std::size_t>(length), '\0');
  out.resize(sys::pread_full(fd, out.data(), out.size(), static_cast<off_t>(offset)));
  return out;
}

std::uint64_t fd_size(int fd) {
  auto st = statefile::status(fd);
  if (!st) throw st.error();
  return st->size;
}

void truncate_and_sync(int fd, std::uint64_t length) {
  if (sys::restart_interrupted([&] { return ::ftruncate(fd, static_cast<off_t>(length)); }) != 0) {
    throw Error::os(errno);
  }
  sys::full_sync(fd);
}

// Entry lookups search from the end: the entries a caller just reserved or
// finished are the newest ones.
std::optional<std::size_t> find_from_back(const std::vector<Entry>& entries, std::string_view id) {
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (entries[i].id == id) return i;
  }
  return std::nullopt;
}

}  // namespace

// ---- Locked -------------------------------------------------------------

Locked::Locked(Ledgers& ledgers, fs::path dir, statefile::Lock lock)
    : ledgers_(ledgers), dir_(std::move(dir)), lock_(std::move(lock)) {}

Locked::Locked(Locked&& o) noexcept
    : ledgers_(o.ledgers_),
      dir_(std::move(o.dir_)),
      lock_(std::move(o.lock_)),
      ledger_(std::move(o.ledger_)),
      stamp_(std::move(o.stamp_)),
      journal_fd_(std::exchange(o.journal_fd_, -1)),
      journal_id_(std::move(o.journal_id_)),
      end_offset_(o.end_offset_),
      dirty_tail_(o.dirty_tail_),
      touched_(std::move(o.touched_)),
      planned_(std::move(o.planned_)),
      deletion_open_(o.deletion_open_),
      deletion_named_(std::move(o.deletion_named_)),
      deletion_interrupted_(o.deletion_interrupted_),
      live_leases_(std::move(o.live_leases_)),
      last_full_check_(o.last_full_check_),
      summary_(std::move(o.summary_)),
      full_check_done_(o.full_check_done_),
      consistent_(std::exchange(o.consistent_, false)) {}

void Locked::close_journal() noexcept {
  if (journal_fd_ >= 0) ::close(journal_fd_);
  journal_fd_ = -1;
}

Locked::~Locked() {
  // A deletion whose end is not journaled is settled again by the next
  // reader of the files, so this copy is not kept either.
  if (consistent_ && touched_.empty() && !deletion_open_ && !deletion_interrupted_ && lock_.locked()) {
    try {
      ledgers_.keep(Ledgers::Kept{dir_, stamp_, journal_id_, end_offset_, std::move(ledger_), last_full_check_,
                                  std::move(summary_)});
    } catch (...) {
      // Caching only saves a later read; losing it is harmless.
    }
  }
  close_journal();
  // The lock is released by lock_'s destructor.
}

std::optional<std::size_t> Locked::find_id(std::string_view id) const {
  return find_from_back(ledger_.entries, id);
}

void Locked::push(Entry entry) {
  touched_.push_back(entry.id);
  ledger_.entries.push_back(std::move(entry));
}

Entry& Locked::entry_mut(std::size_t index) {
  Entry& e = ledger_.entries.at(index);
  touched_.push_back(e.id);
  return e;
}

void Locked::remove(std::size_t index) {
  touched_.push_back(ledger_.entries.at(index).id);
  ledger_.entries.erase(ledger_.entries.begin() + static_cast<std::ptrdiff_t>(index));
}

void Locked::set_stalled(std::optional<std::uint64_t> device, bool stalled) {
  if (!device) return;
  auto& list = ledger_.stalled;
  bool changed = false;
  if (stalled) {
    if (std::find(list.begin(), list.end(), *device) == list.end()) {
      list.push_back(*device);
      changed = true;
    }
  } else {
    auto end = std::remove(list.begin(), list.end(), *device);
    changed = end != list.end();
    list.erase(end, list.end());
  }
  if (!changed) return;
  try {
    commit_ledger(*this);
  } catch (const Error&) {
    // The list is advisory; it is written again with the next commit.
  }
}

// ---- files ------------------------------------------------------------------

std::optional<LedgerStamp> ledger_stamp(const fs::path& state_dir) {
  try {
    return stamp_of(check_bookkeeping_file(state_dir / kLedgerFile, kLedgerCap));
  } catch (const Error& e) {
    if (e.os_error() == ENOENT) return std::nullopt;
    throw;
  }
}

std::optional<int> open_journal(const fs::path& state_dir) {
  fs::path path = state_dir / kJournalFile;
  FileStatus first;
  try {
    first = check_bookkeeping_file(path, kJournalCap);
  } catch (const Error& e) {
    if (e.os_error() == ENOENT) return std::nullopt;
    throw;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw Error::os(errno);
  }
  auto held = statefile::status(fd);
  if (!held || held->inode != first.inode || held->device != first.device || !held->is_regular()) {
    ::close(fd);
    throw Error(fmt::format(fmt::runtime(bookkeeping_messages().invalid), path.string()));
  }
  return fd;
}

HeaderRead read_journal_header(int fd) {
  std::string window = read_range(fd, 0, kHeaderWindow);
  std::size_t nl = window.find('\n');
  if (nl == std::string::npos || nl == 0) throw Error(std::string(kHeaderError));
  JournalHeader header;
  try {
    header = parse_journal_header(std::string_view(window).substr(0, nl));
  } catch (const Error&) {
    throw Error(std::string(kHeaderError));
  }
  if (header.version != 2 && header.version != 3) throw Error("unsupported storage journal version");
  return HeaderRead{header.journal, header.version, nl + 1};
}

// ---- replay -----------------------------------------------------------------

void replay_journal(Locked& held, int fd, std::uint64_t offset) {
  std::uint64_t size = fd_size(fd);
  if (size > kJournalCap) {
    throw Error(fmt::format(fmt::runtime(bookkeeping_messages().invalid), (held.dir_ / kJournalFile).string()));
  }
  std::string tail = size > offset ? read_range(fd, offset, size - offset) : std::string();
  if (tail.empty()) {
    held.end_offset_ = offset;
    return;
  }
  std::size_t last_nl = tail.rfind('\n');
  if (last_nl == std::string::npos) {
    // The remains of an interrupted append: the only repair made on our own.
    truncate_and_sync(fd, offset);
    held.end_offset_ = offset;
    return;
  }

  auto& entries = held.ledger_.entries;
  std::vector<bool> dead(entries.size(), false);
  std::size_t live = entries.size();
  std::unordered_map<std::string, std::size_t> index;
  bool indexed = false;
  auto find = [&](const std::string& id) -> std::optional<std::size_t> {
    if (!indexed) {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!dead[i]) index.emplace(entries[i].id, i);
      }
      indexed = true;
    }
    auto it = index.find(id);
    if (it == index.end()) return std::nullopt;
    return it->second;
  };

  std::size_t applied = 0;
  std::size_t pos = 0;
  const std::size_t complete = last_nl + 1;
  while (pos < complete) {
    std::size_t nl = tail.find('\n', pos);
    std::string_view line(tail.data() + pos, nl - pos);
    pos = nl + 1;
    JournalRecord rec;
    try {
      rec = parse_journal_record(line);
    } catch (const Error& e) {
      throw e.context(std::string(kRecordError));
    }
    if (rec.seq <= held.ledger_.sequence) continue;
    if (rec.seq != held.ledger_.sequence + 1) throw Error(std::string(kMissingRecords));
    int kinds = rec.put.has_value() + rec.remove.has_value() + rec.deleting.has_value() + rec.deleted.has_value();
    if (kinds != 1) throw Error("invalid storage journal record");
    if (rec.deleting) {
      // Under our lock no pass is running: an open one was killed.
      if (!held.deletion_open_) held.deletion_open_ = rec.seq;
      held.deletion_interrupted_ = true;
      for (auto& id : *rec.deleting) held.deletion_named_.push_back(std::move(id));
    } else if (rec.deleted) {
      // An end that closes another pass than the open one leaves it open:
      // settling it again only reads a few file states.
      if (held.deletion_open_ == *rec.deleted) {
        held.deletion_open_.reset();
        held.deletion_named_.clear();
        held.deletion_interrupted_ = false;
      }
    } else if (rec.remove) {
      if (auto i = find(*rec.remove)) {
        dead[*i] = true;
        index.erase(*rec.remove);
        --live;
      }
    } else {
      validate_entry(*rec.put);
      if (auto i = find(rec.put->id)) {
        entries[*i] = std::move(*rec.put);
      } else {
        index.emplace(rec.put->id, entries.size());
        entries.push_back(std::move(*rec.put));
        dead.push_back(false);
        ++live;
      }
    }
    if (live > kMaxEntries) throw Error(std::string(kOversized));
    held.ledger_.sequence = rec.seq;
    ++applied;
  }
  if (applied > 0) {
    std::size_t w = 0;
    for (std::size_t r = 0; r < entries.size(); ++r) {
      if (dead[r]) continue;
      if (w != r) entries[w] = std::move(entries[r]);
      ++w;
    }
    entries.resize(w);
    validate_ledger(held.ledger_.version, entries);
  }
  held.end_offset_ = offset + complete;
  if (complete < tail.size()) truncate_and_sync(fd, held.end_offset_);
}

// ---- open ---------------------------------------------------------------------

Locked open_ledger(Ledgers& ledgers, const fs::path& state_dir) {
  fs::path dir = prepare_state_dir(state_dir);
  statefile::Lock lock = statefile::Lock::open(dir / kLockFile, bookkeeping_messages(), "create storage lock");
  bool got = false;
  try {
    got = lock.try_for(kLockPatience);
  } catch (const Error& e) {
    throw e.context("lock storage manager");
  }
  if (!got) throw busy_error();

  Locked held(ledgers, dir, std::move(lock));
  std::optional<LedgerStamp> stamp = ledger_stamp(dir);

  bool loaded = false;
  if (auto record = ledgers.take(dir); record && record->stamp == stamp && record->journal_id) {
    held.ledger_ = std::move(record->ledger);
    held.stamp_ = record->stamp;
    held.journal_id_ = record->journal_id;
    held.end_offset_ = record->end_offset;
    held.last_full_check_ = record->last_full_check;
    held.summary_ = std::move(record->summary);
    try {
      std::optional<int> fd = open_journal(dir);
      if (fd) {
        held.journal_fd_ = *fd;
        HeaderRead header = read_journal_header(*fd);
        if (header.journal == *held.journal_id_ && fd_size(*fd) >= held.end_offset_) {
          replay_journal(held, *fd, held.end_offset_);
          loaded = true;
        }
      }
    } catch (const Error&) {
      // Anything unexpected: forget the copy and read the files.
    }
    if (!loaded) {
      held.close_journal();
      held.ledger_ = Ledger{};
      held.journal_id_.reset();
      held.end_offset_ = 0;
      held.last_full_check_.reset();
      held.deletion_open_.reset();
      held.deletion_named_.clear();
      held.deletion_interrupted_ = false;
    }
  }

  if (!loaded) {
    held.ledger_ = Ledger{};
    fs::path ledger_path = dir / kLedgerFile;
    if (stamp) {
      std::optional<std::string> text = read_bookkeeping_file(ledger_path, kLedgerCap);
      if (!text) throw Error::os(ENOENT);
      try {
        held.ledger_ = parse_ledger(*text);
      } catch (const Error& e) {
        throw e.context(fmt::format("invalid storage ledger {}; preserve it and inspect before resetting ownership",
                                    ledger_path.string()));
      }
    }
    if (held.ledger_.version < 1 || held.ledger_.version > 3 || held.ledger_.entries.size() > kMaxEntries) {
      throw Error(std::string(kOversized));
    }
    validate_ledger(held.ledger_.version, held.ledger_.entries);
    held.stamp_ = stamp;
    held.journal_id_.reset();
    held.end_offset_ = 0;
    std::optional<int> fd = open_journal(dir);
    std::uint32_t journal_version = kLedgerVersion;
    if (fd) {
      held.journal_fd_ = *fd;
      HeaderRead header = read_journal_header(*fd);
      replay_journal(held, *fd, header.first_record);
      held.journal_id_ = header.journal;
      journal_version = header.version;
    }
    if (held.ledger_.version < kLedgerVersion || journal_version < kLedgerVersion) {
      held.ledger_.version = kLedgerVersion;
      commit_ledger(held);
      write_usage_summary(held);
    }
  }

  held.consistent_ = true;
  held.refresh(Locked::FullCheck::when_due);
  // Leftovers of killed processes are looked for when this open read the
  // files, as every new process does, and with the full check, about once a
  // minute; opens from the cached copy skip the directory listing.
  if (!loaded || held.full_check_done_) held.sweep_leftovers();
  return held;
}

// ---- append and commit --------------------------------------------------------

void Locked::write_records(const std::vector<std::string>* deleting) {
  std::string buffer;
  std::unordered_set<std::string_view> seen;
  std::uint64_t seq = ledger_.sequence;
  for (const auto& id : touched_) {
    if (!seen.insert(id).second) continue;
    ++seq;
    if (auto i = find_id(id)) {
      append_put_record(buffer, seq, ledger_.entries[*i]);
    } else {
      append_remove_record(buffer, seq, id);
    }
  }
  std::optional<std::uint64_t> deleting_seq;
  if (deleting) {
    deleting_seq = ++seq;
    append_deleting_record(buffer, seq, *deleting);
  } else if (deletion_open_) {
    append_deleted_record(buffer, ++seq, *deletion_open_);
  }
  try {
    // A failed append may have left part of its records past the end; they
    // are cut so the new records are not followed by a broken line.
    if (dirty_tail_) truncate_and_sync(journal_fd_, end_offset_);
    dirty_tail_ = true;
    sys::pwrite_all(journal_fd_, buffer, static_cast<off_t>(end_offset_));
    sys::full_sync(journal_fd_);
  } catch (const Error& e) {
    throw e.context(std::string(kCommitContext));
  }
  dirty_tail_ = false;
  ledger_.sequence = seq;
  end_offset_ += buffer.size();
  touched_.clear();
  if (deleting) {
    if (!deletion_open_) deletion_open_ = deleting_seq;
    deletion_named_.insert(deletion_named_.end(), deleting->begin(), deleting->end());
  } else if (deletion_open_) {
    // Ended; names a killed pass left are still settled by the refresh.
    deletion_open_.reset();
    if (!deletion_interrupted_) deletion_named_.clear();
  }
}

void Locked::before_delete(std::string_view id) {
  if (deletion_open_ && std::find(deletion_named_.begin(), deletion_named_.end(), id) != deletion_named_.end()) {
    return;
  }
  // One record for the victims still ahead, so the pass flushes once more
  // in all, not once per file.
  std::vector<std::string> ahead;
  auto at = std::find(planned_.begin(), planned_.end(), id);
  if (at != planned_.end()) {
    ahead.assign(at, planned_.end());
  } else {
    ahead.emplace_back(id);
  }
  // The record needs a journal to go into.
  if (journal_fd_ < 0) commit_ledger(*this);
  write_records(&ahead);
  write_usage_summary(*this);
}

void append_journal(Locked& held) {
  if (held.touched_.empty() && !held.deletion_open_) return;
  if (held.journal_fd_ < 0) {
    commit_ledger(held);
    write_usage_summary(held);
    return;
  }
  held.write_records(nullptr);
  std::uint64_t threshold = std::max<std::uint64_t>(kFoldThreshold, held.stamp_ ? held.stamp_->size : 0);
  if (held.end_offset_ >= threshold) {
    try {
      commit_ledger(held);
    } catch (const Error&) {
      // The journal already holds every change.
    }
  }
  write_usage_summary(held);
}

void commit_ledger(Locked& held) {
  // Marked not consistent until the new ledger and journal are both in place.
  bool was_consistent = std::exchange(held.consistent_, false);
  std::string text = serialize_ledger(held.ledger_);
  if (text.size() > kLedgerCap) throw Error("storage ledger exceeds bookkeeping limit; reduce retained file count");
  held.close_journal();
  try {
    write_private(held.dir_, kLedgerFile, text, Durability::synced);
  } catch (const Error& e) {
    throw e.context(std::string(kCommitContext));
  }
  held.touched_.clear();
  held.stamp_ = ledger_stamp(held.dir_);
  held.journal_id_.reset();
  held.end_offset_ = 0;
  std::string id = reservation_nonce();
  std::string header = serialize_journal_header(JournalHeader{held.ledger_.version, id});
  try {
    write_private(held.dir_, kJournalFile, header, Durability::synced);
  } catch (const Error& e) {
    throw e.context(std::string(kCommitContext));
  }
  std::optional<int> fd = open_journal(held.dir_);
  if (!fd) throw Error::os(ENOENT, std::string(kCommitContext));
  held.journal_fd_ = *fd;
  held.journal_id_ = id;
  held.end_offset_ = header.size();
  held.dirty_tail_ = false;
  // The new ledger holds the present state; a later unlink of a pass starts
  // a new "deleting" record in the new journal. Entries a killed pass named
  // are still settled by the refresh.
  held.deletion_open_.reset();
  if (!held.deletion_interrupted_) held.deletion_named_.clear();
  held.consistent_ = was_consistent;
}

void write_usage_summary(Locked& held) noexcept {
  const fs::path path = held.dir_ / kSummaryFile;
  // The file's own stamp, or none when it is gone or not a bookkeeping file.
  auto stamp = [&]() -> std::optional<LedgerStamp> {
    try {
      return stamp_of(check_bookkeeping_file(path, kSummaryCap));
    } catch (...) {
      return std::nullopt;
    }
  };
  try {
    std::string text = usage_file_text(total_allocated(held.entries()), held.entries().size());
    // A save that filled its reservation leaves the figures as they were;
    // replacing the file (a rename) would cost more than the rest of its
    // bookkeeping, so the same text is written again only where the file
    // this process wrote was changed or replaced since.
    if (held.summary_ && held.summary_->text == text && stamp() == held.summary_->file) return;
    held.summary_.reset();
    write_private(held.dir_, kSummaryFile, text, Durability::cached);
    if (auto file = stamp()) held.summary_ = WrittenSummary{std::move(text), *file};
  } catch (...) {
    // A stale summary only makes lock-free readers report "not valid".
  }
}

Error busy_error() { return Error(busy_code, std::string(kBusyText)); }

bool is_busy(const Error& error) { return error.has(busy_code); }

// ---- Ledgers -------------------------------------------------------------

std::optional<Ledgers::Kept> Ledgers::take(const fs::path& dir) {
  std::lock_guard guard(mutex_);
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (paths::same(it->dir.native(), dir.native())) {
      Kept found = std::move(*it);
      kept_.erase(it);
      return found;
    }
  }
  return std::nullopt;
}

void Ledgers::keep(Kept kept) {
  std::lock_guard guard(mutex_);
  kept_.push_back(std::move(kept));
}

void Ledgers::forget() {
  std::lock_guard guard(mutex_);
  kept_.clear();
}

}  // namespace rudivedava::storage
