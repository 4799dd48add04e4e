// Listing, copying and removing retained workspaces that were reserved by
// hand in a private state directory.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "dataset/task/task.hpp"
#include "storage_namespace/workspace.hpp"
#include "storage/writer.hpp"
#include "workspace_fixture.hpp"

using namespace rudivedava;
using namespace rudivedava::storage;
using namespace rudivedava::storage::namespace_;
using rdv_fixtures::error_of;
namespace fs = std::filesystem;

namespace {

// The fixture's two helpers each run a complete listing and pick one record out of it. The other
// records are dropped when the helper returns, which is why a test can call recovered() for one
// reservation and then for another.
class Workspaces : public rdv_test::WorkspaceTest {
 protected:
  // The listing of one reservation.
  NamespaceRecovery listed(const std::string& id) {
    for (auto& r : list_workspaces()) {
      if (r.id == id) return r;
    }
    // An unknown id fails the test without stopping it, and the empty record lets the caller carry
    // on.
    ADD_FAILURE() << "no listing for " << id;
    return {};
  }
  RecoveredRef recovered(const std::string& id) {
    NamespaceRecovery r = listed(id);
    EXPECT_TRUE(r.recovered) << r.error.value_or("");
    return r.recovered;
  }
};

// A child that holds a lease file's lock until the pipe closes.
struct LeaseHolder {
  // Returns once the child has reported its lock, so a listing made after construction is sure to
  // meet it.
  explicit LeaseHolder(const fs::path& lease) {
    int ready[2], stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0) std::abort();
    pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(stop[1]);
      // The child opens the file itself after the fork. A flock belongs to the open file
      // description, so this lock conflicts with one that the parent tries through its own open.
      int fd = ::open(lease.c_str(), O_RDWR | O_CREAT, 0600);
      ::flock(fd, LOCK_EX);
      // The byte goes out after flock returns; sent earlier, it would let the parent run on before
      // the lock is held.
      char c = 1;
      (void)!::write(ready[1], &c, 1);
      (void)!::read(stop[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    // The parent has closed its copy of the write end, so a child that dies early ends this read
    // instead of blocking it for good.
    char c;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    stop_fd = stop[1];
  }
  // Closing the pipe ends the child's blocked read, and its exit drops the lock. Waiting for the
  // child makes sure that the lock is gone on return and leaves no zombie.
  ~LeaseHolder() {
    ::close(stop_fd);
    int status;
    ::waitpid(pid, &status, 0);
  }
  pid_t pid;
  int stop_fd;
};

}  // namespace

// Each reservation is brought into a different state, then a single listing must take over the
// good one and give every other its own reason for refusal.
TEST_F(Workspaces, ListingTakesOverOnlyWhatItMay) {
  Entry good = reserve("good");
  Entry pending = reserve("pending", Phase::pending);
  Entry owned = reserve("owned");
  Entry moved_parent = reserve("moved-parent");
  Entry deleted = reserve("deleted");
  Entry shared = reserve("shared");
  Entry replaced = reserve("replaced");
  Entry contested = reserve("contested");
  {
    // The ledger is held in its own block, because other ledger operations are refused as busy
    // while it stays open.
    auto held = open_ledger(state_);
    for (std::size_t i = 0; i < held.entries().size(); ++i) {
      // Another process will lock the lease files of both owned and contested. Only owned also has
      // the lease named in its entry, and that decides which of the two messages it gets.
      if (held.entries()[i].id == owned.id) held.entry_mut(i).lease = lease_name(owned.id);
      // An inode one higher than the real one makes the recorded parent a different directory,
      // though the path still resolves.
      if (held.entries()[i].id == moved_parent.id) held.entry_mut(i).namespace_->parent_identity.inode += 1;
    }
    append_journal(held);
  }
  LeaseHolder owner(state_ / lease_name(owned.id));
  // The second child inherits the first holder's stop pipe. Destruction in reverse order ends this
  // child first; the other way round, the first child would see no end of its pipe and its
  // destructor would hang.
  LeaseHolder other_recovery(state_ / lease_name(contested.id));
  fs::remove_all(deleted.path);
  ::chmod(shared.path.c_str(), 0750);  // mode bits: the tests may run as root
  fs::rename(replaced.path, base_ / "elsewhere");
  // The original lives on under its new name, so its inode number cannot be reused for this
  // directory. Mode 0700 keeps the privacy refusal out of the way, leaving identity as the
  // difference.
  fs::create_directory(replaced.path);
  ::chmod(replaced.path.c_str(), 0700);

  // Keyed by id, since the order of the listing is not part of the test. An empty text stands for
  // a successful recovery.
  std::map<std::string, std::string> expected = {
      {good.id, ""},
      {pending.id, "Workspace publication did not finish; reservation retained for review."},
      {owned.id, "This workspace is still owned by a running session."},
      {moved_parent.id, "The original workspace parent changed; reservation retained."},
      {deleted.id, "retained namespace ancestry changed"},
      {shared.id, "Retained workspace must remain private to its owner."},
      {replaced.id, "The original workspace directory changed; reservation retained."},
      {contested.id, "another recovery owns this workspace: Resource temporarily unavailable"},
  };
  auto records = list_workspaces();
  ASSERT_EQ(records.size(), expected.size());
  for (const auto& r : records) {
    EXPECT_EQ(r.error.value_or(""), expected.at(r.id)) << r.path;
    // A record carries either a recovered workspace or an error, never both and never neither.
    EXPECT_EQ(r.recovered != nullptr, !r.error) << r.path;
    EXPECT_EQ(r.reserved_bytes, 4u << 20);
  }
  // The lease taken is journaled and keeps the workspace for this process.
  EXPECT_EQ(entry(good.id)->lease, lease_name(good.id));
  // The first listing's records are still alive here and hold the lease, so a second listing in
  // the same process is refused too.
  EXPECT_EQ(listed(good.id).error, "This workspace is still owned by a running session.");
}

TEST_F(Workspaces, CopiesTheDatabaseAndLogIntoANewFolder) {
  Entry e = reserve("ns", Phase::retained, 4 << 20, 50);
  rdv_test::write_file(fs::path(e.path) / kLogFile, "log bytes");
  RecoveredRef r = recovered(e.id);
  const fs::path out = base_ / "copy";
  copy_workspace(*r, out, StoragePolicy{});
  EXPECT_EQ(rdv_test::read_file(out / kDatabaseFile), rdv_test::read_file(fs::path(e.path) / kDatabaseFile));
  EXPECT_EQ(rdv_test::read_file(out / kLogFile), "log bytes");
  EXPECT_TRUE(fs::exists(fs::path(e.path) / kDatabaseFile));  // the workspace is untouched

  // Never over an existing folder, nor into a namespace.
  EXPECT_EQ(error_of([&] { copy_workspace(*r, out, StoragePolicy{}); }),
            "cannot create a new anchored export folder: File exists");
  Entry other = reserve("other");
  // The refusal must come before the folder is made, as the check after it shows.
  EXPECT_EQ(error_of([&] { copy_workspace(*r, fs::path(other.path) / "inside", StoragePolicy{}); }),
            "output belongs to a reserved task namespace; ordinary writable dataset and capture operations are refused");
  EXPECT_FALSE(fs::exists(fs::path(other.path) / "inside"));

  // The whole copy must fit the budget before anything is made.
  std::uint64_t total = fs::file_size(out / kDatabaseFile) + 9;
  StoragePolicy tight;
  // Reservations count in full, the finished copy by its file sizes. With a database of 1000
  // bytes, total is 1009, the limit is 8390625 and 8389617 are in use, so 1008 are free where 1009
  // are needed.
  tight.max_bytes = 2 * (4 << 20) + total + total - 1;  // two reservations, the first copy, one byte short
  EXPECT_EQ(error_of([&] { copy_workspace(*r, base_ / "tight", tight); }),
            fmt::format("Storage full: workspace copy needs {} additional bytes.", total));
  EXPECT_FALSE(fs::exists(base_ / "tight"));
}

TEST_F(Workspaces, ALargeDatabaseIsCopiedWholeAndRecordedWithItsDigest) {
  // Several copy pieces and writeback windows, and a tail shorter than either.
  Entry e = reserve("large", Phase::retained, 32 << 20);
  // 17825915 bytes, which fits the 32 MiB reserved above; a file larger than its reservation would
  // be refused.
  std::string bytes((17 << 20) + 123, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 11);
  rdv_test::write_file(fs::path(e.path) / kDatabaseFile, bytes);
  RecoveredRef r = recovered(e.id);
  const fs::path out = base_ / "large-copy";
  copy_workspace(*r, out, StoragePolicy{});
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 17 MiB.
  EXPECT_TRUE(rdv_test::read_file(out / kDatabaseFile) == bytes);
  auto held = open_ledger(state_);
  // The copy has a ledger entry of its own, recorded under the resolved path, hence the canonical
  // folder.
  auto copied = std::find_if(held.entries().begin(), held.entries().end(),
                             [&](const Entry& x) { return x.path == (fs::canonical(out) / kDatabaseFile).native(); });
  ASSERT_NE(copied, held.entries().end());
  EXPECT_EQ(copied->bytes, bytes.size());
  EXPECT_EQ(copied->sha256, sys::sha256_hex(bytes));
}

TEST_F(Workspaces, CopyRefusesFilesItCannotTrust) {
  Entry linked = reserve("linked");
  // A second hard link lets the database be changed through a name outside the workspace.
  ASSERT_EQ(::link((fs::path(linked.path) / kDatabaseFile).c_str(), (base_ / "second-name").c_str()), 0);
  Entry big = reserve("big", Phase::retained, 4096);
  // Both workspaces are recovered without error; the refusals come from the copy.
  RecoveredRef l = recovered(linked.id);
  RecoveredRef b = recovered(big.id);
  EXPECT_EQ(error_of([&] { copy_workspace(*l, base_ / "c1", StoragePolicy{}); }),
            "Retained database has additional links.");
  EXPECT_EQ(error_of([&] { copy_workspace(*b, base_ / "c2", StoragePolicy{}); }),
            "Workspace files exceed their reservation; copy refused.");
  EXPECT_FALSE(fs::exists(base_ / "c1"));

  // A file that grew or shrank since it was measured.
  for (std::uint64_t claimed : {100u, 300u}) {
    rdv_test::write_file(base_ / "src", std::string(200, 's'));
    std::vector<WorkspaceFile> files;
    files.push_back(WorkspaceFile{"task.duckdb", sys::Fd(::open((base_ / "src").c_str(), O_RDONLY)), claimed});
    // Each round needs its own destination, because an existing folder is refused.
    auto planned = output_directory::anchor_root(base_ / ("dest" + std::to_string(claimed)), std::nullopt);
    auto folder = output_directory::create_folder(planned);
    EXPECT_EQ(error_of([&] { copy_files(ledgers_, files, *folder->directory, folder, state_, StoragePolicy{}); }),
              "Retained database changed while copying.");
  }
}

TEST_F(Workspaces, RemovalProvesTheFolderGoneBeforeReleasing) {
  Entry e = reserve("ns");
  // A nested folder with a file in it makes the removal descend below the top level.
  fs::create_directories(fs::path(e.path) / "spill");
  rdv_test::write_file(fs::path(e.path) / "spill" / "x", "spilled");
  RecoveredRef r = recovered(e.id);
  remove_workspace(*r);
  EXPECT_FALSE(fs::exists(e.path));
  EXPECT_FALSE(entry(e.id));
  EXPECT_FALSE(fs::exists(state_ / lease_name(e.id)));
  remove_workspace(*r);  // done: returns at once
  EXPECT_EQ(error_of([&] { copy_workspace(*r, base_ / "late", StoragePolicy{}); }), "Workspace was already removed.");

  // Moved away after the listing: nothing is released.
  Entry m = reserve("moving");
  RecoveredRef rm = recovered(m.id);
  fs::rename(m.path, base_ / "away");
  // Compares the 22 characters of the fixed prefix and leaves the rest of the message open.
  EXPECT_EQ(error_of([&] { remove_workspace(*rm); }).substr(0, 22), "export folder changed:");
  EXPECT_TRUE(entry(m.id));
  EXPECT_TRUE(fs::exists(base_ / "away" / kDatabaseFile));
}

TEST_F(Workspaces, TheProofFindsAHeldFolderStillReachable) {
  Entry e = reserve("ns");
  RecoveredRef r = recovered(e.id);
  const auto& lease = r->lease();
  auto budget = dataset::task::TaskExtentBudget::create(e.reserved);
  auto st = statefile::status(lease->directory()->directory->fd()).value();
  rudivedava_task_namespace* ns = nullptr;
  dataset::task::create_namespace(e.path.c_str(), static_cast<std::int64_t>(st.device), st.inode, *budget, &ns);
  dataset::task::TaskDataset context(
      dataset::task::TaskDataset::Parts{std::nullopt, lease, lease->directory(), budget, ns, nullptr});
  context.mark_namespace_removed();  // as if removed, while the folder lives on under another name
  // The old path is now absent, yet the held directory still exists. The proof must therefore not
  // take a missing name for a removed folder.
  fs::rename(e.path, base_ / "hidden");
  EXPECT_EQ(error_of([&] { prove_removal(context); }),
            "original task namespace still exists; storage reservation retained");
  EXPECT_TRUE(fs::is_directory(base_ / "hidden"));
  EXPECT_TRUE(fs::exists(base_ / "hidden" / kDatabaseFile));
}

TEST_F(Workspaces, AReleaseThatFailedIsRetriedWithoutTouchingFiles) {
  Entry e = reserve("ns");
  RecoveredRef r = recovered(e.id);
  // Does the first half of a removal: the files go and a receipt is kept, while the ledger entry
  // stays.
  remove_files(*r);
  ASSERT_TRUE(r->receipt);
  fs::create_directory(e.path);  // something new under the old name must survive the retry
  {
    // Holding the ledger makes the release fail as busy, so the entry must survive this attempt.
    Locked busy = open_ledger(state_);
    EXPECT_EQ(error_of([&] { remove_workspace(*r); }),
              "storage manager is busy; retry after other capture processes finish bookkeeping");
  }
  EXPECT_TRUE(entry(e.id));
  // With the receipt in place, the retry releases the entry and leaves the new folder at the old
  // path alone.
  remove_workspace(*r);
  EXPECT_FALSE(entry(e.id));
  EXPECT_TRUE(fs::is_directory(e.path));
}

TEST_F(Workspaces, AProcessKilledBeforeTheReleaseKeepsTheReservation) {
  Entry e = reserve("ns");
  pid_t child = ::fork();
  if (child == 0) {
    // The fork copied the parent's cached ledgers, so the child drops them and opens its own.
    forget_cached_ledgers();
    for (auto& rec : list_workspaces()) {
      // Stops short of remove_workspace, so the files are gone but nothing has been released when
      // the child dies.
      if (rec.id == e.id && rec.recovered) remove_files(*rec.recovered);
    }
    ::raise(SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // The child worked on the ledger in the meantime, so the parent must not answer from its cache.
  forget_cached_ledgers();
  EXPECT_FALSE(fs::exists(e.path));
  NamespaceRecovery after = listed(e.id);
  EXPECT_EQ(after.error, "retained namespace ancestry changed");
  // The bytes stay reserved although the folder is gone, since no release was recorded.
  EXPECT_EQ(entry(e.id)->reserved, e.reserved);
}
