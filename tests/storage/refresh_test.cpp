/*
 * Checks how opening the storage ledger brings its entries in line with the disk: reservations
 * left by dead writers, finished captures that changed or vanished, and task namespaces whose
 * directory was swapped. The ledger tests record entries, alter the files behind them, then call
 * forget_cached_ledgers so that the next open works from disk and not from state kept in the
 * process. The last test calls the directory identity check directly, without a ledger.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "storage/ledger.hpp"
#include "storage/manager.hpp"
#include "storage_fixture.hpp"

using namespace rudivedava;
using namespace rudivedava::storage;
using rdv_test::error_of;

class Refresh : public rdv_test::StorageTest {
 protected:
  // Records entries, then lays their lease files, unlocked, as writers that
  // died left them (laid before, a lease no entry names yet is swept).
  void record(std::vector<Entry> entries) const {
    // The lease names are copied out first because entries is moved from when it is handed to the
    // base fixture.
    std::vector<std::string> leases;
    for (const auto& e : entries) {
      if (e.lease) leases.push_back(*e.lease);
    }
    StorageTest::record(std::move(entries));
    for (const auto& lease : leases) rdv_test::write_file(state_ / lease, "");
  }
  // A reservation whose writer is gone (see record for its lease file).
  Entry abandoned(const std::string& name, const std::string& content) {
    // bytes is 0 although the content is on disk, so a test can tell that a settled size was
    // measured and not carried over.
    Entry e = finished(name, content);
    e.sha256.reset();
    e.modified_ns.reset();
    e.bytes = 0;
    e.reserved = 100;
    e.lease = lease_name(e.id);
    return e;
  }
  Identity identity_of(const std::filesystem::path& p) {
    return Identity::from_metadata(statefile::status(p, statefile::Follow::no).value());
  }
  Entry namespace_entry(const std::string& name, Phase phase) {
    auto dir = std::filesystem::canonical(captures_) / name;
    // The directory must exist before identity_of reads it, as that takes the status value without
    // checking for an error.
    std::filesystem::create_directory(dir);
    Entry e;
    e.id = reservation_nonce();
    e.path = dir.native();
    e.base = std::filesystem::canonical(captures_).native();
    e.identity = identity_of(dir);
    e.reserved = 4096;
    e.changed = true;
    e.namespace_ = NamespaceRecord{4096, phase, false, identity_of(e.base)};
    e.lease = lease_name(e.id);
    return e;
  }
  // Returns a copy, since the ledger that open() yields is gone once the statement ends.
  Entry first() const { return open().entries()[0]; }
};

TEST_F(Refresh, AVanishedWritersReservationIsSettledAndNeverOwnedAgain) {
  Entry e = abandoned("half.mp4", std::string(40, 'x'));
  record({e});
  forget_cached_ledgers();
  Entry settled = first();
  EXPECT_EQ(settled.reserved, 0u);
  EXPECT_EQ(settled.bytes, 40u);
  EXPECT_FALSE(settled.lease);
  EXPECT_TRUE(settled.changed);
  EXPECT_FALSE(settled.sha256);
  EXPECT_TRUE(settled.modified_ns);
  EXPECT_FALSE(std::filesystem::exists(state_ / *e.lease));
  EXPECT_TRUE(std::filesystem::exists(capture("half.mp4")));

  // half.mp4 is still in the ledger, so a final count of 1 means that just the entry with the
  // missing file was dropped.
  Entry gone = abandoned("gone.mp4", "y");
  record({gone});
  std::filesystem::remove(capture("gone.mp4"));
  forget_cached_ledgers();
  EXPECT_EQ(entry_count(), 1u);
}

TEST_F(Refresh, FinishedOutputsAreRecheckedOnlyByAFullCheck) {
  record({finished("a.png", "aaaa"), finished("b.png", "bbbb")});
  rdv_test::write_file(capture("a.png"), "AAAA");  // same size, new time
  std::filesystem::remove(capture("b.png"));
  {
    auto held = open();  // within a minute of the last check: nothing looked at
    EXPECT_FALSE(held.entries()[0].changed);
    EXPECT_EQ(held.entries().size(), 2u);
    held.refresh(Locked::FullCheck::now);
    ASSERT_EQ(held.entries().size(), 1u);
    EXPECT_TRUE(held.entries()[0].changed);
  }
  forget_cached_ledgers();
  EXPECT_TRUE(first().changed);  // journaled
}

TEST_F(Refresh, TaskNamespacesAreMarkedWhenTheirStateCannotBeConfirmed) {
  record({namespace_entry("retained", Phase::retained), namespace_entry("active", Phase::active),
          namespace_entry("pending", Phase::pending)});
  // The active namespace's directory is replaced by another of the same name;
  // the pending one was never created.
  std::filesystem::rename(capture("active"), capture("active-old"));
  // The old directory lives on as active-old, so its inode is still taken and the new directory is
  // bound to have another identity.
  std::filesystem::create_directory(capture("active"));
  std::filesystem::remove(capture("pending"));
  forget_cached_ledgers();
  auto held = open();
  // The pending entry goes along with its missing directory; the other two keep their recorded
  // order, which the indexes below rely on.
  ASSERT_EQ(held.entries().size(), 2u);
  const Entry& retained = held.entries()[0];
  EXPECT_FALSE(retained.lease);
  EXPECT_FALSE(retained.namespace_->uncertain);
  const Entry& active = held.entries()[1];
  EXPECT_FALSE(active.lease);
  EXPECT_TRUE(active.namespace_->uncertain);
}

TEST_F(Refresh, ALoosenedLeaseFileStopsEveryOpen) {
  Entry e = abandoned("a.mp4", "x");
  record({e});
  ::chmod((state_ / *e.lease).c_str(), 0644);
  forget_cached_ledgers();
  EXPECT_EQ(error_of([&] { open(); }), "storage bookkeeping file must be private: " + (state_ / *e.lease).string());
}

TEST_F(Refresh, IdentityMatchesOnlyCanonicalRealDirectories) {
  auto dir = std::filesystem::canonical(captures_);
  Identity id = identity_of(dir);
  EXPECT_TRUE(namespace_::identity_matches(dir, id));
  std::filesystem::create_directory_symlink(dir, tmp_.path() / "alias");
  EXPECT_FALSE(namespace_::identity_matches(tmp_.path() / "alias", id));
  // Reaches the same directory, as /t/caps/../caps does for /t/caps, but the spelling is not
  // canonical, so the match fails.
  EXPECT_FALSE(namespace_::identity_matches(dir / ".." / dir.filename(), id));
  id.inode += 1;
  EXPECT_FALSE(namespace_::identity_matches(dir, id));
}
