// Camera-buffer admission across processes: leases, the scan, the admission
// lock and the report.
#include "resources/buffers/buffers.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "analytics/bytes.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "resources/limits.hpp"
#include "storage/manager.hpp"

using namespace rudivedava;
using namespace rudivedava::resources;
using rdv_fixtures::error_of;

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// Gives each test its own session directory, named through the environment but not created here.
// The variable is set before the monitor is built, as members are built in the order they're
// declared.
class Buffers : public ::testing::Test {
 protected:
  rdv_fixtures::TempDir tmp{"rdv-buffers"};
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", (tmp / "state").string()};
  Monitor monitor;
  std::filesystem::path dir() const { return buffers::record_path(); }
  // A fixed budget of 512 MiB keeps the sums below independent of the memory of the host running
  // them.
  void SetUp() override { monitor.configure(Policy{std::nullopt, 512 * MiB}); }
};

// A child that takes the lease over as a worker does, says so on the pipe,
// and holds it until killed.
pid_t worker_holding(const std::filesystem::path& lease) {
  // The parent's read returns only once the child has written its byte, which it does after
  // locking, so the lease is held when this function returns. The child opens the file itself
  // because a flock belongs to the open file description. The lock is shared, so it can be taken
  // beside another shared holder.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(lease.c_str(), O_RDWR);
    ::flock(fd, LOCK_SH);
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c;
  (void)!::read(ready[0], &c, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  return pid;
}

// Waiting for the child matters as much as killing it: once it's reaped its descriptors are closed
// and its locks gone, so the next scan sees the lease as free.
void end(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// 1536 / 1024 gives 1.5. Sizes in KiB and MiB show one decimal, GiB two.
TEST(HumanBytes, Units) {
  EXPECT_EQ(analytics::human_bytes(1536), "1.5 KiB");
  EXPECT_EQ(analytics::human_bytes(300 * MiB), "300.0 MiB");
  EXPECT_EQ(analytics::human_bytes(std::uint64_t{2} << 30), "2.00 GiB");
}

// The name needs exactly 32 hexadecimal digits, in either letter case. The third path has the
// right length but ends in g, and one wrong character is enough to refuse it.
TEST(LeaseNames, OnlyTheExactForm) {
  EXPECT_TRUE(buffers::is_lease_path("/x/lease-0123456789abcdefABCDEF0123456789.json"));
  EXPECT_FALSE(buffers::is_lease_path("/x/lease-abc.json"));
  EXPECT_FALSE(buffers::is_lease_path("/x/lease-0123456789abcdefABCDEF012345678g.json"));
  EXPECT_FALSE(buffers::is_lease_path("/x/admission.lock"));
}

// Asking for usage is a pure query: a missing directory counts as no leases and must not be
// created by the question.
TEST_F(Buffers, UsageBeforeAnyCameraCreatesNothing) {
  auto u = buffers::usage();
  EXPECT_EQ(u.used_bytes, 0u);
  EXPECT_EQ(u.allocations, 0u);
  EXPECT_FALSE(std::filesystem::exists(dir()));
}

TEST_F(Buffers, BudgetIsReachedExactlyAndTheLimitMessageNamesTheSizes) {
  auto held = buffers::reserve(monitor, 300 * MiB);
  EXPECT_EQ(buffers::usage().used_bytes, 300 * MiB);  // held from creation: never stale
  // 300 + 213 = 513 MiB is one too many, while 300 + 212 below reaches 512 exactly and is
  // admitted, so the limit is inclusive.
  EXPECT_EQ(error_of([&] { buffers::reserve(monitor, 213 * MiB); }),
            "Camera buffer limit reached: 300.0 MiB reserved, 213.0 MiB needed, 512.0 MiB limit. Disconnect a camera "
            "or raise the camera-buffer budget.");
  EXPECT_EQ(error_of([&] { buffers::reserve(monitor, 0); }), "Camera buffer reservation must be positive.");
  auto second = buffers::reserve(monitor, 212 * MiB);
  EXPECT_EQ(buffers::usage().allocations, 2u);
  // The path is copied first, because the lease object that knows it is gone after the reset.
  const auto path = second->path();
  second.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(buffers::usage().used_bytes, 300 * MiB);
}

// Hands a lease from the process that reserved it to a worker, then lets the worker die without
// any cleanup of its own.
TEST_F(Buffers, AWorkerKeepsTheLeaseAndItsDeathFreesIt) {
  auto lease = buffers::reserve(monitor, 100 * MiB);
  pid_t worker = worker_holding(lease->path());
  // Let go only after the worker has its lock. In the other order there would be a moment with no
  // holder, when a scan could take the lease for stale.
  lease->release_hold();
  const auto path = lease->path();
  lease.reset();  // the worker holds it: left in place
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(buffers::usage().used_bytes, 100 * MiB);
  end(worker);
  // This scan is what removes the dead worker's file, so the check that it's gone has to come
  // after it.
  EXPECT_EQ(buffers::usage().used_bytes, 0u);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Six processes compete for room that fits four, each reporting its outcome as one byte on a
// shared pipe.
TEST_F(Buffers, ConcurrentReservesStayWithinTheBudget) {
  std::vector<pid_t> children;
  int results[2];
  ASSERT_EQ(::pipe(results), 0);
  for (int i = 0; i < 6; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // 1: admitted; 0: refused for the budget; 2: refused otherwise. A
      // busy admission lock asks the caller to try again, as a loaded host
      // may make six children wait past its bound.
      char ok = 2;
      // Only a busy lock leads to another attempt; admission and other refusals end the loop. If
      // all 50 attempts find it busy, the answer stays 2 and counts as neither admitted nor
      // refused.
      for (int attempt = 0; attempt < 50; ++attempt) {
        try {
          auto lease = buffers::reserve(monitor, 120 * MiB);
          // Reported from inside the scope of the lease, after which the child sleeps. Leaving the
          // scope would free the 120 MiB and let a fifth child in.
          ok = 1;
          (void)!::write(results[1], &ok, 1);
          ::pause();  // hold it
        } catch (const std::exception& e) {
          const std::string text = e.what();
          if (text.find("busy") != std::string::npos) continue;
          ok = text.find("Camera buffer limit reached") != std::string::npos ? 0 : 2;
        }
        break;
      }
      (void)!::write(results[1], &ok, 1);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  int admitted = 0;
  int refused = 0;
  // Each read takes one child's answer, so nothing is judged until all six have decided.
  for (int i = 0; i < 6; ++i) {
    char ok = 2;
    ASSERT_EQ(::read(results[0], &ok, 1), 1);
    if (ok == 1) ++admitted;
    if (ok == 0) ++refused;
  }
  // 4 x 120 MiB fit in 512 MiB, a fifth does not.
  EXPECT_EQ(admitted, 4);
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(buffers::usage().used_bytes, 480 * MiB);
  // Refused children have already exited but are not yet reaped, so their process ids are still
  // theirs; the kill does nothing to them and the wait collects them.
  for (pid_t p : children) end(p);
  ::close(results[0]);
  ::close(results[1]);
  // The admitted children were killed outright and could not delete their leases. The count
  // reaches zero because the scan finds that nobody holds them.
  EXPECT_EQ(buffers::usage().allocations, 0u);
}

TEST_F(Buffers, TheAdmissionLockIsWaitedForAtMost750Ms) {
  // Leaves the lock file behind, which the opens below rely on, since they don't create it.
  auto first = buffers::reserve(monitor, 1 * MiB);
  int fd = ::open((dir() / "admission.lock").c_str(), O_RDWR);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child needs an open of its own. The inherited descriptor shares its lock with the
    // parent, whose attempts in the loop below would then succeed forever.
    int own = ::open((dir() / "admission.lock").c_str(), O_RDWR);
    ::flock(own, LOCK_EX);
    ::pause();
    ::_exit(0);
  }
  // Wait until the child holds it.
  while (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
    ::usleep(1000);
  }
  const auto start = std::chrono::steady_clock::now();
  const std::string err = error_of([&] { buffers::reserve(monitor, 1 * MiB); });
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(err.starts_with("Camera buffer manager is busy; try again shortly.")) << err;
  // The lower bound is set a little under 750 ms for timing slack. It proves that the call waited
  // instead of failing at once; no upper bound is checked.
  EXPECT_GE(waited, std::chrono::milliseconds(700));
  end(pid);
  ::close(fd);
}

TEST_F(Buffers, RecordsAreCheckedAndDamagedLiveLeasesAreSkippedWithAWarning) {
  auto lease = buffers::reserve(monitor, 1 * MiB);
  // An empty error means the record is accepted, as in the object and array forms. The 257 blanks
  // are refused for their size, not as bad JSON, and column 35 is the closing quote of "x".
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"version":1,"capacity_bytes":5})", ""},
      {"[1,5]", ""},
      {std::string(257, ' '), "Camera buffer reservation is too large."},
      {R"({"version":2,"capacity_bytes":1})", "Camera buffer reservation has an invalid size or version."},
      {R"({"version":1,"capacity_bytes":0})", "Camera buffer reservation has an invalid size or version."},
      {R"({"version":1,"capacity_bytes":1,"x":1})",
       "Camera buffer reservation is unreadable.: unknown field `x`, expected `version` or `capacity_bytes` at line 1 "
       "column 35"},
      {R"({"version":1})",
       "Camera buffer reservation is unreadable.: missing field `capacity_bytes` at line 1 column 13"},
  };
  const auto file = dir() / "lease-00000000000000000000000000000001.json";
  for (const auto& c : cases) {
    { std::ofstream(file, std::ios::trunc) << c.text; }
    auto fd = buffers::open_record(file);
    const std::string err = error_of([&] { buffers::Record::deserialize(fd.get()); }, "");
    EXPECT_EQ(err, c.error) << c.text.substr(0, 50);
  }
  // Held and damaged: skipped with a warning, counted at its declared size.
  { std::ofstream(file, std::ios::trunc) << R"({"version":2,"capacity_bytes":4194304})"; }
  pid_t holder = worker_holding(file);
  auto u = buffers::usage();
  // 4194304 bytes is 4 MiB. The record's version is refused, yet its size still counts while
  // someone holds it, so live memory isn't handed out twice.
  EXPECT_EQ(u.used_bytes, 1 * MiB + 4 * MiB);
  ASSERT_EQ(u.warnings.size(), 1u);
  EXPECT_NE(u.warnings[0].find(file.string()), std::string::npos);
  // A damaged lease must not block others. The new lease isn't kept, so it's given back at once.
  EXPECT_NO_THROW(buffers::reserve(monitor, 1 * MiB));
  end(holder);
  // Nobody holds it now: removed as stale.
  EXPECT_EQ(buffers::usage().warnings.size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(file));
  // Not a regular file: refused.
  std::filesystem::create_directory(file);
  // Unlike a damaged file, a directory under a lease name makes the whole query fail instead of
  // adding a warning.
  EXPECT_EQ(error_of([] { buffers::usage(); }), "Camera buffer reservation is not a regular file.");
  std::filesystem::remove(file);
}

TEST_F(Buffers, TheReport) {
  auto lease = buffers::reserve(monitor, 64 * MiB);
  rudivedava::storage::Ledgers ledgers;
  json::Value r = snapshot(monitor, ledgers);
  EXPECT_EQ(r["policy"]["buffer_bytes"], 512 * MiB);
  EXPECT_TRUE(r["policy"]["cpu_threads"].is_null());
  EXPECT_EQ(r["effective"]["buffer_bytes"], 512 * MiB);
  EXPECT_GE(r["effective"]["cpu_threads"].get<std::uint32_t>(), 1u);
  EXPECT_EQ(r["buffers"]["used_bytes"], 64 * MiB);
  EXPECT_EQ(r["buffers"]["allocations"], 1);
  // 512 - 64 = 448 MiB is what the budget leaves. The other headroom figure is only bounded from
  // above, as it may be lower on a given host.
  EXPECT_EQ(r["buffers"]["budget_headroom_bytes"], 448 * MiB);
  EXPECT_LE(r["buffers"]["headroom_bytes"].get<std::uint64_t>(), 448 * MiB);
  for (const char* k : {"cpu_percent", "cpu_cores", "memory_total", "memory_available", "pressure"}) {
    EXPECT_TRUE(r["host"].contains(k)) << k;
  }
  EXPECT_TRUE(r.contains("storage"));
  // Unreadable usage: the report still comes, with an error object.
  ::chmod(dir().c_str(), 0);
  json::Value broken = snapshot(monitor, ledgers);
  ::chmod(dir().c_str(), 0700);
  // Root may read the directory whatever its mode, so the error object is expected for other users
  // only. The mode is restored before this check, so a failure can't leave the directory locked.
  if (::geteuid() != 0) {
    EXPECT_TRUE(broken["buffers"].contains("error"));
  }
}

}  // namespace
