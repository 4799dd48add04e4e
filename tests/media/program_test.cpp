#include "media/program.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
  first->reset();
  second->reset();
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
