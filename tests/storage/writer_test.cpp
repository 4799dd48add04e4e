/*
 * Follows a StorageWriter from reservation to its end: finished, kept after a failure, aborted,
 * discarded or simply dropped. Bytes go to a file under a temporary writing name, and the output
 * takes its final name when it is settled. After each ending the tests look at both the directory
 * and the ledger entry, because the two must agree on path, size, digest and whether retention may
 * delete the file. Several tests tamper with the file midway to see that foreign content is never
 * removed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "storage/admission.hpp"
#include "storage/writer.hpp"
#include "storage_fixture.hpp"

using namespace rudivedava;
using namespace rudivedava::storage;
using rdv_test::error_of;
using rdv_test::policy_with;

class Writer : public rdv_test::StorageTest {
 protected:
  // 10 GiB and 10000 files, far above what these tests write, so a refusal comes from the writer's
  // own limit and not from the policy.
  StoragePolicy roomy = policy_with(10ull << 30, 10000);
  StorageWriter stream(const std::string& name, std::uint64_t limit) {
    return reserve(state_, capture(name), roomy, limit, nullptr, Sizing::streamed);
  }
  // The reference points into the ledger held by the caller, so callers keep the Locked in a
  // variable for as long as they use the entry.
  const Entry& only(const Locked& held) {
    EXPECT_EQ(held.entries().size(), 1u);
    return held.entries()[0];
  }
  // Where a file is while it is written.
  std::filesystem::path writing(const std::string& name) const { return capture(writing_name(name)); }
};

TEST_F(Writer, StaysWithinItsLimitAndRemovesAPartialFile) {
  // The limit is inclusive: 60 + 40 = 100 bytes fit, and the single byte after them is refused.
  StorageWriter w = stream("r.mp4", 100);
  w.write_all(std::string(60, 'a'));
  w.write_all(std::string(40, 'b'));
  EXPECT_EQ(w.written(), 100u);
  std::string path = (std::filesystem::canonical(captures_) / "r.mp4").string();
  EXPECT_EQ(error_of([&] { w.write("c", 1); }),
            "Storage full: " + path +
                " reached its maximum file size of 100 B; raise the maximum file size (--max-file-size) or record "
                "shorter segments");
  // The first failure is final. Later writes get this short message, without the advice on limits
  // given the first time.
  EXPECT_EQ(error_of([&] { w.write("c", 1); }), "capture writer stopped after an earlier storage failure");
  // Finishing a failed writer reports the failure again and removes both the partial file and its
  // entry.
  EXPECT_EQ(error_of([&] { finish_output(w); }), "partial capture removed after a storage failure: " + path);
  EXPECT_FALSE(std::filesystem::exists(capture("r.mp4")));
  EXPECT_FALSE(std::filesystem::exists(writing("r.mp4")));
  EXPECT_EQ(entry_count(), 0u);
}

TEST_F(Writer, ARecordingThatReachedItsLimitIsKeptWithWhatItCounted) {
  StorageWriter w = stream("r.ts", 100);
  w.write_all(std::string(90, 'a'));
  std::string digest = w.sha256();
  // 90 + 20 = 110 would pass the limit of 100, so none of the 20 bytes count and the digest taken
  // just before still describes the file.
  EXPECT_EQ(error_of([&] { w.write_all(std::string(20, 'b')); }).substr(0, 14), "Storage full: ");
  ASSERT_TRUE(w.failed());
  // Unlike finish_output, this settles a failed writer by keeping its 90 bytes under the final
  // name; the 10 bytes never used are given back, so reserved drops to 0.
  finish_kept(w);
  EXPECT_TRUE(w.finished());
  EXPECT_EQ(std::filesystem::file_size(capture("r.ts")), 90u);
  Locked held = open_ledger(state_);
  const Entry& e = only(held);
  EXPECT_EQ(e.bytes, 90u);
  EXPECT_EQ(e.reserved, 0u);
  EXPECT_EQ(e.sha256, digest);
}

TEST_F(Writer, ARefusedWriteWritesNothingOfIt) {
  StorageWriter w = stream("r.mp4", 100);
  // The size is checked before anything is written: the call does not fill the file up to 100
  // bytes and then stop.
  EXPECT_EQ(error_of([&] { w.write_all(std::string(101, 'a')); }).substr(0, 14), "Storage full: ");
  EXPECT_EQ(std::filesystem::file_size(writing("r.mp4")), 0u);
  w.abort();
}

TEST_F(Writer, AStreamedOutputIsConfirmedWithItsDigest) {
  StorageWriter w = stream("r.mp4", 1000);
  w.write_all("hello ");
  // Reading the digest midway does not close it; later writes go on adding to it.
  std::string midway = w.sha256();
  w.write_all("world");
  EXPECT_NE(midway, w.sha256());
  finish_output(w);
  EXPECT_TRUE(w.finished());
  auto held = open();
  const Entry& e = only(held);
  EXPECT_EQ(e.sha256, file_sha256(capture("r.mp4")));
  EXPECT_EQ(e.bytes, 11u);
  EXPECT_EQ(e.reserved, 0u);
  EXPECT_FALSE(e.lease);
  // Confirmation ends the lease, both in the entry and as a file in the state directory.
  EXPECT_FALSE(std::filesystem::exists(state_ / lease_name(e.id)));
}

TEST_F(Writer, AConfirmedOutputOutlivesALateAbortOrDiscard) {
  StorageWriter w = stream("r.mp4", 1000);
  w.write_all("hello");
  finish_output(w);
  // Cleanup code may run after a successful finish, so both calls must do nothing once the output
  // is confirmed.
  w.abort();
  discard_output(w);
  EXPECT_TRUE(std::filesystem::exists(capture("r.mp4")));
  EXPECT_EQ(entry_count(), 1u);
}

TEST_F(Writer, OutsideChangesBeforeFinishingKeepTheFileAndNeverEnableDeletion) {
  // Same size, other content: caught by the content re-check of streamed outputs.
  StorageWriter w = stream("a.mp4", 100);
  w.write_all("abcd");
  {
    int fd = ::open(writing("a.mp4").c_str(), O_WRONLY);
    // Overwriting two of four bytes through a second descriptor turns abcd into XYcd and leaves
    // the length at 4, so a size check would pass.
    ASSERT_EQ(::pwrite(fd, "XY", 2, 0), 2);
    ::close(fd);
  }
  std::string path = (std::filesystem::canonical(captures_) / "a.mp4").string();
  EXPECT_EQ(error_of([&] { finish_output(w); }),
            "capture content changed externally; preserving " + path + " without enabling retention deletion");
  // The file has its final name even though finishing failed: the altered content is kept, not
  // thrown away.
  EXPECT_EQ(rdv_test::read_file(capture("a.mp4")), "XYcd");
  w.abort();  // not ours any more: kept and marked changed
  {
    auto held = open();
    EXPECT_TRUE(only(held).changed);
    // Retention must not delete content that this program did not write.
    EXPECT_FALSE(is_removable(only(held)));
  }
  EXPECT_TRUE(std::filesystem::exists(capture("a.mp4")));

  StorageWriter gone = stream("b.mp4", 100);
  gone.write_all("abcd");
  std::string gone_path = (std::filesystem::canonical(captures_) / "b.mp4").string();
  std::filesystem::remove(writing("b.mp4"));
  // 28 is the length of the fixed text before the path; whatever follows the path is not compared.
  EXPECT_EQ(error_of([&] { finish_output(gone); }).substr(0, 28 + gone_path.size()),
            "capture output disappeared: " + gone_path);
  gone.abort();
}

TEST_F(Writer, AbortKeepsAFileThatReplacedOurs) {
  StorageWriter w = stream("a.mp4", 100);
  w.write_all("abcd");
  std::filesystem::remove(writing("a.mp4"));
  rdv_test::write_file(writing("a.mp4"), "abcd");  // same bytes, another file
  // Ownership goes by the file's identity, not its content, so equal bytes do not make the
  // replacement ours to delete.
  w.abort();
  // Kept, and set aside under a name that says it is not a finished output.
  EXPECT_FALSE(std::filesystem::exists(capture("a.mp4")));
  EXPECT_EQ(rdv_test::read_file(capture("a.mp4.incomplete")), "abcd");
  {
    auto held = open();
    EXPECT_TRUE(only(held).changed);
    EXPECT_FALSE(only(held).lease);
    // The entry follows the file to its new name, so the ledger does not point at a path that is
    // gone.
    EXPECT_EQ(only(held).path, std::filesystem::canonical(capture("a.mp4.incomplete")).native());
  }

  // Our own untouched file is removed with its entry.
  StorageWriter mine = stream("b.mp4", 100);
  mine.write_all("abcd");
  mine.abort();
  EXPECT_FALSE(std::filesystem::exists(capture("b.mp4")));
  // The one entry left belongs to the file set aside above.
  EXPECT_EQ(entry_count(), 1u);
}

TEST_F(Writer, AFileBearsItsNameOnlyOnceWholeAndNeverOverAnother) {
  StorageWriter w = stream("r.mp4", 100);
  w.write_all("half");
  EXPECT_FALSE(std::filesystem::exists(capture("r.mp4")));
  EXPECT_EQ(rdv_test::read_file(writing("r.mp4")), "half");
  w.write_all(" and the rest");
  finish_output(w);
  EXPECT_EQ(rdv_test::read_file(capture("r.mp4")), "half and the rest");
  EXPECT_FALSE(std::filesystem::exists(writing("r.mp4")));

  // A name taken while a whole-file save was written: nothing of the save
  // stays, and the naming layer is told to choose another name.
  StorageWriter shot = reserve(state_, capture("shot.png"), roomy, 5);
  shot.write_all("image");
  rdv_test::write_file(capture("shot.png"), "someone else's");
  std::string taken = error_of([&] { shot.finish_written(); });
  EXPECT_TRUE(taken.starts_with("output already exists: ")) << taken;
  EXPECT_EQ(rdv_test::read_file(capture("shot.png")), "someone else's");
  EXPECT_FALSE(std::filesystem::exists(writing("shot.png")));

  // A recording keeps what it wrote, under a name of its own.
  StorageWriter rec = stream("clip.mp4", 100);
  rec.write_all("frames");
  rdv_test::write_file(capture("clip.mp4"), "someone else's");
  finish_output(rec);
  EXPECT_EQ(rdv_test::read_file(capture("clip.mp4")), "someone else's");
  // The new name puts the first eight characters of the reservation id before the extension, and
  // path() reports it afterwards.
  EXPECT_EQ(rec.path().filename(), "clip-" + rec.id().substr(0, 8) + ".mp4");
  EXPECT_EQ(rdv_test::read_file(rec.path()), "frames");
  auto held = open();
  auto index = held.find_id(rec.id());
  ASSERT_TRUE(index);
  EXPECT_EQ(held.entries()[*index].path, rec.path().native());
  // The renamed recording is still an ordinary output that retention may delete.
  EXPECT_TRUE(is_removable(held.entries()[*index]));
  // One entry each for r.mp4 and the renamed clip; the failed shot left none.
  EXPECT_EQ(held.entries().size(), 2u);
}

TEST_F(Writer, AnEmptyTemporaryFileNobodyHoldsDoesNotKeepItsNameTaken) {
  // Left by a reservation killed before the ledger recorded it.
  rdv_test::write_file(writing("a.png"), "");
  // An empty leftover under the writing name is cleared out of the way, otherwise a killed process
  // would block this name for good.
  save_bytes("image", capture("a.png"), roomy);
  EXPECT_EQ(rdv_test::read_file(capture("a.png")), "image");
  // One with content is not known to be ours: the name stays taken.
  rdv_test::write_file(writing("b.png"), "something");
  EXPECT_TRUE(error_of([&] { save_bytes("image", capture("b.png"), roomy); }).starts_with("output already exists"));
  EXPECT_EQ(rdv_test::read_file(writing("b.png")), "something");
}

TEST_F(Writer, DroppingAnUnsettledWriterFinishesIt) {
  {
    // The inner scope runs the destructor before the ledger is opened, so the entry read below is
    // the one the drop has settled.
    StorageWriter w = stream("a.mp4", 100);
    w.write_all("abc");
  }
  auto held = open();
  EXPECT_EQ(only(held).sha256, file_sha256(capture("a.mp4")));
}

TEST_F(Writer, CaptureRootFollowsHome) {
  {
    rdv_test::ScopedEnv home("HOME", "/home/pat");
    EXPECT_EQ(capture_root(), "/home/pat/Rudivedava");
  }
  // With HOME unset the root becomes a relative path, which depends on the working directory.
  rdv_test::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(capture_root(), "Rudivedava");
}
