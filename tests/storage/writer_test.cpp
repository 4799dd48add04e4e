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
  StoragePolicy roomy = policy_with(10ull << 30, 10000);
  StorageWriter stream(const std::string& name, std::uint64_t limit) {
    return reserve(state_, capture(name), roomy, limit, nullptr, Sizing::streamed);
  }
  const Entry& only(const Locked& held) {
    EXPECT_EQ(held.entries().size(), 1u);
    return held.entries()[0];
  }
};

TEST_F(Writer, StaysWithinItsLimitAndRemovesAPartialFile) {
  StorageWriter w = stream("r.mp4", 100);
  w.write_all(std::string(60, 'a'));
  w.write_all(std::string(40, 'b'));
  EXPECT_EQ(w.written(), 100u);
  std::string path = std::filesystem::canonical(capture("r.mp4")).string();
  EXPECT_EQ(error_of([&] { w.write("c", 1); }),
            "Storage full: " + path +
                " reached its maximum file size of 100 B; raise the maximum file size (--max-file-size) or record "
                "shorter segments");
  EXPECT_EQ(error_of([&] { w.write("c", 1); }), "capture writer stopped after an earlier storage failure");
  EXPECT_EQ(error_of([&] { finish_output(w); }), "partial capture removed after a storage failure: " + path);
  EXPECT_FALSE(std::filesystem::exists(capture("r.mp4")));
  EXPECT_EQ(entry_count(), 0u);
}

TEST_F(Writer, ARecordingThatReachedItsLimitIsKeptWithWhatItCounted) {
  StorageWriter w = stream("r.ts", 100);
  w.write_all(std::string(90, 'a'));
  std::string digest = w.sha256();
  EXPECT_EQ(error_of([&] { w.write_all(std::string(20, 'b')); }).substr(0, 14), "Storage full: ");
  ASSERT_TRUE(w.failed());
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
  EXPECT_EQ(error_of([&] { w.write_all(std::string(101, 'a')); }).substr(0, 14), "Storage full: ");
  EXPECT_EQ(std::filesystem::file_size(capture("r.mp4")), 0u);
  w.abort();
}

TEST_F(Writer, AStreamedOutputIsConfirmedWithItsDigest) {
  StorageWriter w = stream("r.mp4", 1000);
  w.write_all("hello ");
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
  EXPECT_FALSE(std::filesystem::exists(state_ / lease_name(e.id)));
}

TEST_F(Writer, AConfirmedOutputOutlivesALateAbortOrDiscard) {
  StorageWriter w = stream("r.mp4", 1000);
  w.write_all("hello");
  finish_output(w);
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
    int fd = ::open(capture("a.mp4").c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, "XY", 2, 0), 2);
    ::close(fd);
  }
  std::string path = std::filesystem::canonical(capture("a.mp4")).string();
  EXPECT_EQ(error_of([&] { finish_output(w); }),
            "capture content changed externally; preserving " + path + " without enabling retention deletion");
  EXPECT_EQ(rdv_test::read_file(capture("a.mp4")), "XYcd");
  w.abort();  // not ours any more: kept and marked changed
  {
    auto held = open();
    EXPECT_TRUE(only(held).changed);
    EXPECT_FALSE(is_removable(only(held)));
  }
  EXPECT_TRUE(std::filesystem::exists(capture("a.mp4")));

  StorageWriter gone = stream("b.mp4", 100);
  gone.write_all("abcd");
  std::string gone_path = std::filesystem::canonical(capture("b.mp4")).string();
  std::filesystem::remove(capture("b.mp4"));
  EXPECT_EQ(error_of([&] { finish_output(gone); }).substr(0, 28 + gone_path.size()),
            "capture output disappeared: " + gone_path);
  gone.abort();
}

TEST_F(Writer, AbortKeepsAFileThatReplacedOurs) {
  StorageWriter w = stream("a.mp4", 100);
  w.write_all("abcd");
  std::filesystem::remove(capture("a.mp4"));
  rdv_test::write_file(capture("a.mp4"), "abcd");  // same bytes, another file
  w.abort();
  EXPECT_EQ(rdv_test::read_file(capture("a.mp4")), "abcd");
  {
    auto held = open();
    EXPECT_TRUE(only(held).changed);
    EXPECT_FALSE(only(held).lease);
  }

  // Our own untouched file is removed with its entry.
  StorageWriter mine = stream("b.mp4", 100);
  mine.write_all("abcd");
  mine.abort();
  EXPECT_FALSE(std::filesystem::exists(capture("b.mp4")));
  EXPECT_EQ(entry_count(), 1u);
}

TEST_F(Writer, DroppingAnUnsettledWriterFinishesIt) {
  {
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
  rdv_test::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(capture_root(), "Rudivedava");
}
