#include "gui/sparkline/sparkline.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace rudivedava::gui::sparkline {
namespace {

using namespace std::chrono_literals;

const Clock::time_point t0{};

History history(std::initializer_list<std::pair<Clock::duration, float>> samples) {
  History h;
  for (auto [at, v] : samples) h.samples.emplace_back(t0 + at, Sample{v, 0});
  return h;
}

TEST(SparklinePoints, NeedThreeSamplesOverAtLeast1750ms) {
  EXPECT_TRUE(points(history({{0ms, 1}, {2s, 1}}), 100, 20, 0).empty());
  EXPECT_TRUE(points(history({{0ms, 1}, {1s, 1}, {1700ms, 1}}), 100, 20, 0).empty());
  EXPECT_EQ(points(history({{0ms, 1}, {1s, 1}, {1750ms, 1}}), 100, 20, 0).size(), 3u);
  // Out-of-order clocks (newest not later than oldest) draw nothing.
  EXPECT_TRUE(points(history({{5s, 1}, {1s, 1}, {0s, 1}}), 100, 20, 0).empty());
}

TEST(SparklinePoints, PlaceSamplesByAgeAndValue) {
  // 30 s window, inner box 96 x 16.
  auto h = history({{-40s, 10}, {0s, 30}, {15s, 0}, {30s, 15}});
  auto p = points(h, 100, 20, 60);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0], (Point{2, 2 + 16 * (1 - 10.0f / 60)}));  // older than the window: left margin
  EXPECT_EQ(p[1].x, 2);                                     // exactly one window old
  EXPECT_FLOAT_EQ(p[1].y, 10);                              // 30 of floor 60: halfway
  EXPECT_FLOAT_EQ(p[2].x, 50);
  EXPECT_EQ(p[2].y, 18);                                    // 0 on the bottom margin
  EXPECT_EQ(p[3].x, 98);                                    // newest on the right margin
}

TEST(SparklinePoints, DegenerateValuesAndBoxes) {
  // All zero with floor 0: the minimum top keeps every point on the bottom.
  for (const auto& p : points(history({{0s, 0}, {1s, 0}, {2s, 0}}), 100, 20, 0)) EXPECT_EQ(p.y, 18);
  // NaN does not raise top and is drawn on the top margin; negatives fall below.
  auto p = points(history({{0s, std::nanf("")}, {1s, 4}, {2s, -4}}), 100, 20, std::nanf(""));
  EXPECT_EQ(p[0].y, 2);
  EXPECT_EQ(p[1].y, 2);
  EXPECT_EQ(p[2].y, 34);
  // A box of 4 x 4 collapses onto (2, 2).
  for (const auto& q : points(history({{0s, 1}, {1s, 2}, {2s, 3}}), 4, 4, 0)) EXPECT_EQ(q, (Point{2, 2}));
}

TEST(SparklineHistory, RecordKeepsTheIntervalAndTheWindow) {
  History h;
  h.record(t0, {1, 0});
  h.record(t0 + 100ms, {2, 0});  // too soon
  h.record(t0 + 250ms, {3, 0});
  ASSERT_EQ(h.samples.size(), 2u);
  h.record(t0 + 31s, {4, 0});
  ASSERT_EQ(h.samples.size(), 1u);
  EXPECT_EQ(h.samples.front().second.value, 4);
}

}  // namespace
}  // namespace rudivedava::gui::sparkline
