// When a window's tree is collected: at once after input, else at most
// every 250 ms, with a pass held back for that caught up afterwards.
#include "gui/runtime/accessibility/semantics.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::accessibility {
namespace {

using std::chrono::milliseconds;

TEST(Semantics, CollectsAtMostEvery250MillisecondsUnlessAnEventCameIn) {
  const Instant t0{std::chrono::seconds(100)};
  struct Step {
    int at_ms;
    bool event_before;
    bool due;
  };
  // One window's passes in order.
  const std::vector<Step> steps{
      {0, false, true},     // the first collection of the window
      {100, false, false},  // 100 ms on, nothing happened: held back
      {300, false, true},   // 300 ms after the first: collected again
      {310, true, true},    // a key press 10 ms later: at once
      {320, false, false},
      {200, false, false},  // the clock went back: too soon
      {559, false, false},
      {560, false, true},   // 250 ms after the last collection at 310
  };
  Semantics s;
  for (const auto& step : steps) {
    if (step.event_before) s.event();
    EXPECT_EQ(s.due(1, t0 + milliseconds(step.at_ms)), step.due) << step.at_ms;
  }
}

TEST(Semantics, AHeldBackPassIsCaughtUpAndWindowsStandApart) {
  const Instant t0{std::chrono::seconds(100)};
  Semantics s;
  EXPECT_TRUE(s.due(1, t0));
  EXPECT_EQ(s.catch_up(1), std::nullopt);  // current
  EXPECT_FALSE(s.due(1, t0 + milliseconds(40)));
  EXPECT_EQ(s.catch_up(1), t0 + milliseconds(250));
  // Another window has its own record; an event anywhere lets both collect.
  EXPECT_TRUE(s.due(2, t0 + milliseconds(50)));
  s.event();
  EXPECT_TRUE(s.due(1, t0 + milliseconds(60)));
  EXPECT_EQ(s.catch_up(1), std::nullopt);
  EXPECT_TRUE(s.due(2, t0 + milliseconds(70)));
  s.forget(2);
  EXPECT_TRUE(s.due(2, t0 + milliseconds(80)));  // a window opened anew
}

}  // namespace
}  // namespace rudivedava::gui::accessibility
