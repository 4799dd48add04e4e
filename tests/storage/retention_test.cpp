/*
 * Checks how a save makes room under the "delete-oldest" policy: which files go, which are kept,
 * and when the save is refused instead. Tests record finished files with small timestamps, where a
 * lower number means an older file, then save one more under limits that are just too tight. They
 * judge the outcome by the ledger's entries, the files on disk, the error text and, in the last
 * test, the journal, where each deletion pass is bracketed by a "deleting" and a "deleted" record.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "storage/admission.hpp"
#include "storage/ledger.hpp"
#include "storage/retention.hpp"
#include "storage_fixture.hpp"

using namespace rudivedava;
using namespace rudivedava::storage;
using rdv_test::error_of;
using rdv_test::policy_with;

namespace {

// Rewrites a file's content in place and puts its modification time back,
// so only the digest can tell.
void edit_keeping_time(const std::filesystem::path& path, const std::string& content) {
  // The times must be read before the write below, which moves the modification time.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Without O_TRUNC the file keeps its length, so content must be as long as what it replaces;
  // otherwise an old tail would remain or the size would give the edit away.
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_EQ(::pwrite(fd, content.data(), content.size(), 0), static_cast<ssize_t>(content.size()));
  ::close(fd);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

class Retention : public rdv_test::StorageTest {
 protected:
  // Allows 1 GiB but only three files, so with the tiny files used here the count is the limit
  // that bites.
  StoragePolicy three = policy_with(1ull << 30, 3, "delete-oldest");
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    auto held = open();
    for (const auto& e : held.entries()) out.push_back(std::filesystem::path(e.path).filename());
    return out;
  }
};

TEST_F(Retention, DeletesTheOldestAndKeepsLedgerOrderWithinASecond) {
  record({finished("late.png", "a", 30), finished("b.png", "b", 5), finished("c.png", "c", 5)});
  // Three recorded files plus the new one make four against a limit of three, so one must go.
  // b.png and c.png tie at time 5 and b.png comes first in the ledger; late.png precedes both
  // there but is newer, at 30.
  const Saved saved = save_bytes("new", capture("new.png"), three);
  EXPECT_EQ(names(), (std::vector<std::string>{"late.png", "c.png", "new.png"}));
  EXPECT_FALSE(std::filesystem::exists(capture("b.png")));
  // The save names what it deleted, so its caller can tell the person.
  ASSERT_EQ(saved.removed.size(), 1u);
  EXPECT_EQ(saved.removed[0].path, (std::filesystem::canonical(captures_) / "b.png").native());
  EXPECT_EQ(saved.removed[0].bytes, 1u);
  // c.png, at time 5, is now the oldest, ahead of late.png at 30.
  save_bytes("new2", capture("new2.png"), three);
  EXPECT_EQ(names(), (std::vector<std::string>{"late.png", "new.png", "new2.png"}));
}

// edited.png is the oldest and is tried first, but its digest no longer matches, so it stays and
// is marked changed. It still counts towards the limit of three, which is why next.png is deleted
// in its place.
TEST_F(Retention, AFileThatDiffersFromItsRecordIsKeptAndProtected) {
  record({finished("edited.png", "aaaa", 1), finished("next.png", "b", 2), finished("keep.png", "c", 3)});
  edit_keeping_time(capture("edited.png"), "zzzz");
  save_bytes("new", capture("new.png"), three);
  EXPECT_EQ(rdv_test::read_file(capture("edited.png")), "zzzz");
  EXPECT_FALSE(std::filesystem::exists(capture("next.png")));
  auto held = open();
  ASSERT_EQ(held.entries()[0].path, (std::filesystem::canonical(captures_) / "edited.png").native());
  EXPECT_TRUE(held.entries()[0].changed);
}

TEST_F(Retention, AFileDeletedFromOutsideCountsAsRemoved) {
  record({finished("gone.png", "a", 1), finished("b.png", "b", 2), finished("c.png", "c", 3)});
  std::filesystem::remove(capture("gone.png"));
  // Nothing was deleted for this save: the file was gone already.
  EXPECT_TRUE(save_bytes("new", capture("new.png"), three).removed.empty());
  // Dropping the missing file's entry leaves two, and the new save makes three, which fits the
  // limit.
  EXPECT_EQ(names(), (std::vector<std::string>{"b.png", "c.png", "new.png"}));
}

TEST_F(Retention, ProtectedFilesAreNeverVictims) {
  Entry upload = finished("upload.png", "a", 1);
  upload.pending_upload = true;
  record({upload});
  // Reserved under a wider limit of 10 files so that it is admitted. With the pending upload it
  // then fills the limit of two used below, and neither of them may be removed.
  StorageWriter recording =
      reserve(state_, capture("rec.mp4"), policy_with(1ull << 30, 10), 10, nullptr, Sizing::streamed);
  StoragePolicy two = policy_with(1ull << 30, 2, "delete-oldest");
  EXPECT_EQ(error_of([&] { save_bytes("x", capture("x.png"), two); }),
            "Storage full: no unchanged, completed Rudivedava files can be removed safely; active recordings and "
            "externally changed files are protected. Stop recordings, remove files yourself, or increase the "
            "storage limits");
  recording.abort();
  EXPECT_TRUE(std::filesystem::exists(capture("upload.png")));
}

TEST_F(Retention, AHopelessSelectionDeletesNothing) {
  record({finished("a.png", std::string(100, 'a'), 1)});
  StorageWriter big = reserve(state_, capture("rec.mp4"), policy_with(1ull << 30, 10), 1000, nullptr, Sizing::streamed);
  // The reservation's 1000 bytes plus the 2 being saved come to 1002, one over the limit even with
  // a.png gone. Deleting its 100 bytes would be a loss for nothing, so the whole selection is
  // refused up front.
  StoragePolicy small = policy_with(1001, 10, "delete-oldest");
  EXPECT_EQ(error_of([&] { save_bytes("xx", capture("x.png"), small); }),
            "Storage full: removing every unchanged, completed Rudivedava file would still not make room, so none "
            "were removed; active recordings, files awaiting upload and externally changed files are protected. "
            "Stop recordings, remove files yourself, or increase the storage limits");
  EXPECT_TRUE(std::filesystem::exists(capture("a.png")));
  big.abort();
}

TEST_F(Retention, VictimsThatWereOnlyMarkedChangedDoNotCountAsRemoved) {
  // The first pass picks the edited file, which is kept and marked; the
  // second cannot make room with what is left, and nothing was removed.
  record({finished("edited.png", std::string(300, 'a'), 1), finished("small.png", std::string(50, 'b'), 5)});
  edit_keeping_time(capture("edited.png"), std::string(300, 'z'));
  // With 610 reserved, the total is 300 + 50 + 610 + 100 = 1060 against 1000. Removing edited.png
  // alone would do, so the first pass picks just that. Once it turns out to be protected, dropping
  // small.png leaves 1010, still too much.
  StorageWriter recording =
      reserve(state_, capture("rec.mp4"), policy_with(1ull << 30, 10), 610, nullptr, Sizing::streamed);
  EXPECT_EQ(error_of([&] { save_bytes(std::string(100, 'n'), capture("n.png"), policy_with(1000, 10, "delete-oldest")); }),
            "Storage full: removing every unchanged, completed Rudivedava file would still not make room, so none "
            "were removed; active recordings, files awaiting upload and externally changed files are protected. "
            "Stop recordings, remove files yourself, or increase the storage limits");
  EXPECT_TRUE(std::filesystem::exists(capture("edited.png")));
  EXPECT_TRUE(std::filesystem::exists(capture("small.png")));
  recording.abort();
}

TEST_F(Retention, ExpiredFilesGoInBatchesOf32PerAdmission) {
  std::vector<Entry> old;
  for (int i = 0; i < 50; ++i) old.push_back(finished(fmt::format("old{:02}.png", i), "x", 1000 + i));
  record(std::move(old));
  StoragePolicy day = policy_with(1ull << 30, 10000, "delete-oldest");
  // The recorded times, 1000 to 1049, lie far more than a day back, so all 50 files have expired.
  // The size and count limits are set too high to play a part.
  day.max_age_seconds = 86400;
  save_bytes("n", capture("n1.png"), day);
  // The first save removes 32 of the 50 and adds its own file, leaving 19 entries; the second
  // clears the remaining 18 old ones.
  EXPECT_EQ(entry_count(), 50u - 32u + 1u);
  save_bytes("n", capture("n2.png"), day);
  EXPECT_EQ(names(), (std::vector<std::string>{"n1.png", "n2.png"}));
}

TEST_F(Retention, ADirectoryReplacedByALinkStopsRetention) {
  std::filesystem::create_directories(captures_ / "day");
  auto real = std::filesystem::canonical(captures_ / "day");
  Entry e = finished("day/a.png", "a", 1);
  // The entry is tied to the subdirectory, the one that gets swapped, and not to the capture root.
  e.base = real.native();
  e.path = (real / "a.png").native();
  record({e, finished("b.png", "b", 2), finished("c.png", "c", 3)});
  std::filesystem::rename(captures_ / "day", captures_ / "moved");
  // The recorded path still leads to the same a.png, but now through a link, so only the directory
  // check can notice.
  std::filesystem::create_directory_symlink(captures_ / "moved", captures_ / "day");
  EXPECT_EQ(error_of([&] { save_bytes("n", capture("n.png"), three); }),
            "capture directory identity changed: " + real.string() + "; retention stopped");
  EXPECT_TRUE(std::filesystem::exists(captures_ / "moved" / "a.png"));
  // Still three entries: the save was not recorded, and b.png was not taken as a substitute
  // victim.
  EXPECT_EQ(entry_count(), 3u);
}

TEST_F(Retention, ATrackedPathMustStayInItsRecordedDirectory) {
  Entry e = finished("a.png", "a", 1);
  e.base = "/elsewhere";
  DirCache cache;
  EXPECT_EQ(error_of([&] { check_tracked(e, cache); }), "storage ledger path escaped its recorded directory");
  // Starts from a fresh entry, because the false base would fail the check before the file type
  // mattered. The file is then removed so that mkdir can take its name.
  e = finished("a.png", "a", 1);
  std::filesystem::remove(capture("a.png"));
  ::mkdir(capture("a.png").c_str(), 0700);
  EXPECT_EQ(error_of([&] { check_tracked(e, cache); }),
            "tracked capture became a non-file: " + e.path + "; retention stopped");
}

TEST_F(Retention, APassNamesItsVictimsOnceBeforeItsFirstDeletionAndRecordsItsEnd) {
  // The first pass takes edited, b and c: edited is only marked, b and c are
  // deleted under one record written before b goes. Edited still counts, so
  // a second pass takes d.
  Entry edited = finished("edited.png", "aaaa", 1), b = finished("b.png", "b", 2), c = finished("c.png", "c", 3),
        d = finished("d.png", "d", 4);
  // The entries are copied into the list, so their ids remain at hand for comparison with the
  // journal.
  record({edited, b, c, d});
  edit_keeping_time(capture("edited.png"), "zzzz");
  save_bytes("new", capture("new.png"), policy_with(1ull << 30, 2, "delete-oldest"));
  EXPECT_EQ(names(), (std::vector<std::string>{"edited.png", "new.png"}));

  std::vector<JournalRecord> records;
  std::string text = rdv_test::read_file(state_ / kJournalFile);
  // Starts after the first newline, so the journal's first line is not parsed as a record. The
  // loop counts on each record ending in a newline.
  for (std::size_t at = text.find('\n') + 1; at < text.size();) {
    std::size_t nl = text.find('\n', at);
    records.push_back(parse_journal_record(std::string_view(text).substr(at, nl - at)));
    at = nl + 1;
  }
  // Each pass: "deleting", its own records, and "deleted" naming it.
  struct Pass {
    std::vector<std::string> named, removed;
  };
  std::vector<Pass> passes;
  // Holds the sequence number of the "deleting" record whose pass has not ended yet, and is empty
  // between passes.
  std::optional<std::uint64_t> open;
  for (const auto& r : records) {
    if (r.deleting) {
      ASSERT_FALSE(open);
      open = r.seq;
      passes.push_back(Pass{*r.deleting, {}});
    } else if (r.deleted) {
      // An empty optional never equals a number, so this also fails on a "deleted" record with no
      // pass open.
      ASSERT_EQ(open, *r.deleted);
      open.reset();
    } else if (open) {
      // Records of other kinds may appear within a pass and are skipped.
      if (r.remove) passes.back().removed.push_back(*r.remove);
    }
  }
  EXPECT_FALSE(open);
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0].named, (std::vector<std::string>{b.id, c.id}));
  // Compares order as well as content: files are removed in the order in which they were named.
  EXPECT_EQ(passes[0].removed, passes[0].named);
  EXPECT_EQ(passes[1].named, std::vector<std::string>{d.id});
  EXPECT_EQ(passes[1].removed, passes[1].named);
}
