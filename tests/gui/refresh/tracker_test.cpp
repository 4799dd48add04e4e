// The refresh tracker on runs of frame events: when an estimate is made,
// which intervals count, its clamp, and what a reset and a stop leave.
#include "gui/refresh/tracker.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace rudivedava::gui::refresh {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// Frame events spaced by the intervals, from one start.
Tracker run(const std::vector<nanoseconds>& intervals, Tracker t = {}) {
  Instant at{1s};
  record(t, at);
  for (const auto d : intervals) record(t, at += d);
  return t;
}

std::vector<nanoseconds> times(std::size_t n, nanoseconds d) { return std::vector<nanoseconds>(n, d); }

TEST(RefreshTracker, EstimatesFromTheTwelfthKeptInterval) {
  struct Case {
    const char* what;
    std::vector<nanoseconds> intervals;
    nanoseconds interval;
    std::size_t kept;
  };
  auto with = [](std::vector<nanoseconds> a, const std::vector<nanoseconds>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"eleven intervals", times(11, 16'700us), 0ns, 11},
      {"the twelfth", times(12, 16'700us), 16'700us, 12},
      {"a stall and a double event are dropped", with(times(11, 16'700us), {40ms, 1ms}), 0ns, 11},
      {"only the ring's newest 32", with(times(40, 16'700us), times(32, 8'300us)), 8'300us, 32},
      {"a 240 Hz floor", times(12, 3ms), 4'167'000ns, 12},
      {"the edges of what a display does", with(times(6, 2'083'500ns), times(6, 34ms)), 4'167'000ns, 12},
      {"just outside them", with(times(11, 16'700us), {2'083'499ns, 34'000'001ns}), 0ns, 11},
      // 120 Hz with hitches: the lower quartile stays on the short ones
      // while fewer than three quarters are long.
      {"120 Hz with hitches", with(times(9, 8'300us), times(23, 16'700us)), 8'300us, 32},
      {"mostly hitches", with(times(7, 8'300us), times(25, 16'700us)), 16'700us, 32},
  };
  for (const auto& c : cases) {
    const Tracker t = run(c.intervals);
    EXPECT_EQ(t.interval, c.interval) << c.what;
    EXPECT_EQ(t.samples.size(), c.kept) << c.what;
    EXPECT_EQ(t.frames, c.intervals.size() + 1) << c.what;
  }
}

TEST(RefreshTracker, MeasuringEndsWithAnEstimateOrTooManyFramesAndStartsOverOnReset) {
  Tracker t = run(times(11, 16'700us));
  EXPECT_TRUE(measuring(t));
  EXPECT_FALSE(estimate(t));
  record(t, *t.last_frame);  // not later than the one before: no interval
  EXPECT_EQ(t.samples.size(), 11u);
  record(t, *t.last_frame + 16'700us);
  EXPECT_EQ(estimate(t), 16'700us);
  EXPECT_FALSE(measuring(t)) << "twelve kept";

  // A screen move: measuring starts over, the estimate stands meanwhile.
  reset(t);
  EXPECT_TRUE(t.samples.empty());
  EXPECT_FALSE(t.last_frame);
  EXPECT_EQ(t.frames, 0u);
  EXPECT_EQ(estimate(t), 16'700us);
  EXPECT_TRUE(measuring(t));

  // Ninety events whose intervals never count end it too.
  Tracker stalls = run(times(88, 50ms));
  EXPECT_TRUE(measuring(stalls)) << "89 events";
  stalls = run({}, stalls);
  EXPECT_FALSE(measuring(stalls)) << "90 events";
  EXPECT_TRUE(stalls.samples.empty());
}

TEST(RefreshTracker, AStoppedTrackerIgnoresEveryEvent) {
  Tracker t = run(times(5, 16'700us));
  stop(t);
  EXPECT_TRUE(t.samples.empty());
  EXPECT_FALSE(t.last_frame);
  t = run(times(20, 16'700us), t);
  EXPECT_TRUE(t.samples.empty());
  EXPECT_EQ(t.interval, 0ns);
  EXPECT_EQ(t.frames, 6u) << "counted no further";
  EXPECT_FALSE(measuring(t));
}

}  // namespace
}  // namespace rudivedava::gui::refresh
