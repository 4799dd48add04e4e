/*
 * Checks what the storage code tells about itself: the cheap usage summary, the full quota report
 * and the saved policy. Each test saves or reserves files through the fixture, which updates the
 * ledger and the summary beside it, then compares the reported figures. Some tests damage the
 * summary by hand between steps to see whether a reader refuses it and whether the next save puts
 * it right. The last test writes a task namespace straight into the ledger, since an ordinary save
 * does not make one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "storage/admission.hpp"
#include "storage/ledger.hpp"
#include "storage/namespaces.hpp"
#include "storage/status.hpp"
#include "storage_fixture.hpp"

using namespace rudivedava;
using namespace rudivedava::storage;
using rdv_test::error_of;
using rdv_test::policy_with;

class Status : public rdv_test::StorageTest {};

TEST_F(Status, UsageWithoutALockFollowsTheSummary) {
  // The fixture creates only the capture folder, so the state directory found below with mode 0700
  // was made by this call. usage() takes no ledgers: it finds the directory through the
  // environment variable the fixture sets.
  Usage fresh = usage();
  EXPECT_TRUE(fresh.valid);
  EXPECT_EQ(fresh.files, 0u);
  EXPECT_EQ(rdv_test::mode_of(state_), 0700u);

  save_bytes("abc", capture("a.png"), StoragePolicy{});
  Usage after = usage();
  EXPECT_TRUE(after.valid);
  EXPECT_EQ(after.allocated_bytes, 3u);
  EXPECT_EQ(after.files, 1u);

  auto summary = state_ / kSummaryFile;
  std::filesystem::remove(summary);
  EXPECT_FALSE(usage().valid);  // a ledger exists, its summary does not
  // The next save writes the summary anew from the ledger, so the count is 2 and does not start
  // again at 1.
  save_bytes("de", capture("b.png"), StoragePolicy{});
  EXPECT_EQ(usage().files, 2u);

  // A higher version is not an error: the figures are still read, here from a two-number array
  // whose second number is the file count, but they are marked as not valid.
  rdv_test::write_file(summary, R"({"version":2,"usage":[5,6],"x":0})");
  Usage newer = usage();
  EXPECT_FALSE(newer.valid);
  EXPECT_EQ(newer.files, 6u);
  // The current version without its usage member is an error. Only the fixed first 30 characters
  // are compared, which leaves the detail after the colon free to change.
  rdv_test::write_file(summary, R"({"version":1})");
  EXPECT_EQ(error_of([] { usage(); }).substr(0, 30), "invalid storage usage summary:");
  // The message differs from the one for a malformed summary, so this file is refused before its
  // content is interpreted.
  rdv_test::write_file(summary, std::string(5000, ' '));
  EXPECT_EQ(error_of([] { usage(); }), "invalid storage bookkeeping file " + summary.string());
  // The content would be refused too, but the mode is what gets reported: privacy is checked
  // first.
  rdv_test::write_file(summary, "{}", 0640);
  EXPECT_EQ(error_of([] { usage(); }), "storage bookkeeping file must be private: " + summary.string());
}

TEST_F(Status, ASummaryChangedByAnotherHandIsWrittenAgainWhenTheFiguresStayTheSame) {
  // Confirming a save that filled its reservation leaves the figures as
  // they were when it was reserved; what stands in the file must still be
  // them afterwards, whatever happened to the file in between.
  const auto summary = state_ / kSummaryFile;
  // Each change runs between the write and its confirmation. They cover wrong figures, a missing
  // file, and another file of equal length renamed into place, which a check of size alone would
  // not notice.
  const std::vector<std::function<void()>> changes = {
      [&] { rdv_test::write_file(summary, R"({"version":1,"usage":{"allocated_bytes":70,"files":9}})"); },
      [&] { std::filesystem::remove(summary); },
      [&] {
        const std::string same_size = rdv_test::read_file(summary);
        rdv_test::write_file(state_ / "other.json", std::string(same_size.size(), ' '));
        std::filesystem::rename(state_ / "other.json", summary);
      },
  };
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    // Reserving 3 bytes and writing exactly 3 makes the confirmation leave the totals alone. By
    // the third round they are 9 bytes in 3 files.
    StorageWriter w = reserve(state_, capture("s" + std::to_string(i) + ".png"), StoragePolicy{}, 3);
    w.write_all("abc");
    bytes += 3;
    changes[i]();
    w.finish_written();
    Usage now = usage();
    EXPECT_TRUE(now.valid);
    EXPECT_EQ(now.allocated_bytes, bytes);
    EXPECT_EQ(now.files, i + 1);
  }
}

TEST_F(Status, ReportCountsEveryKindOfEntry) {
  save_bytes(std::string(1000, 'a'), capture("done.png"), StoragePolicy{});
  // A streamed reservation counts in full while it is open. With 100 of 4096 bytes written, 3996
  // stay reserved; allocated is 1000 + 4096 = 5096, and tracked is 1000 + 100 = 1100.
  StorageWriter live = reserve(state_, capture("rec.mp4"), StoragePolicy{}, 4096, nullptr, Sizing::streamed);
  live.write_all(std::string(100, 'b'));
  json::Value report = quota_status();
  EXPECT_EQ(report["files"], 2u);
  EXPECT_EQ(report["tracked_bytes"], 1100u);
  EXPECT_EQ(report["allocated_bytes"], 5096u);
  EXPECT_EQ(report["reserved_bytes"], 3996u);
  EXPECT_EQ(report["active_reservations"], 1u);
  // A live recording that has grown since it was reserved must not pass for a file changed from
  // outside.
  EXPECT_EQ(report["externally_changed_files"], 0u);
  EXPECT_EQ(report["over_limit"], false);
  EXPECT_EQ(report["ledger"], (std::filesystem::canonical(state_) / "storage.json").string());
  EXPECT_EQ(report["retained_namespaces"], json::Value::array());
  EXPECT_TRUE(report["free_bytes"].is_number_unsigned());
  EXPECT_EQ(json::dump(report["policy"]), json::dump(policy_json(StoragePolicy{})));
  // Document objects print their members by name.
  std::string text = json::dump(report);
  EXPECT_EQ(text.substr(0, 24), R"({"active_reservations":1)");
  // Without this, dropping the writer would finish the recording instead of removing it.
  live.abort();
}

TEST_F(Status, ConfiguringThePolicySavesItAndRepliesWithTheQuota) {
  save_bytes("a", capture("1.png"), StoragePolicy{});
  save_bytes("b", capture("2.png"), StoragePolicy{});
  // Two files under a limit of two is full but not over: over_limit needs a third.
  json::Value reply = configure_policy(policy_with(1ull << 30, 2));
  EXPECT_EQ(reply["quota"]["over_limit"], false);
  EXPECT_EQ(reply["policy"]["max_files"], 2u);
  EXPECT_EQ(rdv_test::read_file(state_ / kPolicyFile),
            R"({"version":1,"policy":{"max_bytes":1073741824,"max_files":2,"max_age_seconds":null,"on_full":"stop"}})");
  EXPECT_EQ(configured_policy().max_files, 2u);

  // With a third file the saved limit is exceeded.
  record({finished("3.png", "c")});
  EXPECT_EQ(quota_status()["over_limit"], true);

  std::string before = rdv_test::read_file(state_ / kPolicyFile);
  // A refused policy must leave the saved file byte for byte as it was.
  EXPECT_EQ(error_of([&] { configure_policy(policy_with(0, 2)); }), "storage byte limit must be positive");
  EXPECT_EQ(rdv_test::read_file(state_ / kPolicyFile), before);
}

TEST_F(Status, TaskNamespacesGuardOutputsAndAreReported) {
  // The helper makes a regular file, so the entry is turned into a directory's: the identity is
  // taken again from the new directory, and the digest and modification time, which described the
  // file, are cleared.
  Entry ns = finished("ns", "");
  std::filesystem::remove(capture("ns"));
  std::filesystem::create_directory(capture("ns"));
  ns.identity = Identity::from_metadata(statefile::status(capture("ns"), statefile::Follow::no).value());
  ns.sha256.reset();
  ns.modified_ns.reset();
  ns.reserved = 10;
  ns.changed = true;
  // A fixed id lets the whole JSON row be compared as text below.
  ns.id = std::string(32, 'a');
  ns.namespace_ = NamespaceRecord{10, Phase::retained, false,
                                  Identity::from_metadata(statefile::status(captures_, statefile::Follow::no).value())};
  record({ns});
  EXPECT_EQ(error_of([&] { save_bytes("x", capture("ns/inside.png"), StoragePolicy{}); }),
            "output belongs to a reserved task namespace; ordinary writable dataset and capture operations are refused");
  EXPECT_FALSE(std::filesystem::exists(capture("ns/inside.png")));
  // Only paths inside the namespace are refused; a sibling in the same folder saves normally.
  save_bytes("x", capture("outside.png"), StoragePolicy{});

  // The empty directory is reported at its full cap of 10 bytes, not at what it holds.
  json::Value rows = quota_status()["retained_namespaces"];
  EXPECT_EQ(json::dump(rows),
            R"([{"allocated_bytes":10,"id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","logical_extent_cap":10,"owner_live":false,)"
            R"("path":")" + capture("ns").string() +
                R"(","phase":"retained","release":"Only confirmed anchored namespace removal releases this full-cap )"
                R"(reservation; no automatic orphan deletion or close-time shrink.","uncertain":false}])");
}
