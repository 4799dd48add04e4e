// Several processes of one user sharing a ledger, and writers killed at
// arbitrary points: the ledger must replay to a consistent state that never
// claims or deletes a file it does not own.

#include <csignal>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "statefile/statefile.hpp"
#include "storage/admission.hpp"
#include "storage/ledger.hpp"
#include "storage/status.hpp"
#include "storage_fixture.hpp"

using namespace rudivedava;
using namespace rudivedava::storage;
using rdv_test::error_of;
using rdv_test::policy_with;

namespace {

// Runs fn in a child process; the child's exit status says whether it threw.
template <class Fn>
pid_t spawn(Fn&& fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int code = 0;
    try {
      fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child failed: %s\n", e.what());
      code = 1;
    }
    ::_exit(code);
  }
  return pid;
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

class Processes : public rdv_test::StorageTest {
 protected:
  // Every entry is settled and, unless marked changed, names a file whose
  // size and digest are exactly what was recorded.
  void expect_consistent(const Locked& held) {
    std::set<std::string> ids, paths;
    for (const auto& e : held.entries()) {
      EXPECT_TRUE(ids.insert(e.id).second);
      EXPECT_TRUE(paths.insert(e.path).second);
      EXPECT_FALSE(e.lease) << e.path << " still leased after its writer died";
      EXPECT_EQ(e.reserved, 0u) << e.path;
      if (e.changed) continue;
      ASSERT_TRUE(e.sha256) << e.path;
      ASSERT_TRUE(std::filesystem::exists(e.path)) << e.path;
      EXPECT_EQ(std::filesystem::file_size(e.path), e.bytes) << e.path;
      EXPECT_EQ(file_sha256(e.path), *e.sha256) << e.path;
    }
  }
};

TEST_F(Processes, ConcurrentWritersShareOneLedger) {
  { open(); }  // this process caches the empty ledger
  constexpr int kChildren = 6, kFiles = 15;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    children.push_back(spawn([&, c] {
      forget_cached_ledgers();
      for (int i = 0; i < kFiles; ++i) {
        std::string content = fmt::format("child {} file {}", c, i);
        Saved s = save_bytes(content, capture(fmt::format("c{}-{}.png", c, i)), policy_with(1ull << 30, 10000));
        if (s.bytes != content.size()) throw Error("short save");
        // Reading in between: every open replays the others' records.
        if (i % 5 == 0) quota_status();
      }
    }));
  }
  for (pid_t p : children) EXPECT_EQ(reap(p), 0);
  {
    // The cached copy is stale; the journal and the ledger stamp tell.
    auto held = open();
    EXPECT_EQ(held.entries().size(), static_cast<std::size_t>(kChildren * kFiles));
    expect_consistent(held);
  }
  forget_cached_ledgers();
  EXPECT_EQ(entry_count(), static_cast<std::size_t>(kChildren * kFiles));
  EXPECT_EQ(usage().files, static_cast<std::uint64_t>(kChildren * kFiles));
}

TEST_F(Processes, ConcurrentRetentionDeletesOnlyOwnedFiles) {
  rdv_test::write_file(capture("foreign.png"), "not ours");
  constexpr int kChildren = 4, kFiles = 20;
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    children.push_back(spawn([&, c] {
      for (int i = 0; i < kFiles; ++i) {
        save_bytes(fmt::format("{}-{}", c, i), capture(fmt::format("r{}-{}.png", c, i)),
                   policy_with(1ull << 30, 25, "delete-oldest"));
      }
    }));
  }
  for (pid_t p : children) EXPECT_EQ(reap(p), 0);
  forget_cached_ledgers();
  auto held = open();
  EXPECT_LE(held.entries().size(), 25u);
  expect_consistent(held);
  // Files on disk are exactly the ledger's, plus the foreign one.
  std::set<std::string> recorded;
  for (const auto& e : held.entries()) recorded.insert(e.path);
  for (const auto& f : std::filesystem::directory_iterator(captures_)) {
    auto p = std::filesystem::canonical(f.path()).native();
    if (f.path().filename() == "foreign.png") continue;
    EXPECT_TRUE(recorded.contains(p)) << p << " is on disk but not in the ledger";
  }
  EXPECT_EQ(rdv_test::read_file(capture("foreign.png")), "not ours");
}

TEST_F(Processes, WritersKilledAtAnyPointLeaveAConsistentLedger) {
  rdv_test::write_file(capture("foreign.png"), "not ours");
  std::string big(256 << 10, 'k');
  for (int round = 0; round < 24; ++round) {
    pid_t child = spawn([&, round] {
      for (int i = 0;; ++i) {
        auto name = capture(fmt::format("k{}-{}.raw", round, i));
        if (i % 2 == 0) {
          save_bytes(big, name, policy_with(1ull << 30, 30, "delete-oldest"));
        } else {
          StorageWriter w = create_writer(name, policy_with(1ull << 30, 30, "delete-oldest"), big.size());
          for (std::size_t off = 0; off < big.size(); off += 4096) w.write_all(big.data() + off, 4096);
          finish_output(w);
        }
      }
    });
    // Spread the kills over the save cycle: reservation, writing, flushing, confirming.
    std::this_thread::sleep_for(std::chrono::microseconds(2500 * round + 300));
    ::kill(child, SIGKILL);
    int status = reap(child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "round " << round << " status " << status;

    forget_cached_ledgers();
    auto held = open();
    held.refresh(true);
    expect_consistent(held);
  }
  EXPECT_EQ(rdv_test::read_file(capture("foreign.png")), "not ours");
  // Whatever the kills left, later saves work normally.
  save_bytes("after", capture("after.png"), policy_with(1ull << 30, 30, "delete-oldest"));
}

TEST_F(Processes, AHalfWrittenFileOfADeadWriterIsKeptButNeverOwned) {
  pid_t child = spawn([&] {
    StorageWriter w = create_writer(capture("half.mp4"), policy_with(1ull << 30, 100), 1000);
    w.write_all(std::string(400, 'h'));
    ::_exit(0);  // dies without finishing
  });
  EXPECT_EQ(reap(child), 0);
  auto held = open();
  ASSERT_EQ(held.entries().size(), 1u);
  const Entry& e = held.entries()[0];
  EXPECT_TRUE(e.changed);
  EXPECT_FALSE(e.lease);
  EXPECT_FALSE(e.sha256);
  EXPECT_EQ(e.bytes, 400u);
  EXPECT_EQ(e.reserved, 0u);
  EXPECT_FALSE(is_removable(e));
  EXPECT_TRUE(std::filesystem::exists(capture("half.mp4")));
  EXPECT_FALSE(std::filesystem::exists(state_ / lease_name(e.id)));
}

TEST_F(Processes, AnotherProcessHoldingTheLockMakesOpensBusy) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = spawn([&] {
    auto held = open();
    char c = 1;
    if (::write(ready[1], &c, 1) != 1) throw Error("pipe");
    std::this_thread::sleep_for(std::chrono::milliseconds(5600));
  });
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  auto start = std::chrono::steady_clock::now();
  try {
    save_bytes("x", capture("x.png"), StoragePolicy{});
    ADD_FAILURE() << "admitted while another process held the manager";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "storage manager is busy; retry after other capture processes finish bookkeeping");
    EXPECT_TRUE(is_busy(e.context("outer")));
  }
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_EQ(reap(child), 0);
  ::close(ready[0]);
  ::close(ready[1]);
  save_bytes("x", capture("x.png"), StoragePolicy{});
}

TEST_F(Processes, FlockExcludesOtherProcesses) {
  auto file = tmp_.path() / "doc.lock";
  auto mine = statefile::Lock::open(file, {}, "create test lock");
  mine.wait();
  pid_t child = spawn([&] {
    auto theirs = statefile::Lock::open(file, {}, "create test lock");
    if (theirs.try_now()) throw Error("took a held lock");
  });
  EXPECT_EQ(reap(child), 0);
}
