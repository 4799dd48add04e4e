/*
 * Tests how the ledger is kept on disk across opens, appends and interrupted writes. An open takes
 * the lock file, reads storage.json and replays the journal records whose sequence is newer. An
 * append adds records to the journal, or folds them into a new storage.json with an empty journal.
 * A process also caches what it has read, so tests call forget_cached_ledgers() to make the next
 * open read the files as a new process would. Several tests write the files by hand to plant the
 * state a crash would leave.
 */
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "storage/ledger.hpp"
#include "storage/manager.hpp"
#include "storage_fixture.hpp"

using namespace rudivedava;
using namespace rudivedava::storage;
using rdv_test::error_of;
using rdv_test::read_file;
using rdv_test::write_file;

namespace {

// A last line without a newline still counts, and a final newline adds no empty line, so a journal
// that holds only its header gives one line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    out.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// An entry that needs no file: it has no lease, so opens do not look at it.
Entry paper_entry(std::size_t n, std::size_t path_len = 12) {
  Entry e;
  // The number is written as 32 hex digits to form a valid id, and adding 1 keeps entry 0 from
  // having an id of all zeros.
  e.id = fmt::format("{:032x}", n + 1);
  e.base = "/paper";
  // path_len is the width to which the number is zero-padded, so a test can choose how long each
  // record becomes.
  e.path = fmt::format("/paper/{:0{}}.png", n, path_len);
  e.identity = Identity{1, n + 10, std::nullopt};
  e.created = 1;
  e.bytes = 5;
  e.sha256 = std::string(64, 'b');
  e.modified_ns = 1;
  return e;
}

// Builds the text of a storage.json with a chosen version and sequence, for states that a normal
// open would not write.
std::string ledger_text(std::uint32_t version, std::uint64_t sequence, const std::vector<Entry>& entries) {
  Ledger l;
  l.version = version;
  l.sequence = sequence;
  l.entries = entries;
  return serialize_ledger(l);
}

}  // namespace

// Adds shortcuts for reading the bookkeeping files directly, so a test can compare what was
// written with what an open reports.
class Manager : public rdv_test::StorageTest {
 protected:
  std::filesystem::path file(const char* name) const { return state_ / name; }
  std::string journal() const { return read_file(file(kJournalFile)); }
};

TEST_F(Manager, FreshDirectoryHoldsOnlyTheLockUntilTheFirstAppend) {
  {
    auto held = open();
    EXPECT_EQ(held.version(), 3u);
    EXPECT_EQ(held.sequence(), 0u);
    EXPECT_TRUE(held.entries().empty());
  }
  EXPECT_EQ(rdv_test::mode_of(state_), 0700u);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(state_)) names.push_back(e.path().filename());
  // Opening an empty directory and reading from it writes no ledger or journal.
  EXPECT_EQ(names, std::vector<std::string>{"storage.lock"});

  record({paper_entry(1)});
  // The first append commits: the ledger holds the entry, the journal only its header.
  Ledger l = parse_ledger(read_file(file(kLedgerFile)));
  EXPECT_EQ(l.entries.size(), 1u);
  // The entry went straight into storage.json and not through the journal, so no sequence number
  // was used.
  EXPECT_EQ(l.sequence, 0u);
  EXPECT_EQ(lines_of(journal()).size(), 1u);
  EXPECT_EQ(read_file(file(kSummaryFile)), R"({"version":1,"usage":{"allocated_bytes":5,"files":1}})");
  for (const char* name : {kLedgerFile, kJournalFile, kSummaryFile}) EXPECT_EQ(rdv_test::mode_of(file(name)), 0600u);
}

TEST_F(Manager, AppendWritesOneRecordPerTouchedIdAndRemovals) {
  // This first append creates storage.json, so the next one writes to the journal.
  record({paper_entry(1), paper_entry(2)});
  {
    auto held = open();
    // The entry passes through 7, 8 and 9 bytes, but only its final state is journaled.
    for (int i = 0; i < 3; ++i) held.entry_mut(0).bytes = 7 + i;
    held.remove(1);
    append_journal(held);
    // One put and one removal use sequences 1 and 2.
    EXPECT_EQ(held.sequence(), 2u);
  }
  auto lines = lines_of(journal());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(parse_journal_record(lines[1]).put->bytes, 9u);
  EXPECT_EQ(parse_journal_record(lines[1]).seq, 1u);
  EXPECT_EQ(lines[2], fmt::format(R"({{"seq":2,"remove":"{}"}})", paper_entry(2).id));
  // Without the cache, the open has to rebuild the same state from storage.json and the journal.
  forget_cached_ledgers();
  auto held = open();
  ASSERT_EQ(held.entries().size(), 1u);
  EXPECT_EQ(held.entries()[0].bytes, 9u);
}

TEST_F(Manager, ATornLastLineIsCutAndTheOpenSucceeds) {
  record({paper_entry(1)});
  {
    auto held = open();
    held.entry_mut(0).bytes = 8;
    append_journal(held);
  }
  std::string good = journal();
  // The added record stops in the middle and has no newline, as after a crash during an append.
  write_file(file(kJournalFile), good + R"({"seq":2,"put":{"id":")");
  forget_cached_ledgers();
  {
    auto held = open();
    EXPECT_EQ(held.entries()[0].bytes, 8u);
    // The torn record would have been number 2. It does not count, so the next append can use that
    // number.
    EXPECT_EQ(held.sequence(), 1u);
  }
  EXPECT_EQ(journal(), good);
}

TEST_F(Manager, DamagedBookkeepingStopsEveryOpenWithItsRepair) {
  record({paper_entry(1)});
  std::string header = lines_of(journal())[0] + "\n";
  Entry e = paper_entry(1);
  std::string put4, put6;
  // The two records have sequences 1 and 3, and the missing 2 is the gap the first case reports.
  append_put_record(put4, 1, e);
  append_put_record(put6, 3, e);
  const std::string ledger = read_file(file(kLedgerFile));
  struct Case {
    std::string ledger, journal, error;
  };
  // Each bad line here ends with a newline. It was written in full, so it is damage and not a torn
  // tail, and cutting it off would lose ownership records silently.
  const Case cases[] = {
      {ledger, header + put4 + put6,
       "storage journal is missing records; preserve storage.json and storage.journal and inspect them before "
       "resetting ownership"},
      {ledger, header + "{\"seq\":1,\"put\":{}}\n",
       "invalid storage journal record; preserve storage.json and storage.journal and inspect them before resetting "
       "ownership: missing field `id` at line 1 column 17"},
      // The bare sentence: neither put nor remove, or remove with deleting.
      {ledger, header + "{\"seq\":1}\n", "invalid storage journal record"},
      {ledger, header + fmt::format("{{\"seq\":1,\"remove\":\"{}\",\"deleting\":[]}}\n", e.id),
       "invalid storage journal record"},
      {ledger, header + "{\"seq\":1,\"deleting\":[\"not-an-id\"]}\n",
       "invalid storage journal record; preserve storage.json and storage.journal and inspect them before resetting "
       "ownership: invalid storage ledger reservation id"},
      {ledger, "not a header\n",
       "invalid storage journal header; preserve storage.json and storage.journal and inspect them before resetting "
       "ownership"},
      {ledger, "{\"version\":1,\"journal\":\"x\"}\n", "unsupported storage journal version"},
      {"{\"version\":4,\"entries\":[]}", header, "unsupported or oversized storage ledger"},
      {"{\"version\":3,\"entries\":[{}]}", header,
       "invalid storage ledger " + file(kLedgerFile).string() +
           "; preserve it and inspect before resetting ownership: missing field `id`"},
  };
  for (const auto& c : cases) {
    write_file(file(kLedgerFile), c.ledger);
    write_file(file(kJournalFile), c.journal);
    // A cached ledger could hide the planted files, so it is dropped before each case.
    forget_cached_ledgers();
    EXPECT_EQ(error_of([&] { open(); }), c.error);
    // Nothing is repaired: the files are exactly as they were.
    EXPECT_EQ(journal(), c.journal);
  }
}

TEST_F(Manager, RecordsAlreadyInTheLedgerAreSkipped) {
  // A crash after storage.json (sequence 12) was replaced but before the new
  // journal: the old journal still holds records 10 to 12.
  Entry a = paper_entry(1), b = paper_entry(2);
  ::mkdir(state_.c_str(), 0700);
  write_file(file(kLedgerFile), ledger_text(3, 12, {a}));
  std::string old = serialize_journal_header({3, std::string(32, 'c')});
  // Entry b appears only in the old journal. If any of these records were replayed, b would show
  // up next to a.
  for (std::uint64_t seq = 10; seq <= 12; ++seq) append_put_record(old, seq, b);
  write_file(file(kJournalFile), old);
  auto held = open();
  ASSERT_EQ(held.entries().size(), 1u);
  EXPECT_EQ(held.entries()[0].id, a.id);
  // The count stays at the ledger's 12, so new records continue after it.
  EXPECT_EQ(held.sequence(), 12u);
}

TEST_F(Manager, OlderVersionsAreRewrittenAsVersion3) {
  ::mkdir(state_.c_str(), 0700);
  write_file(file(kLedgerFile), ledger_text(2, 0, {paper_entry(1)}));
  std::string old = serialize_journal_header({2, std::string(32, 'c')});
  append_put_record(old, 1, paper_entry(2));
  write_file(file(kJournalFile), old);
  { EXPECT_EQ(open().entries().size(), 2u); }
  // Opening alone did the upgrade. The ledger now also holds the entry that was only in the old
  // journal, and the new journal has a new name.
  Ledger l = parse_ledger(read_file(file(kLedgerFile)));
  EXPECT_EQ(l.version, 3u);
  EXPECT_EQ(l.entries.size(), 2u);
  JournalHeader h = parse_journal_header(lines_of(journal())[0]);
  EXPECT_EQ(h.version, 3u);
  EXPECT_NE(h.journal, std::string(32, 'c'));
}

TEST_F(Manager, TheJournalFoldsAtTheLedgerSizeOrOneMebibyte) {
  // Returns the ledger's size. Large sets get 200 digit paths, which brings 11000 entries above 3
  // MiB.
  auto fill_ledger = [&](std::size_t count) {
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < count; ++i) entries.push_back(paper_entry(i, count > 1000 ? 200 : 8));
    forget_cached_ledgers();
    record(std::move(entries));  // first append: commits
    return std::filesystem::file_size(file(kLedgerFile));
  };
  // Journals a change to every second entry and returns the journal's size. A result under 100
  // bytes means that only the header is left, so the append has folded.
  auto touch_half = [&] {
    auto held = open();
    for (std::size_t i = 0; i < held.entries().size(); i += 2) held.entry_mut(i).bytes += 1;
    append_journal(held);
    return std::filesystem::file_size(file(kJournalFile));
  };
  // A ~3 MiB ledger: records for half its entries stay below its size...
  std::uint64_t big = fill_ledger(11000);
  ASSERT_GT(big, 3u << 20);
  std::uint64_t after_one = touch_half();
  ASSERT_LT(after_one, big);
  EXPECT_GT(after_one, 1u << 20);  // past 1 MiB, but the ledger is larger: no fold
  // ...the second crosses the ledger's size and folds the journal to its header.
  EXPECT_LT(touch_half(), 100u);
  // Entry 0 was touched twice, 5 + 1 + 1 = 7, and storage.json shows it because the fold wrote the
  // merged state there.
  EXPECT_EQ(parse_ledger(read_file(file(kLedgerFile))).entries[0].bytes, 7u);

  // A small ledger folds at 1 MiB.
  std::filesystem::remove_all(state_);
  std::uint64_t small = fill_ledger(600);
  ASSERT_LT(small, 200u << 10);
  std::uint64_t size = 0;
  int rounds = 0;
  // The journal has to stay under 1 MiB until the fold. The cap of 20 rounds ends the loop if the
  // fold does not come.
  while ((size = touch_half()) > 100 && rounds < 20) {
    EXPECT_LT(size, 1u << 20);
    ++rounds;
  }
  // A round journals half the entries, so folding at the ledger's own size would end the loop
  // after about two rounds. At least four shows that the 1 MiB minimum applies.
  EXPECT_GE(rounds, 4);
  EXPECT_LT(size, 100u);
}

TEST_F(Manager, LoosenedOrFilledLockFilesStopEveryOpen) {
  { open(); }
  ::chmod(file(kLockFile).c_str(), 0644);
  EXPECT_EQ(error_of([&] { open(); }), "storage bookkeeping file must be private: " + file(kLockFile).string());
  // The mode is private again, so this refusal is about the content: the lock file has to stay
  // empty.
  write_file(file(kLockFile), "x", 0600);
  EXPECT_EQ(error_of([&] { open(); }), "invalid storage bookkeeping file " + file(kLockFile).string());
}

TEST_F(Manager, ALaterOpenInTheProcessReadsOnlyNewJournalRecords) {
  record({paper_entry(1)});
  { open(); }  // caches the ledger
  // Spoil storage.json without changing its stamp (same size, inode and time).
  auto path = file(kLedgerFile);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  write_file(path, std::string(static_cast<std::size_t>(st.st_size), ' '));
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Writing changed the modification time, so the old one is put back to make the stamp match the
  // cached ledger.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // The file is now all spaces, so the entry can only come from the cache.
  EXPECT_EQ(open().entries().size(), 1u);
  forget_cached_ledgers();
  EXPECT_EQ(error_of([&] { open(); }).substr(0, 22), "invalid storage ledger");
}

TEST_F(Manager, StalledDevicesAreCommittedAtOnce) {
  {
    auto held = open();
    // An unknown device is ignored, and marking 42 twice adds it once.
    held.set_stalled(std::nullopt, true);
    held.set_stalled(42, true);
    held.set_stalled(42, true);
  }
  // No append_journal was called, so set_stalled wrote storage.json itself.
  EXPECT_EQ(parse_ledger(read_file(file(kLedgerFile))).stalled, std::vector<std::uint64_t>{42});
  { open().set_stalled(42, false); }
  EXPECT_EQ(read_file(file(kLedgerFile)).find("stalled"), std::string::npos);
}

TEST_F(Manager, AFailedAppendLeavesNoStaleLinesForTheNextOne) {
  record({paper_entry(1, 300), paper_entry(2, 300), paper_entry(3, 300)});
  std::uint64_t start = std::filesystem::file_size(file(kJournalFile));
  {
    auto held = open();
    for (std::size_t i = 0; i < 3; ++i) held.entry_mut(i).bytes = 99;
    // The disk fills up after two and a half of the three records.
    std::string probe;
    // The sample record is built only for its length, which sets the limit below.
    append_put_record(probe, 1, held.entries()[0]);
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. When it
    // is ignored, the write fails with an error that append_journal can report.
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so the process can raise it again afterwards.
    small.rlim_cur = start + probe.size() * 5 / 2;
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string err = error_of([&] { append_journal(held); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(err.substr(0, 30), "commit storage ledger; check p");
    // The next append is much shorter than what the failed one left behind.
    held.remove(2);
    // Removing from the end keeps the lower indices valid.
    held.remove(1);
    held.remove(0);
    append_journal(held);
  }
  forget_cached_ledgers();
  auto held = open();
  EXPECT_TRUE(held.entries().empty());
  // The three removals took numbers 1 to 3, so the failed append used none. Long put lines left
  // behind the short removals would have broken the replay or brought entries back.
  EXPECT_EQ(held.sequence(), 3u);
}

TEST_F(Manager, ADeletionLeftOpenDropsTheNamedEntriesWhoseFilesAreGone) {
  // A pass named gone.png and kept.png, deleted gone.png and was killed.
  // lost.png vanished too, but no pass named it: only a full check drops it.
  Entry gone = finished("gone.png", "g", 1), kept = finished("kept.png", "k", 2), lost = finished("lost.png", "l", 3);
  record({gone, kept, lost});
  {
    auto held = open();
    // Planning writes nothing yet. The first before_delete journals both ids in one record, before
    // any file is deleted.
    held.plan_deletions({gone.id, kept.id});
    held.before_delete(gone.id);
    held.before_delete(kept.id);  // already named: nothing more is written
  }
  std::filesystem::remove(gone.path);
  std::filesystem::remove(lost.path);
  auto lines = lines_of(journal());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], fmt::format(R"({{"seq":1,"deleting":["{}","{}"]}})", gone.id, kept.id));

  // Dropping the cache stands in for the process that was killed.
  forget_cached_ledgers();
  auto ids = [](const Locked& held) {
    std::vector<std::string> out;
    for (const auto& e : held.entries()) out.push_back(e.id);
    return out;
  };
  {
    auto held = open();
    EXPECT_EQ(ids(held), (std::vector<std::string>{kept.id, lost.id}));
    // Being named in a pass that did not finish leaves the entry unchanged, so a later pass may
    // still remove it.
    EXPECT_TRUE(is_removable(held.entries()[0]));
  }
  // The settlement and the end of the pass are journaled once.
  lines = lines_of(journal());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], fmt::format(R"({{"seq":2,"remove":"{}"}})", gone.id));
  // The number 1 is the sequence of the deleting record that this line closes.
  EXPECT_EQ(lines[3], R"({"seq":3,"deleted":1})");
  forget_cached_ledgers();
  EXPECT_EQ(ids(open()), (std::vector<std::string>{kept.id, lost.id}));
  // The pass is closed, so another open finds nothing to settle and adds no lines.
  EXPECT_EQ(lines_of(journal()).size(), 4u);
}
