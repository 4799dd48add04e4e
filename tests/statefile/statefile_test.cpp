/*
 * Runs the statefile functions against the real file system and checks where directories resolve,
 * which files are accepted, how a file is replaced, which leftovers are removed and how locks
 * exclude one another. Tests that write to disk do so in a scratch folder of their own, and
 * environment changes last only for a scope, so no test depends on another. Expected refusals are
 * compared as whole texts, which pins down which check fired as well as the fact that one did.
 */
#include <atomic>
#include <cerrno>
#include <thread>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "error/error.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/flock_waiters.hpp"
#include "fixtures/wait_for.hpp"
#include "statefile/statefile.hpp"
#include "statefile/test_support.hpp"

using namespace rudivedava;
namespace fs = std::filesystem;
using rdv_test::ScopedEnv;
using rdv_test::TempDir;

namespace {

// Turns a call into comparable text: the message of its error, or "(accepted)" if it returns
// normally. One comparison then covers both the outcome and the wording.
template <class Fn>
std::string refusal(Fn&& fn) {
  return rdv_fixtures::error_of(std::forward<Fn>(fn), "(accepted)");
}

// The {} takes the file's path. The first text answers a wrong kind or size of file, the second a
// mode that is open to others.
const statefile::Messages kMessages{"invalid test file {}", "test file must be private: {}"};

// Counts direct entries only, so a file inside a subdirectory adds nothing.
std::size_t count_entries(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

}  // namespace

// Only paths are computed here, so the directories in the table need not exist.
TEST(StateDirs, FollowXdgHomeAndTheOverride) {
  struct Case {
    std::optional<std::string> xdg_state, xdg_runtime, home;
    std::string state, runtime;
  };
  // With HOME unset or empty, the system's temporary directory stands in for it, as the last two
  // cases expect.
  std::string tmp = fs::temp_directory_path().string();
  const Case cases[] = {
      {"/var/st", "/run/user/501", "/home/a", "/var/st/rudivedava", "/run/user/501/rudivedava"},
      // Relative or empty XDG values are ignored, not resolved.
      {"st", "run/user/501", "/home/a", "/home/a/.local/state/rudivedava",
       "/home/a/.cache/rudivedava/sessions"},
      {"", "", "/home/a", "/home/a/.local/state/rudivedava", "/home/a/.cache/rudivedava/sessions"},
      // HOME is used as given, relative or not.
      {std::nullopt, std::nullopt, "rel", "rel/.local/state/rudivedava", "rel/.cache/rudivedava/sessions"},
      {std::nullopt, std::nullopt, std::nullopt, tmp + "/.local/state/rudivedava",
       tmp + "/.cache/rudivedava/sessions"},
      {std::nullopt, std::nullopt, "", tmp + "/.local/state/rudivedava", tmp + "/.cache/rudivedava/sessions"},
  };
  // The override must be unset for the whole table, since state_dir() equals default_state_dir()
  // only without it.
  ScopedEnv no_override("RUDIVEDAVA_SESSION_DIR", std::nullopt);
  for (const auto& c : cases) {
    // The guards live for one iteration, so each case starts from the original environment.
    ScopedEnv a("XDG_STATE_HOME", c.xdg_state), b("XDG_RUNTIME_DIR", c.xdg_runtime), h("HOME", c.home);
    EXPECT_EQ(statefile::default_state_dir().string(), c.state);
    EXPECT_EQ(statefile::default_runtime_dir().string(), c.runtime);
    EXPECT_EQ(statefile::state_dir(), statefile::default_state_dir());
  }
  {
    // The override serves both directories exactly as given, with no program name appended.
    ScopedEnv o("RUDIVEDAVA_SESSION_DIR", "/x/session");
    EXPECT_EQ(statefile::state_dir().string(), "/x/session");
    EXPECT_EQ(statefile::runtime_dir().string(), "/x/session");
  }
  ScopedEnv empty("RUDIVEDAVA_SESSION_DIR", "");
  EXPECT_FALSE(statefile::session_dir_override());
}

TEST(StateDirs, PreparedPrivatelyAndCanonically) {
  TempDir tmp;
  fs::path dir = tmp / "a/b/state";
  // None of a, b or state exists yet, and the "./" shows that the returned path is canonical
  // rather than the argument echoed back.
  fs::path canonical = statefile::prepare_dir(tmp / "a/./b/state");
  EXPECT_EQ(canonical, fs::canonical(dir));
  EXPECT_EQ(rdv_test::mode_of(dir), 0700u);
  // Parents created on the way are private too, not just the last directory.
  EXPECT_EQ(rdv_test::mode_of(tmp / "a"), 0700u);

  fs::path open_dir = tmp / "open";
  // The umask can narrow the mode given to mkdir, so chmod sets 0755 exactly. An existing open
  // directory is refused, not tightened.
  ASSERT_EQ(::mkdir(open_dir.c_str(), 0755), 0);
  ::chmod(open_dir.c_str(), 0755);
  EXPECT_EQ(refusal([&] { statefile::prepare_dir(open_dir); }),
            "session directory must be private (chmod 700 " + open_dir.string() + ")");
}

TEST(StateDirs, CacheFollowsItsOverrideXdgAndHome) {
  struct Case {
    std::optional<std::string> override_dir, xdg_cache, home, cache;
  };
  // The override wins and is used as it stands; an empty one falls through to XDG_CACHE_HOME, and
  // a relative XDG value falls through to HOME. Unlike the state directory, the cache has no
  // temporary fallback: without HOME there is no value.
  const Case cases[] = {
      {"/x/cache", "/var/c", "/home/a", "/x/cache"},
      {"", "/var/c", "/home/a", "/var/c/rudivedava"},
      {std::nullopt, "rel/c", "/home/a", "/home/a/.cache/rudivedava"},
      {std::nullopt, std::nullopt, "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv o("RUDIVEDAVA_CACHE_DIR", c.override_dir), x("XDG_CACHE_HOME", c.xdg_cache), h("HOME", c.home);
    auto got = statefile::cache_dir();
    EXPECT_EQ(got ? std::optional<std::string>(got->string()) : std::nullopt, c.cache);
  }
}

TEST(StateFile, CheckRefusesAnythingButSmallPrivateRegularFiles) {
  TempDir tmp;
  auto f = tmp / "doc.json";
  rdv_test::write_file(f, std::string(10, 'x'));
  // The limit is inclusive: 10 bytes pass a limit of 10 and fail a limit of 9.
  EXPECT_EQ(statefile::check_file(f, 10, kMessages).size, 10u);
  EXPECT_EQ(refusal([&] { statefile::check_file(f, 9, kMessages); }), "invalid test file " + f.string());

  ::chmod(f.c_str(), 0640);
  // Read permission for the group alone is enough for a refusal.
  EXPECT_EQ(refusal([&] { statefile::check_file(f, 10, kMessages); }), "test file must be private: " + f.string());
  // Size is judged before permissions.
  ::chmod(f.c_str(), 0644);
  EXPECT_EQ(refusal([&] { statefile::check_file(f, 9, kMessages); }), "invalid test file " + f.string());

  auto target = tmp / "target";
  // The target is private and empty, so it would itself pass a limit of 0; the refusal below is
  // due to the link.
  rdv_test::write_file(target, "");
  auto link = tmp / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(refusal([&] { statefile::check_file(link, 0, kMessages); }), "invalid test file " + link.string());

  auto fifo = tmp / "fifo";
  // Opening a FIFO for reading normally blocks until a writer appears, so a read that did not
  // guard against this would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(refusal([&] { statefile::read(fifo, 100, kMessages); }), "invalid test file " + fifo.string());

  try {
    // A missing file raises an error that carries ENOENT instead of one of the kMessages texts, so
    // callers can tell absence from refusal.
    statefile::check_file(tmp / "absent", 10, kMessages);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.os_error(), ENOENT);
  }
}

TEST(StateFile, ReadGivesNothingForAMissingFileAndTheBytesOtherwise) {
  TempDir tmp;
  EXPECT_FALSE(statefile::read(tmp / "absent.json", 100));
  rdv_test::write_file(tmp / "doc.json", "{\"version\":1}");
  EXPECT_EQ(statefile::read(tmp / "doc.json", 100).value(), "{\"version\":1}");
  rdv_test::write_file(tmp / "empty.json", "");
  // An empty file gives an empty string, distinct from the empty optional for a missing file, and
  // fits even a limit of 0.
  EXPECT_EQ(statefile::read(tmp / "empty.json", 0).value(), "");
}

TEST(StateFile, ReplaceIsAtomicPrivateAndLeavesNoTemporaryFile) {
  TempDir tmp;
  statefile::replace(tmp.path(), "doc.json", "one");
  EXPECT_EQ(rdv_test::read_file(tmp / "doc.json"), "one");
  EXPECT_EQ(rdv_test::mode_of(tmp / "doc.json"), 0600u);
  statefile::replace(tmp.path(), "doc.json", "two", {.full_sync = false});
  EXPECT_EQ(rdv_test::read_file(tmp / "doc.json"), "two");
  // Two writes leave one entry, so neither left its temporary behind.
  EXPECT_EQ(count_entries(tmp.path()), 1u);

  // A temporary name that is taken is never written over; nothing changes.
  rdv_test::write_file(tmp / "busy.tmp", "someone else's");
  // Fixing the temporary name forces the collision. Only the failure is checked, not its wording.
  auto e = refusal([&] { statefile::replace(tmp.path(), "doc.json", "three", {.temp_name = "busy.tmp"}); });
  EXPECT_NE(e, "(accepted)");
  EXPECT_EQ(rdv_test::read_file(tmp / "busy.tmp"), "someone else's");
  EXPECT_EQ(rdv_test::read_file(tmp / "doc.json"), "two");

  // A rename that fails (the name is a non-empty directory) removes the temporary file.
  ASSERT_EQ(::mkdir((tmp / "dir.json").c_str(), 0700), 0);
  rdv_test::write_file(tmp / "dir.json" / "inside", "x");
  try {
    statefile::replace(tmp.path(), "dir.json", "bytes");
    FAIL();
  } catch (const Error& err) {
    // The cause of the failed rename must survive the cleanup of the temporary file.
    EXPECT_NE(err.os_error(), 0);
  }
  EXPECT_EQ(count_entries(tmp.path()), 3u);  // doc.json, busy.tmp, dir.json
}

// A folder that cannot be opened for its flush (write and search rights,
// no read right) still takes the rename: a store that treats the flush as
// best effort reports the save that happened, a store that requires it fails.
// Root reads any folder, so the check runs in a child as an ordinary user.
TEST(StateFile, AFailedFolderFlushFailsOnlyWhereItIsRequired) {
  // The child reports only through its exit status and leaves with _exit, so it never runs the
  // parent's test teardown.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group is dropped before the user, because a process that has given up root may no longer
    // change its group. Codes from 10 up mean that the setup failed.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    char pattern[] = "/tmp/rdv-flush-XXXXXX";
    if (!::mkdtemp(pattern)) ::_exit(11);
    fs::path dir = pattern;
    if (::chmod(dir.c_str(), 0300) != 0) ::_exit(12);
    // One bit per finding: 1 if the best-effort save failed, 2 if the required flush reported
    // success, 4 if the content is wrong. Their sum is at most 7, so it cannot be mistaken for a
    // setup code.
    int code = 0;
    try {
      statefile::replace(dir, "doc.json", "kept", {.directory_flush_required = false});
    } catch (const Error&) {
      code = 1;
    }
    try {
      statefile::replace(dir, "doc.json", "again");
      code |= 2;
    } catch (const Error&) {
    }
    ::chmod(dir.c_str(), 0700);
    std::error_code ec;
    // "again" is expected although that call failed, because the rename comes before the folder
    // flush. The mode is restored first so that remove_all can list the folder.
    if (rdv_test::read_file(dir / "doc.json") != "again") code |= 4;
    fs::remove_all(dir, ec);
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) >= 10) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "best-effort flush reported a failure";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "required flush failure was not reported";
  EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "the renamed file is not in place";
}

TEST(StateFile, OnlyUnlockedRegularFilesAreSweptAsLeftovers) {
  TempDir tmp;
  for (const char* name : {"free.tmp", "held.tmp", "full.lease"}) rdv_test::write_file(tmp / name, "x");
  // An flock belongs to the open file description, so this one also conflicts with a descriptor
  // that remove_unheld opens in the same process.
  int holder = ::open((tmp / "held.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // a live writer, through its own descriptor
  ASSERT_EQ(::mkdir((tmp / "dir.tmp").c_str(), 0700), 0);
  rdv_test::write_file(tmp / "target", "kept");
  // The link leads to an unlocked regular file, so following it would make it look removable.
  ASSERT_EQ(::symlink("target", (tmp / "link.tmp").c_str()), 0);

  EXPECT_TRUE(statefile::remove_unheld(tmp / "free.tmp"));
  EXPECT_FALSE(statefile::remove_unheld(tmp / "held.tmp"));
  EXPECT_FALSE(statefile::remove_unheld(tmp / "full.lease", 0));  // not of the expected size
  EXPECT_FALSE(statefile::remove_unheld(tmp / "dir.tmp"));
  EXPECT_FALSE(statefile::remove_unheld(tmp / "link.tmp"));
  EXPECT_FALSE(statefile::remove_unheld(tmp / "missing.tmp"));
  for (const char* name : {"held.tmp", "full.lease", "dir.tmp", "link.tmp", "target"}) {
    // symlink_status looks at the link itself, so link.tmp is checked and not its target.
    EXPECT_TRUE(fs::exists(fs::symlink_status(tmp / name))) << name;
  }
  EXPECT_FALSE(fs::exists(tmp / "free.tmp"));
  ::close(holder);
  // Closing the only descriptor drops the lock, and the file refused above can now be removed.
  EXPECT_TRUE(statefile::remove_unheld(tmp / "held.tmp"));
}

TEST(StateFile, ASweepBesideAWriteNeverTakesItsTemporary) {
  TempDir tmp;
  std::atomic<bool> done{false};
  // It may take a temporary in the instant before its writer locks it; the
  // writer then notices and takes another name.
  std::thread sweeper([&] {
    // Sweeps without pause, to meet as many moments of the writes as possible.
    while (!done) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(tmp.path(), ec)) {
        if (e.path().extension() == ".tmp") statefile::remove_unheld(e.path());
      }
    }
  });
  // At 4 MiB (4 << 20 bytes) each write lasts long enough for sweeps to fall inside it.
  const std::string big(4 << 20, 'b');
  std::string failure;
  for (int i = 0; i < 20 && failure.empty(); ++i) {
    // The loop ends at the first refusal and keeps its text for the check after the join.
    failure = refusal([&] { statefile::replace(tmp.path(), "doc.json", big, {.full_sync = false}); });
    if (failure == "(accepted)") failure.clear();
  }
  // The flag must be set before the join, or the sweeper would never end.
  done = true;
  sweeper.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(rdv_test::read_file(tmp / "doc.json").size(), big.size());
}

TEST(StateFile, LocksExcludeOtherDescriptors) {
  TempDir tmp;
  auto file = tmp / "doc.lock";
  // The third argument introduces the system's error text if the lock file cannot be opened.
  auto first = statefile::Lock::open(file, kMessages, "create test lock");
  EXPECT_EQ(rdv_test::mode_of(file), 0600u);
  first.wait();
  ASSERT_TRUE(first.locked());

  // flock belongs to the open descriptor: a second open in this process waits too.
  auto second = statefile::Lock::open(file, kMessages, "create test lock");
  EXPECT_FALSE(second.try_now());
  EXPECT_FALSE(second.try_for(std::chrono::milliseconds(30)));

  // Move assignment closes the old descriptor and its lock with it. The new lock is on another
  // file, so it does not compete with second.
  first = statefile::Lock::open(tmp / "other.lock", kMessages, "x");  // releases the held one
  EXPECT_TRUE(second.try_now());
}

// A bounded wait queues on the lock like a plain one (other processes and
// the tests see it waiting), takes the lock as soon as it is released, and
// past its patience fails with the caller's busy text under its code.
TEST(StateFile, BoundedLockWaitsQueueAndEndWithTheBusyText) {
  TempDir tmp;
  auto file = tmp / "doc.lock";
  auto held = statefile::Lock::open(file, kMessages, "create test lock");
  held.wait();

  auto waiter = statefile::Lock::open(file, kMessages, "create test lock");
  try {
    // The holder never lets go during these 50 ms, so the wait can only end by timing out.
    waiter.wait_for(std::chrono::milliseconds(50), "documents are busy");
    ADD_FAILURE() << "took a held lock";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "documents are busy");
    EXPECT_TRUE(e.has(statefile::lock_busy_code));
  }
  // A timed-out wait leaves the object unlocked but usable; the same one waits again below.
  EXPECT_FALSE(waiter.locked());

  std::thread queued([&] { waiter.wait_for(std::chrono::seconds(60), "documents are busy"); });
  // Releasing only once the waiter is queued proves that it is woken from a real wait. The result
  // is stored and checked after the join, since leaving the test with a joinable thread would
  // terminate the program.
  const bool seen = rdv_fixtures::wait_for([&] { return rdv_fixtures::flock_waiters(file) == 1; }, std::chrono::seconds(20));
  held = statefile::Lock::open(tmp / "other.lock", kMessages, "x");  // releases the held one
  queued.join();
  EXPECT_TRUE(seen) << "the bounded wait did not queue on the lock";
  EXPECT_TRUE(waiter.locked());
}

TEST(StateFile, LockFilesMustStayEmptyAndPrivate) {
  TempDir tmp;
  auto file = tmp / "doc.lock";
  rdv_test::write_file(file, "", 0644);
  EXPECT_EQ(refusal([&] { statefile::Lock::open(file, kMessages, "create test lock"); }),
            "test file must be private: " + file.string());
  // Rewriting also resets the mode to 0600, so the single byte is now the only ground for refusal.
  rdv_test::write_file(file, "x", 0600);
  EXPECT_EQ(refusal([&] { statefile::Lock::open(file, kMessages, "create test lock"); }),
            "invalid test file " + file.string());
  // The missing parent makes creation fail, which gives the caller's phrase followed by the
  // system's reason.
  EXPECT_EQ(refusal([&] { statefile::Lock::open(tmp / "missing/doc.lock", kMessages, "create test lock"); }),
            "create test lock: No such file or directory");
}

TEST(StateFile, TimesBeforeTheEpochOrBeyond64BitsHaveNoValue) {
  // Seconds times 1,000,000,000 plus nanoseconds: 1 and 5 give 1000000005.
  EXPECT_EQ(statefile::time_ns(1, 5), 1000000005u);
  EXPECT_FALSE(statefile::time_ns(-1, 0));
  EXPECT_FALSE(statefile::time_ns(INT64_MAX, 0));
  // 18446744073 seconds and 709551615 ns make exactly 2^64 - 1, the largest value that fits. One
  // nanosecond more would wrap to 0, so it has no value.
  EXPECT_EQ(statefile::time_ns(18446744073, 709551615), UINT64_MAX);
  EXPECT_FALSE(statefile::time_ns(18446744073, 709551616));
}

