/*
 * Runs capture saves through admission and checks what each outcome leaves on disk and in the
 * ledger. Tests plant finished entries with record(), set the disk's total and free bytes with
 * disk(), then call save_bytes for a whole buffer or reserve for a writer that is filled, finished
 * or aborted by hand. Limits can come from the policy passed in, from one stored in the state
 * directory, and from the free-space floor. Many refusals are compared word for word because the
 * text tells the user which setting to change.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/admission.hpp"
#include "storage/ledger.hpp"
#include "storage/policy.hpp"
#include "storage_fixture.hpp"

using namespace rudivedava;
using namespace rudivedava::storage;
using rdv_test::error_of;
using rdv_test::policy_with;

// The default policy allows 10 GiB and 10000 files, far more than these tests use, so a refusal
// under it comes from something else: the name, the disk floor or a stored policy.
class Admission : public rdv_test::StorageTest {
 protected:
  StoragePolicy roomy = policy_with(10ull << 30, 10000);
  // Stores a policy in the state directory, where a save obeys it in addition to the policy it was
  // passed. The directory is made first because the file is written into it.
  void save_policy(const StoragePolicy& p) {
    ensure_state_dir(state_);
    write_private(state_, kPolicyFile, policy_file_text(p), Durability::cached);
  }
};

TEST_F(Admission, SaveBytesRecordsTheDigestAndNeverOverwrites) {
  Saved saved = save_bytes("abc", capture("a.png"), roomy);
  EXPECT_EQ(saved.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(saved.bytes, 3u);
  EXPECT_EQ(rdv_test::mode_of(capture("a.png")), 0600u);
  {
    // The block gives up the held ledger before the later saves need it.
    auto held = open();
    ASSERT_EQ(held.entries().size(), 1u);
    const Entry& e = held.entries()[0];
    EXPECT_EQ(e.sha256, saved.sha256);
    EXPECT_EQ(e.bytes, 3u);
    // A completed save counts by its bytes alone: the reservation has dropped to zero and the
    // lease is gone, which is what lets retention remove the file later.
    EXPECT_EQ(e.reserved, 0u);
    EXPECT_FALSE(e.lease);
    EXPECT_TRUE(is_removable(e));
  }
  // Neither lease nor temporary file is left behind.
  for (const auto& f : std::filesystem::directory_iterator(state_)) {
    EXPECT_NE(f.path().extension(), ".lease") << f.path();
    EXPECT_NE(f.path().extension(), ".tmp") << f.path();
  }

  std::string exists = error_of([&] { save_bytes("xyz", capture("a.png"), roomy); });
  EXPECT_EQ(exists, "output already exists: " + capture("a.png").string() +
                        "; Rudivedava never overwrites files, so choose a new name");
  EXPECT_EQ(rdv_test::read_file(capture("a.png")), "abc");
  // An empty buffer would reserve zero bytes. The name b.png is unused, so the refusal can only be
  // about the size.
  EXPECT_EQ(error_of([&] { save_bytes("", capture("b.png"), roomy); }), "capture storage reservation must be positive");
}

TEST_F(Admission, TakenNamesAreOutputExistsOfEveryKind) {
  ::mkdir(capture("dir.png").c_str(), 0700);
  ::symlink("/nonexistent/target", capture("dangling.png").c_str());
  // A check that followed links would find nothing at dangling.png and treat the name as free, so
  // the link itself has to count as taken.
  for (const char* name : {"dir.png", "dangling.png"}) {
    try {
      save_bytes("x", capture(name), roomy);
      ADD_FAILURE() << name << " was accepted";
    } catch (const Error& e) {
      EXPECT_TRUE(is_output_exists(e)) << e.text();
    }
  }
  EXPECT_EQ(error_of([&] { save_bytes("x", capture("a\tb.png"), roomy); }),
            "capture output path must not contain control characters");
  // The path ends in "..", which names a directory and not a file, so it is refused before the
  // missing sub folder matters.
  EXPECT_EQ(error_of([&] { save_bytes("x", captures_ / "sub" / "..", roomy); }), "capture output must name a file");
  // Missing directories are created on the way.
  save_bytes("x", captures_ / "new" / "deeper" / "c.png", roomy);
  EXPECT_TRUE(std::filesystem::exists(captures_ / "new" / "deeper" / "c.png"));
}

TEST_F(Admission, BudgetMessagesNameTheLimitAndTheFix) {
  StoragePolicy one_gib = policy_with(1ull << 30, 10000);
  // No policy is stored yet, so the 1 GiB passed in is the limit that 2 GiB exceeds.
  // Sizing::streamed makes the advice mention --max-file-size, since a recording's reservation
  // follows from that option.
  EXPECT_EQ(error_of([&] { reserve(state_, capture("r.mp4"), one_gib, 2ull << 30, nullptr, Sizing::streamed); }),
            "Storage full: the 2 GiB recording reservation exceeds the 1 GiB budget; lower --max-file-size or "
            "explicitly configure a larger storage budget");
  // The stored 2 MiB limit now applies although the save passes the 10 GiB policy, so 3 MiB is
  // refused with the global budget named.
  save_policy(policy_with(2ull << 20, 10000));
  std::string big(3u << 20, 'x');
  try {
    save_bytes(big, capture("big.raw"), roomy);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(),
              "Storage full: this 3 MiB file exceeds the configured 2 MiB global budget; raise it with storage "
              "configure --max-space");
    EXPECT_EQ(e.category(), Category::storage_full);
    EXPECT_TRUE(e.has(full_code));  // what crosses to other processes
  }
  EXPECT_FALSE(std::filesystem::exists(capture("big.raw")));
}

TEST_F(Admission, TheFreeSpaceFloorCountsOtherOpenReservations) {
  const std::uint64_t MiB = 1ull << 20;
  // Admission alone decides; the reservations are given up unwritten.
  auto admit = [&](const std::string& name, std::uint64_t bytes) {
    // Aborting at once returns the reservation, so one call does not raise the amount the next
    // call needs.
    reserve(state_, capture(name), roomy, bytes).abort();
  };
  disk(1ull << 40, 600 * MiB);
  // The message names the resolved folder, so the expected text has to use the canonical path too.
  std::string parent = std::filesystem::canonical(captures_).string();
  EXPECT_EQ(error_of([&] { admit("a.raw", 100 * MiB); }),
            "Storage full: " + parent +
                " needs at least 512 MiB free on its disk after this 100 MiB save, and 600 MiB is free (612 MiB "
                "needed); 512 MiB is the fixed reserve Rudivedava leaves free on every disk it saves to, not a "
                "setting; free some space or choose another output folder");
  // Figures that round alike are written precisely enough to differ.
  const std::string tail =
      "; 512 MiB is the fixed reserve Rudivedava leaves free on every disk it saves to, not a setting; free some "
      "space or choose another output folder";
  // In the first row 50 KiB and 94 KiB above 512 MiB both round to 512 MiB, so one decimal is
  // shown: 512.0 against 512.1. In the second, 536870911 and 536870913 differ by two bytes, which
  // no decimal of a MiB shows, so both are written in bytes. In the third, 500 and 532 already
  // differ as whole MiB.
  const struct {
    std::uint64_t available;
    std::uint64_t bytes;
    std::string figures;
  } close[] = {
      {512 * MiB + 50 * 1024, 94 * 1024, "this 94 KiB save, and 512.0 MiB is free (512.1 MiB needed)"},
      {512 * MiB - 1, 1, "this 1 B save, and 536870911 B is free (536870913 B needed)"},
      {500 * MiB, 20 * MiB, "this 20 MiB save, and 500 MiB is free (532 MiB needed)"},
  };
  for (const auto& c : close) {
    disk(1ull << 40, c.available);
    EXPECT_EQ(error_of([&] { admit("close.raw", c.bytes); }),
              "Storage full: " + parent + " needs at least 512 MiB free on its disk after " + c.figures + tail);
  }
  disk(1ull << 40, 700 * MiB);
  // The save needs 512 + 100 = 612 MiB, and 700 MiB is free.
  admit("a.raw", 100 * MiB);

  // Another writer's open reservation of 200 MiB that has written 50 MiB adds 150 MiB.
  disk(1ull << 40, 2000 * MiB);
  StorageWriter other = reserve(state_, capture("rec.mp4"), roomy, 200 * MiB, nullptr, Sizing::streamed);
  // The 50 MiB already written has left the disk's free figure, so only the unwritten 150 MiB of
  // this reservation may still be added. Counting all 200 would charge the written part twice.
  other.write_all(std::string(50 * MiB, 'y'));
  // The need is 512 + 100 + 150 = 762 MiB, so 761 is refused and 762 is admitted.
  disk(1ull << 40, 761 * MiB);
  EXPECT_EQ(error_of([&] { admit("b.raw", 100 * MiB); }).substr(0, 14), "Storage full: ");
  disk(1ull << 40, 762 * MiB);
  admit("b.raw", 100 * MiB);
  other.abort();

  // A file system whose statistics cannot be read has no floor.
  host_.disk = [](const std::filesystem::path&) { return std::nullopt; };
  save_bytes("x", capture("c.raw"), roomy);
}

TEST_F(Admission, FileAndAgeLimitsWithStop) {
  // Each file holds one byte, which gives the 2 B in the messages. The last argument is the
  // creation time, and it orders the entries by age.
  record({finished("1.png", "a", 10), finished("2.png", "b", 20)});
  StoragePolicy two = policy_with(1ull << 30, 2);
  EXPECT_EQ(error_of([&] { save_bytes("c", capture("3.png"), two); }),
            "Storage full: 2 B allocated and 2 retained files (limits: 1 GiB, 2 files); enable explicit "
            "--delete-oldest retention, remove old captures yourself, or raise --max-space/--max-files (storage "
            "configure keeps them)");
  // Two files and 2 B are far below these limits, so only the age of the planted entries can
  // refuse the save. Without delete-oldest, an over-age capture blocks new saves and is not
  // removed.
  StoragePolicy aged = policy_with(1ull << 30, 100);
  aged.max_age_seconds = 3600;
  EXPECT_EQ(error_of([&] { save_bytes("c", capture("3.png"), aged); }),
            "Storage full: 2 B allocated and 2 retained files (limits: 1 GiB, 100 files; maximum age reached); "
            "enable explicit --delete-oldest retention, remove old captures yourself, or raise "
            "--max-space/--max-files (storage configure keeps them)");
  EXPECT_FALSE(std::filesystem::exists(capture("3.png")));
  EXPECT_EQ(entry_count(), 2u);
}

TEST_F(Admission, AStalledDiskRefusesAtOnceUntilASaveFits) {
  const std::uint64_t MiB = 1ull << 20;
  record({finished("old.png", "a", 10)});
  std::optional<std::uint64_t> device = device_of(captures_);
  // A missing device would make set_stalled do nothing, and the test would then run without the
  // mark it depends on.
  ASSERT_TRUE(device);
  { open().set_stalled(device, true); }
  disk(1ull << 40, 100 * MiB);
  // With 100 MiB free the save is under the 512 MiB floor. The delete-oldest policy would normally
  // try old.png, but the stalled mark stops the pass before it removes a file.
  std::string err = error_of([&] { save_bytes("x", capture("n.png"), policy_with(1ull << 30, 100, "delete-oldest")); });
  EXPECT_NE(err.find("; removing old captures there did not free space, perhaps because a snapshot still holds it, "
                     "so none are removed until a save fits; 512 MiB is the fixed reserve Rudivedava leaves free on every "
                     "disk it saves to, not a setting; free some space or choose another output folder"),
            std::string::npos)
      << err;
  EXPECT_TRUE(std::filesystem::exists(capture("old.png")));
  roomy_disk();
  save_bytes("x", capture("n.png"), roomy);
  // The save that fitted has cleared the mark, so later passes may delete on this disk again.
  EXPECT_TRUE(open().stalled().empty());
}

TEST_F(Admission, ADiskPassThatFreesTooLittleStallsTheDisk) {
  const std::uint64_t MiB = 1ull << 20;
  {
    // A sparse 20 MiB file: only its recorded size matters here.
    rdv_test::write_file(capture("old.raw"), "");
    std::filesystem::resize_file(capture("old.raw"), 20 * MiB);
  }
  Entry old = finished("old.raw", "", 10);
  // finished() writes the file with the content it is given, here empty, so the size has to be set
  // again.
  std::filesystem::resize_file(capture("old.raw"), 20 * MiB);
  // The entry must describe the resized file exactly. If identity, size, time or digest differed,
  // the file would count as changed from outside and the pass would keep it.
  old.identity = Identity::from_metadata(statefile::status(capture("old.raw"), statefile::Follow::no).value());
  old.bytes = 20 * MiB;
  old.modified_ns = statefile::status(capture("old.raw"), statefile::Follow::no)->modified_ns;
  old.sha256 = file_sha256(capture("old.raw"));
  record({old});
  // 12 MiB short; deleting the 20 MiB file gains nothing on this disk, as
  // when a snapshot still holds the blocks.
  disk(1ull << 40, 600 * MiB);
  // A budget of 1 TiB leaves the disk floor as the only limit in play: 612 MiB is needed and 600
  // MiB is free.
  auto admit = [&] { reserve(state_, capture("n.raw"), policy_with(1ull << 40, 100, "delete-oldest"), 100 * MiB).abort(); };
  std::string err = error_of(admit);
  EXPECT_EQ(err.substr(0, 14), "Storage full: ");
  EXPECT_NE(err.find("perhaps because a snapshot still holds it"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(capture("old.raw")));
  // The 20 MiB on record covered the 12 MiB shortfall, so the file was deleted, yet the free
  // figure stayed at 600 MiB. The device is therefore marked, and later saves do not delete more
  // files for no gain.
  EXPECT_EQ(open().stalled(), std::vector<std::uint64_t>{*device_of(captures_)});

  // A pass that cannot cover the shortfall by what it could delete deletes nothing.
  { open().set_stalled(device_of(captures_), false); }
  // Only 1000 bytes could be freed against 12 MiB, so the pass gives up before deleting. The
  // refusal then has no reason to mention a snapshot.
  record({finished("small.raw", std::string(1000, 'a'), 10)});
  err = error_of(admit);
  EXPECT_EQ(err.find("snapshot"), std::string::npos) << err;
  EXPECT_TRUE(std::filesystem::exists(capture("small.raw")));
}

TEST_F(Admission, ALedgerEntryBlocksItsNameUntilARefreshDropsIt) {
  Entry e = finished("ghost.png", "a");
  record({e});
  std::filesystem::remove(capture("ghost.png"));
  // The forced full check finds the file gone and frees the name.
  save_bytes("b", capture("ghost.png"), roomy);
  // The one entry belongs to the new save, and the vanished file's entry was dropped and not kept
  // beside it.
  EXPECT_EQ(entry_count(), 1u);

  // A live writer's entry keeps its name even while its file is missing.
  StorageWriter w = reserve(state_, capture("live.mp4"), roomy, 10, nullptr, Sizing::streamed);
  std::filesystem::remove(capture("live.mp4"));
  try {
    // Nothing exists at this path any more, so the refusal comes from the ledger entry whose lease
    // the open writer still holds.
    save_bytes("x", capture("live.mp4"), roomy);
    ADD_FAILURE() << "a live reservation's name was reused";
  } catch (const Error& e) {
    EXPECT_TRUE(is_output_exists(e)) << e.text();
  }
  w.abort();
}

TEST_F(Admission, FreeBytesWalksToTheNearestExistingAncestor) {
  disk(1000, 123);
  // Neither folder exists, so the figure has to come from captures_, the closest parent that does.
  EXPECT_EQ(free_bytes(captures_ / "not" / "yet"), 123u);
  EXPECT_FALSE(free_bytes(""));
  // A total size of zero is taken as unusable statistics, so the 123 free bytes are ignored and no
  // figure is returned.
  disk(0, 123);
  EXPECT_FALSE(free_bytes(captures_));
}

TEST_F(Admission, AnchoredExportsAreCreatedThroughTheHeldFolder) {
  using namespace rudivedava::storage::output_directory;
  auto root = std::filesystem::canonical(captures_);
  OutputDirectory folder = create_folder(anchor_root(root / "export-1", root));
  // Passing the folder ties the new file to the directory that was created and not to whatever its
  // path names later.
  StorageWriter w = reserve(state_, folder->path / "table.csv", roomy, 3, folder);
  w.write_all("a,b");
  finish_output(w);
  EXPECT_EQ(rdv_test::read_file(root / "export-1" / "table.csv"), "a,b");

  // The folder is swapped for a link to another place: nothing more goes in.
  std::filesystem::create_directory(root / "elsewhere");
  std::filesystem::rename(root / "export-1", root / "export-moved");
  std::filesystem::create_directory_symlink(root / "elsewhere", root / "export-1");
  // The held folder still exists under its new name, but its old path now leads to elsewhere. The
  // mismatch is refused before a file or a ledger entry is made.
  EXPECT_EQ(error_of([&] { reserve(state_, folder->path / "more.csv", roomy, 3, folder); }),
            "export folder changed; review its location before continuing: " + (root / "export-1").string());
  EXPECT_TRUE(std::filesystem::is_empty(root / "elsewhere"));
  EXPECT_EQ(entry_count(), 1u);
}

TEST_F(Admission, UsagePlusTheNewBytesMustStayWithinMaxBytes) {
  // 700 B already allocated under a 1000 B budget: exactly reaching the
  // budget fits, one byte more does not.
  record({finished("a.png", std::string(400, 'a'), 10), finished("b.png", std::string(300, 'b'), 20)});
  StoragePolicy stop = policy_with(1000, 100);
  // 700 + 300 = 1000, which equals the limit and is admitted.
  save_bytes(std::string(300, 'n'), capture("exact.png"), stop);
  EXPECT_EQ(error_of([&] { save_bytes("x", capture("over.png"), stop); }),
            "Storage full: 1000 B allocated and 3 retained files (limits: 1000 B, 100 files); enable explicit "
            "--delete-oldest retention, remove old captures yourself, or raise --max-space/--max-files (storage "
            "configure keeps them)");
  EXPECT_FALSE(std::filesystem::exists(capture("over.png")));
  EXPECT_EQ(entry_count(), 3u);

  // Delete-oldest makes just enough room: only the oldest file goes.
  save_bytes(std::string(350, 'm'), capture("room.png"), policy_with(1000, 100, "delete-oldest"));
  // 1000 + 350 is 350 over the limit. Removing the 400 byte a.png is enough, so the newer files
  // stay.
  EXPECT_FALSE(std::filesystem::exists(capture("a.png")));
  for (const char* kept : {"b.png", "exact.png", "room.png"}) EXPECT_TRUE(std::filesystem::exists(capture(kept))) << kept;
  auto held = open();
  // 300 + 300 + 350 = 950 bytes remain.
  EXPECT_EQ(total_allocated(held.entries()), 950u);
  EXPECT_EQ(held.entries().size(), 3u);
}

TEST_F(Admission, RetentionThatCannotFinishTheJobSaysSomeWereRemoved) {
  // The first pass removes a.png and finds b.png edited (kept, now
  // protected); what is left cannot make room, so the second pass refuses.
  record({finished("a.png", std::string(300, 'a'), 10), finished("b.png", std::string(300, 'b'), 20),
          finished("c.png", std::string(100, 'c'), 30)});
  {
    // Same size and time, other content: only the digest tells.
    struct stat st {};
    // The times are read before the rewrite and put back after it. Otherwise the new modification
    // time alone would give the edit away and the digest would not be tested.
    ASSERT_EQ(::stat(capture("b.png").c_str(), &st), 0);
    rdv_test::write_file(capture("b.png"), std::string(300, 'z'));
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, capture("b.png").c_str(), times, 0), 0);
  }
  // The ledger holds 700 bytes and 400 more must fit in 600, so 500 have to go, which a.png and
  // b.png would cover on record. Once b.png proves edited, 400 bytes remain. Removing c.png too
  // would leave 300 + 400 = 700, still over, so c.png is spared.
  EXPECT_EQ(error_of([&] { save_bytes(std::string(400, 'n'), capture("n.png"), policy_with(600, 100, "delete-oldest")); }),
            "Storage full: removing every unchanged, completed Rudivedava file would still not make room, so no "
            "more were removed; active recordings, files awaiting upload and externally changed files are "
            "protected. Stop recordings, remove files yourself, or increase the storage limits");
  EXPECT_FALSE(std::filesystem::exists(capture("a.png")));
  EXPECT_EQ(rdv_test::read_file(capture("b.png")), std::string(300, 'z'));
  EXPECT_TRUE(std::filesystem::exists(capture("c.png")));
  EXPECT_FALSE(std::filesystem::exists(capture("n.png")));
  auto held = open();
  ASSERT_EQ(held.entries().size(), 2u);
  // With a.png gone, index 0 is b.png, now marked as changed, and index 1 is c.png.
  EXPECT_TRUE(held.entries()[0].changed);
  EXPECT_FALSE(held.entries()[1].changed);
}
