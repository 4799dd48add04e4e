#include "media/program.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"

using namespace rudivedava;

namespace {

// Another holder of slot n: flock conflicts between separate opens of one
// file, so the test stands in for other processes.
sys::Fd hold(const std::filesystem::path& dir, const std::string& kind, int n) {
  sys::Fd fd(::open((dir / (kind + "-" + std::to_string(n) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "cannot hold slot " << n;
  return fd;
}

// What a holder must be able to rely on: the name of its slot leads to the
// very file it has locked, so every other process counts it. Empty when so.
std::string named_and_held(const media::ActivitySlot& slot) {
  struct stat held {}, named {};
  if (::fstat(slot.fd(), &held) != 0 || held.st_nlink == 0) return slot.path().string() + " is no longer named";
  if (::lstat(slot.path().c_str(), &named) != 0 || named.st_ino != held.st_ino || named.st_dev != held.st_dev)
    return slot.path().string() + " names another file than the one held";
  sys::Fd other(::open(slot.path().c_str(), O_RDONLY | O_CLOEXEC));
  if (!other || ::flock(other.get(), LOCK_EX | LOCK_NB) == 0) return slot.path().string() + " is not locked";
  return {};
}

// The slot files of the folder, by name.
std::vector<std::string> lock_files(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A forked process that runs body and reports its findings (empty: none)
// through a pipe read by finish().
struct Forked {
  pid_t pid = -1;
  sys::Fd report;
};

Forked fork_running(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string found = body();
    (void)!::write(fds[1], found.data(), found.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  return {pid, sys::Fd(fds[0])};
}

// The child's findings, or why it did not end well. Children bound their
// own time, so the read ends when they do.
std::string finish(Forked& child) {
  std::string found;
  char buf[512];
  ssize_t n;
  while ((n = ::read(child.report.get(), buf, sizeof buf)) > 0) found.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  if (::waitpid(child.pid, &status, 0) != child.pid) return "lost child";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) found += " (child status " + std::to_string(status) + ")";
  return found;
}

}  // namespace

TEST(MediaActivitySlot, CountsTheHostsChildrenOfOneKindUpToThirtyTwoSlots) {
  rdv_fixtures::TempDir tmp("rdv-media-slots");
  rdv_fixtures::ScopedEnv cache("RUDIVEDAVA_CACHE_DIR", (tmp / "cache").string());
  auto [first, alone] = media::activity_slot("decode");
  ASSERT_TRUE(first);
  EXPECT_EQ(alone, 1u);
  auto [second, two] = media::activity_slot("decode");
  ASSERT_TRUE(second);
  EXPECT_EQ(two, 2u);
  // Kinds count apart.
  auto [encoder, encoders] = media::activity_slot("encode");
  EXPECT_TRUE(encoder);
  EXPECT_EQ(encoders, 1u);

  const auto dir = tmp / "cache" / "active";
  std::vector<sys::Fd> others;
  first.reset();
  second.reset();
  for (int n = 0; n < 32; ++n) others.push_back(hold(dir, "decode", n));
  // The 33rd user runs without a slot and is told it is the 33rd.
  auto [none, crowd] = media::activity_slot("decode");
  EXPECT_FALSE(none);
  EXPECT_EQ(crowd, 33u);
  // A slot given back is taken again, the lowest free one.
  others[7].reset();
  auto [freed, count] = media::activity_slot("decode");
  ASSERT_TRUE(freed);
  EXPECT_EQ(count, 32u);
  sys::Fd probe(::open((dir / "decode-7.lock").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(probe);
  EXPECT_EQ(::flock(probe.get(), LOCK_EX | LOCK_NB), -1);
}

// Two processes take, check and give back slots as fast as they can, a
// second slot taken while the first is held (whose scan removes what the
// other gave back): each must always hold a file still named at its path,
// which is what keeps two live processes off one slot.
TEST(MediaActivitySlot, TwoProcessesRacingForSlotsEachHoldOneStillNamed) {
  rdv_fixtures::TempDir tmp("rdv-media-slot-race");
  rdv_fixtures::ScopedEnv cache("RUDIVEDAVA_CACHE_DIR", (tmp / "cache").string());
  int go[2];
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  auto racer = [&] {
    ::close(go[1]);
    char c;
    (void)!::read(go[0], &c, 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int i = 0; i < 3000 && std::chrono::steady_clock::now() < until; ++i) {
      auto [first, one] = media::activity_slot("decode");
      if (!first) return std::string("no first slot");
      if (auto fault = named_and_held(*first); !fault.empty()) return fault;
      auto [second, two] = media::activity_slot("decode");
      if (!second) return std::string("no second slot");
      if (second->path() == first->path()) return "one slot held twice: " + first->path().string();
      // Its own first slot counts; an upper bound would not hold: a scan may
      // lock a file for the moment between another's creating and locking it.
      if (two < 2) return "counted " + std::to_string(two) + " with a slot of its own held";
      for (const auto* slot : {&*first, &*second})
        if (auto fault = named_and_held(*slot); !fault.empty()) return fault;
      if (i % 2) first.reset();  // given back in both orders
    }
    return std::string();
  };
  Forked a = fork_running(racer), b = fork_running(racer);
  ::close(go[0]);
  ::close(go[1]);
  EXPECT_EQ(finish(a), "");
  EXPECT_EQ(finish(b), "");
  EXPECT_EQ(lock_files(tmp / "cache" / "active"), std::vector<std::string>{});
}

// Processes that give their slots back leave no file; those killed while
// holding leave theirs until the next process finds them unheld.
TEST(MediaActivitySlot, SlotsOfEndedProcessesLeaveNoFilesBehind) {
  rdv_fixtures::TempDir tmp("rdv-media-slot-ended");
  rdv_fixtures::ScopedEnv cache("RUDIVEDAVA_CACHE_DIR", (tmp / "cache").string());
  const auto dir = tmp / "cache" / "active";
  int ready[2], go[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  std::vector<Forked> children;
  for (int n = 0; n < 6; ++n) {
    children.push_back(fork_running([&] {
      ::close(go[1]);
      auto [decode, a] = media::activity_slot("decode");
      auto [encode, b] = media::activity_slot("encode");
      if (!decode || !encode) return std::string("no slot");
      (void)!::write(ready[1], "r", 1);
      char c;
      (void)!::read(go[0], &c, 1);  // until the test lets go
      return std::string();
    }));
  }
  ::close(ready[1]);
  ::close(go[0]);
  char c;
  for (int n = 0; n < 6; ++n) ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(lock_files(dir).size(), 12u);
  for (int n = 0; n < 3; ++n) {
    ::kill(children[n].pid, SIGKILL);
    finish(children[n]);
  }
  ::close(go[1]);
  for (int n = 3; n < 6; ++n) EXPECT_EQ(finish(children[n]), "");
  ::close(ready[0]);
  EXPECT_EQ(lock_files(dir).size(), 6u);  // three killed holders, two kinds each

  auto [decode, alone] = media::activity_slot("decode");
  auto [encode, also_alone] = media::activity_slot("encode");
  EXPECT_TRUE(decode && encode);
  EXPECT_EQ(alone, 1u);
  EXPECT_EQ(also_alone, 1u);
  EXPECT_EQ(lock_files(dir), (std::vector<std::string>{"decode-0.lock", "encode-0.lock"}));
  decode.reset();
  encode.reset();
  EXPECT_EQ(lock_files(dir), std::vector<std::string>{});
}

// Whatever else has a slot's name in the folder is neither used, followed
// nor removed, and does not hide the slots after it.
TEST(MediaActivitySlot, OtherThingsUnderASlotsNameAreSkippedAndKept) {
  rdv_fixtures::TempDir tmp("rdv-media-slot-odd");
  rdv_fixtures::ScopedEnv cache("RUDIVEDAVA_CACHE_DIR", (tmp / "cache").string());
  const auto dir = tmp / "cache" / "active";
  std::filesystem::create_directories(dir / "decode-0.lock");
  std::filesystem::create_symlink(tmp / "elsewhere", dir / "decode-1.lock");
  ASSERT_EQ(::mkfifo((dir / "decode-2.lock").c_str(), 0600), 0);
  std::ofstream(dir / "decode-3.lock") << "a note of the user's";
  auto [slot, alone] = media::activity_slot("decode");
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->path(), dir / "decode-4.lock");
  EXPECT_EQ(alone, 1u);
  auto [next, two] = media::activity_slot("decode");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->path(), dir / "decode-5.lock");
  EXPECT_EQ(two, 2u);
  slot.reset();
  next.reset();
  EXPECT_TRUE(std::filesystem::is_directory(dir / "decode-0.lock"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "decode-1.lock"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "elsewhere"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "decode-2.lock"));
  std::stringstream note;
  note << std::ifstream(dir / "decode-3.lock").rdbuf();
  EXPECT_EQ(note.str(), "a note of the user's");
  EXPECT_EQ(lock_files(dir).size(), 4u);
}

// The folder of a holder removed while it runs (a cache cleaned by hand)
// comes back for the next process; the first holder giving its slot back
// then leaves the new file of that name alone.
TEST(MediaActivitySlot, AHolderWhoseFileWasReplacedLeavesTheNewOneAlone) {
  rdv_fixtures::TempDir tmp("rdv-media-slot-removed");
  rdv_fixtures::ScopedEnv cache("RUDIVEDAVA_CACHE_DIR", (tmp / "cache").string());
  auto [old_slot, one] = media::activity_slot("decode");
  ASSERT_TRUE(old_slot);
  std::filesystem::remove_all(tmp / "cache");
  auto [slot, count] = media::activity_slot("decode");
  ASSERT_TRUE(slot);
  ASSERT_EQ(slot->path(), old_slot->path());
  old_slot.reset();
  EXPECT_EQ(named_and_held(*slot), "");
}

// A folder the slots cannot be made in costs the count of one another, not
// the FFmpeg child: no slot, the count of what is still visible, and a note
// naming the folder and the fix. Root writes anywhere, so this runs as an
// ordinary user in a child.
TEST(MediaActivitySlot, AFolderWithoutRoomForSlotsIsNamedWithItsFix) {
  Forked child = fork_running([] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return std::string("skip");
    char pattern[] = "/tmp/rdv-slot-folder-XXXXXX";
    if (!::mkdtemp(pattern)) return std::string("skip");
    const std::filesystem::path root = pattern;
    std::string found;
    int index = 0;
    struct Case {
      const char* what;
      std::function<void(const std::filesystem::path&)> make;
      unsigned count;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a folder that cannot be written, one slot held by another process",
              [](const std::filesystem::path& active) {
                std::filesystem::create_directories(active);
                std::ofstream(active / "decode-0.lock").flush();
                ::chmod(active.c_str(), 0500);
              },
              2},
             {"a file where the folder belongs",
              [](const std::filesystem::path& active) {
                std::filesystem::create_directories(active.parent_path());
                std::ofstream(active).flush();
              },
              1},
         }) {
      const auto cache = root / std::to_string(index++);
      const auto active = cache / "active";
      c.make(active);
      sys::Fd other(::open((active / "decode-0.lock").c_str(), O_RDONLY | O_CLOEXEC));
      if (other) ::flock(other.get(), LOCK_EX | LOCK_NB);
      ::setenv("RUDIVEDAVA_CACHE_DIR", cache.c_str(), 1);
      testing::internal::CaptureStderr();
      auto [slot, count] = media::activity_slot("decode");
      const std::string note = testing::internal::GetCapturedStderr();
      if (slot) found += std::string(c.what) + ": a slot was held; ";
      if (count != c.count) found += std::string(c.what) + ": counted " + std::to_string(count) + "; ";
      if (note.find(active.string()) == std::string::npos ||
          note.find("chmod 700 " + active.string()) == std::string::npos ||
          note.find("RUDIVEDAVA_CACHE_DIR") == std::string::npos)
        found += std::string(c.what) + ": the note was: " + note + "; ";
      ::chmod(active.c_str(), 0700);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return found;
  });
  const std::string found = finish(child);
  if (found == "skip") GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(found, "");
}

TEST(MediaActivitySlot, WithoutACacheDirectoryEveryoneRunsAlone) {
  rdv_fixtures::ScopedEnv cache("RUDIVEDAVA_CACHE_DIR", std::nullopt);
  rdv_fixtures::ScopedEnv xdg("XDG_CACHE_HOME", std::nullopt);
  rdv_fixtures::ScopedEnv home("HOME", std::nullopt);
  auto [slot, count] = media::activity_slot("decode");
  EXPECT_FALSE(slot);
  EXPECT_EQ(count, 1u);
}

// The budget's rules from fixed host figures: the base is one less than the
// hardware threads (at most 8), the user's limit replaces it, both stay
// within the online processors, and memory pressure cuts to 2 or 1.
TEST(MediaThreads, BudgetFromHostFiguresAndPressure) {
  struct Case {
    unsigned online, hardware;
    std::optional<unsigned> limit;
    std::uint8_t pressure;
    unsigned threads;
  };
  for (const Case& c : std::initializer_list<Case>{
           {16, 16, std::nullopt, 0, 8},
           {4, 4, std::nullopt, 0, 3},
           {1, 1, std::nullopt, 0, 1},
           {16, 16, 12u, 0, 12},  // the limit replaces the base of 8
           {4, 16, 12u, 0, 4},    // and stays within the online processors
           {16, 16, std::nullopt, 1, 2},
           {16, 16, 1u, 1, 1},
           {16, 16, 12u, 2, 1},
           {0, 0, std::nullopt, 0, 1},
       }) {
    EXPECT_EQ(media::ffmpeg_threads_with(c.online, c.hardware, c.limit, c.pressure), c.threads)
        << c.online << " online, " << c.hardware << " hardware, pressure " << int(c.pressure);
  }
}

// A caller's work follows the settings it was taken from.
TEST(MediaThreads, WorkFollowsTheSettings) {
  efficiency::HostFacts small;
  small.cpu_cores = 2;
  runtime::Settings settings(small, std::nullopt);
  const auto programs = std::make_shared<media::Programs>();
  EXPECT_TRUE(media::work_of(settings, programs).efficient);
  EXPECT_EQ(media::work_of(settings, programs).cpu_threads, std::nullopt);
  settings.efficiency().configure(efficiency::Mode::Smooth);
  settings.set_cpu_threads(3u);
  const media::Work work = media::work_of(settings, programs);
  EXPECT_FALSE(work.efficient);
  EXPECT_EQ(work.cpu_threads, 3u);
  // The host's pressure as the settings hold it sizes the encoders too.
  settings.set_pressure(2);
  const media::Work pressed = media::work_of(settings, programs);
  EXPECT_EQ(pressed.pressure, 2);
  EXPECT_EQ(media::ffmpeg_threads(pressed.cpu_threads, pressed.pressure), 1u);
  // Work without the owner's programs is the caller's fault, refused at once.
  EXPECT_THROW((void)media::work_of(settings, nullptr), Error);
}

TEST(MediaThreads, TheUsersLimitReplacesTheBaseWithinTheOnlineProcessors) {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  const unsigned cpus = online > 0 ? static_cast<unsigned>(online) : 1;
  const unsigned unlimited = media::ffmpeg_threads();
  EXPECT_GE(unlimited, 1u);
  EXPECT_LE(unlimited, std::min(8u, cpus));
  EXPECT_EQ(media::ffmpeg_threads(1u), 1u);
  // A limit above the processors is cut to them (and memory pressure may cut further).
  EXPECT_LE(media::ffmpeg_threads(100000u), cpus);
  EXPECT_GE(media::ffmpeg_threads(100000u), 1u);
}
