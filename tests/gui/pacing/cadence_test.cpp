// The live picture's cadence: what a window writes for its display and mode,
// how long the watcher sleeps, how its deadlines keep their rhythm, and the
// watcher thread saying FrameReady once per change and waiting to be released,
// by the clock or sleeping on the session's frames.
#include "gui/pacing/cadence.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace rudivedava::gui::pacing {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr nanoseconds k60Hz{16'666'667};

TEST(Cadence, WrittenForTheDisplayAndTheMode) {
  struct Case {
    bool efficient;
    std::int64_t pacing, interval, min_wait;
  };
  for (const Case& c : {Case{false, 16'666'667, 12'500'001, 1'562'500}, Case{true, 66'667'000, 62'500'334, 7'812'541}}) {
    Cadence cadence;
    write(cadence, {pacing_interval(k60Hz, c.efficient), k60Hz, c.efficient, 30.0, "sim:0"});
    EXPECT_EQ(cadence.pacing.load(), static_cast<std::uint64_t>(c.pacing)) << c.efficient;
    EXPECT_EQ(cadence.interval.load(), static_cast<std::uint64_t>(c.interval)) << c.efficient;
    EXPECT_NEAR(static_cast<double>(cadence.min_wait.load()), static_cast<double>(c.min_wait), 1.0) << c.efficient;
    EXPECT_EQ(cadence.efficient.load(), c.efficient);
    EXPECT_EQ(cadence.watched(), std::vector<std::string>{"sim:0"});
  }
}

TEST(Cadence, FrameIntervalFromTheCameraRate) {
  Cadence cadence;
  for (auto [fps, expected] : std::vector<std::pair<std::optional<double>, std::uint64_t>>{
           {2000.0, 1'000'000}, {25.0, 40'000'000}, {0.0, 0}, {-3.0, 0}, {std::nullopt, 0},
           {std::numeric_limits<double>::infinity(), 0}}) {
    write(cadence, {k60Hz, k60Hz, false, fps, std::nullopt});
    EXPECT_EQ(cadence.frame_interval.load(), expected);
  }
  EXPECT_TRUE(cadence.watched().empty());
}

TEST(Cadence, PollAfter) {
  const nanoseconds interval = milliseconds(12), min_wait = milliseconds(1), target = milliseconds(40);
  // Far from the frame: wakes a quarter interval before it, at most one interval.
  EXPECT_EQ(poll_after(milliseconds(0), target, interval, min_wait), interval);
  EXPECT_EQ(poll_after(milliseconds(30), target, interval, min_wait), milliseconds(7));
  // The frame is due: polls quickly while it could still come.
  EXPECT_EQ(poll_after(milliseconds(38), target, interval, min_wait), min_wait);
  // Late beyond interval + max(interval, target): slows down to one interval.
  EXPECT_EQ(poll_after(milliseconds(53), target, interval, min_wait), interval);
  // Unknown frame rate: quick polls for two intervals, then one interval.
  EXPECT_EQ(poll_after(milliseconds(5), nanoseconds(0), interval, min_wait), min_wait);
  EXPECT_EQ(poll_after(milliseconds(25), nanoseconds(0), interval, min_wait), interval);
  // Never below the shortest wait.
  EXPECT_EQ(poll_after(milliseconds(39), target, nanoseconds(0), min_wait), min_wait);
}

TEST(Cadence, DeadlinesKeepOrRestartTheRhythm) {
  const Instant d{};
  const nanoseconds interval = milliseconds(10), pacing = milliseconds(66);
  EXPECT_EQ(next_deadline(d + milliseconds(4), d, interval, pacing, false), d + interval);  // 0.4 late: rhythm kept
  EXPECT_EQ(next_deadline(d + milliseconds(6), d, interval, pacing, false), d + milliseconds(16));  // 0.6: restarted
  EXPECT_EQ(next_deadline(d + milliseconds(4), d, interval, pacing, true), d + milliseconds(70));  // by pacing
}

TEST(Cadence, WatcherSaysOncePerChangeAndWaitsForTheRelease) {
  auto cadence = std::make_shared<Cadence>();
  write(*cadence, {milliseconds(2), milliseconds(2), false, std::nullopt, "sim:0"});
  std::atomic<std::uint64_t> frames{0};
  std::atomic<int> said{0};
  std::vector<std::string> asked;
  std::mutex asked_lock;
  std::jthread watcher([&](std::stop_token stop) {
    watch_frames(
        *cadence,
        [&](const std::vector<std::string>& cameras) {
          const std::uint64_t now = frames.load();
          std::lock_guard l(asked_lock);
          asked = cameras;
          return now;
        },
        [&] {
          ++said;
          return ChannelSent::sent;
        },
        stop);
  });
  auto wait_until = [](auto pred) {
    for (int i = 0; i < 4000 && !pred(); ++i) std::this_thread::sleep_for(milliseconds(1));
    return pred();
  };
  // The watcher's first look sets what counts as new.
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard l(asked_lock);
    return !asked.empty();
  }));
  frames = 1;
  ASSERT_TRUE(wait_until([&] { return said.load() == 1; }));
  EXPECT_TRUE(cadence->draw_pending.load());
  frames = 5;  // folded into the next announcement
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(said.load(), 1) << "a second FrameReady while the first is untaken";
  cadence->release();
  ASSERT_TRUE(wait_until([&] { return said.load() == 2; }));
  cadence->release();
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(said.load(), 2) << "said again without a new frame";
  std::lock_guard l(asked_lock);
  EXPECT_EQ(asked, std::vector<std::string>{"sim:0"});
}

TEST(Cadence, AnUndeliveredAnnouncementIsSaidAgain) {
  Cadence cadence;
  write(cadence, {milliseconds(2), milliseconds(2), false, std::nullopt, "sim:0"});
  std::atomic<int> tries{0};
  // One new frame after the first look, and none after it: the change
  // that did not reach the window is said again.
  int looks = 0;
  std::jthread watcher([&](std::stop_token stop) {
    watch_frames(
        cadence, [&](const std::vector<std::string>&) { return std::uint64_t{looks++ == 0 ? 0u : 1u}; },
        [&] { return ++tries < 3 ? ChannelSent::full : ChannelSent::closed; }, stop);
  });
  watcher.join();  // ends on the closed channel
  EXPECT_EQ(tries.load(), 3);
  EXPECT_FALSE(cadence.draw_pending.load());
}

// A session that can be waited on: the watcher sleeps in it instead of
// looking by the clock, a new camera handed over ends the sleep early, and a
// session that cannot wait (none) is looked at by the clock again.
TEST(Cadence, WatcherSleepsOnTheSessionsFrames) {
  auto cadence = std::make_shared<Cadence>();
  write(*cadence, {milliseconds(2), milliseconds(2), false, std::nullopt, "sim:0"});
  std::mutex lock;
  std::condition_variable_any changed;
  std::uint64_t frames = 0;
  bool can_wait = true;
  int looks = 0, waits = 0, ended_early = 0;
  std::vector<std::string> waited_on;
  std::atomic<int> said{0};
  const auto set = [&](auto&& change) {
    {
      std::lock_guard l(lock);
      change();
    }
    changed.notify_all();
  };
  std::jthread watcher([&](std::stop_token stop) {
    watch_frames(
        *cadence,
        [&](const std::vector<std::string>&) {
          std::lock_guard l(lock);
          ++looks;
          return frames;
        },
        [&] {
          ++said;
          return ChannelSent::sent;
        },
        stop,
        [&](const std::vector<std::string>& cameras, std::uint64_t seen, Nanos most,
            std::stop_token token) -> std::optional<std::uint64_t> {
          std::unique_lock l(lock);
          if (!can_wait) return std::nullopt;
          ++waits;
          waited_on = cameras;
          changed.wait_for(l, token, most, [&] { return frames != seen; });
          if (token.stop_requested()) ++ended_early;
          return frames;
        });
  });
  const auto wait_until = [&](auto pred) {
    for (int i = 0; i < 4000; ++i) {
      {
        std::lock_guard l(lock);
        if (pred()) return true;
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
    return false;
  };
  ASSERT_TRUE(wait_until([&] { return waits > 0; }));
  set([&] { frames = 1; });
  ASSERT_TRUE(wait_until([&] { return said.load() == 1; }));
  cadence->release();
  ASSERT_TRUE(wait_until([&] { return waits > 1; }));
  {
    std::lock_guard l(lock);
    EXPECT_EQ(looks, 1) << "looked by the clock although the session can be waited on";
  }

  // Another camera handed over while it sleeps (a sleep lasts up to 250 ms).
  write(*cadence, {milliseconds(2), milliseconds(2), false, std::nullopt, "sim:1"});
  ASSERT_TRUE(wait_until([&] { return ended_early == 1 && waited_on == std::vector<std::string>{"sim:1"}; }));

  // A session that cannot be waited on is looked at again.
  set([&] { can_wait = false; });
  write(*cadence, {milliseconds(2), milliseconds(2), false, std::nullopt, "sim:0"});
  ASSERT_TRUE(wait_until([&] { return looks > 3; }));
  set([&] { frames = 2; });
  ASSERT_TRUE(wait_until([&] { return said.load() == 2; }));
  cadence->release();

  // Stopping the watcher ends a sleep under way.
  set([&] { can_wait = true; });
  const int before = [&] {
    std::lock_guard l(lock);
    return waits;
  }();
  ASSERT_TRUE(wait_until([&] { return waits > before; }));
  const auto start = std::chrono::steady_clock::now();
  watcher.request_stop();
  watcher.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(200));
}

}  // namespace
}  // namespace rudivedava::gui::pacing
