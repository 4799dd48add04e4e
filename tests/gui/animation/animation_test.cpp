// Animated values: the eased glide, retargeting mid-way, distance-scaled
// durations, and the settings that switch animation off.
#include "gui/animation/animation.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui {
namespace {

using namespace std::chrono_literals;

const Instant t0 = Instant{} + 10s;

AnimatedValue value() { return AnimatedValue(0, 200ms, 160ms, true); }

TEST(AnimatedValue, GlidesWithEaseOutCubicAndRestsAtTheTarget) {
  auto v = value();
  const Motion m;
  EXPECT_FLOAT_EQ(animated_value(v, t0, m), 0);  // never moved: the initial value
  EXPECT_FALSE(is_animating(v, t0, m));
  animate_to(v, t0, 1, m);
  struct Case {
    std::chrono::milliseconds at;
    float value;
    bool animating;
  };
  for (const auto& c : {Case{0ms, 0, true}, Case{100ms, 0.875f, true}, Case{199ms, 1 - 0.005f * 0.005f * 0.005f, true},
                        Case{200ms, 1, false}, Case{5s, 1, false}}) {
    SCOPED_TRACE(c.at.count());
    EXPECT_NEAR(animated_value(v, t0 + c.at, m), c.value, 1e-5);
    EXPECT_EQ(is_animating(v, t0 + c.at, m), c.animating);
  }
  // A clock reading before the transition began reads as its start.
  EXPECT_FLOAT_EQ(animated_value(v, t0 - 50ms, m), 0);
}

TEST(AnimatedValue, ARetargetContinuesFromTheValueOnScreen) {
  auto v = value();
  const Motion m;
  animate_to(v, t0, 1, m);
  animate_to(v, t0 + 100ms, 0, m);  // shown 0.875: a fall of 160 ms × 0.875 = 140 ms
  EXPECT_NEAR(animated_value(v, t0 + 100ms, m), 0.875f, 1e-5);
  EXPECT_TRUE(is_animating(v, t0 + 239ms, m));
  EXPECT_FALSE(is_animating(v, t0 + 240ms, m));
  EXPECT_FLOAT_EQ(animated_value(v, t0 + 240ms, m), 0);

  // The same target again leaves the running transition alone.
  animate_to(v, t0 + 300ms, 1, m);
  const float at = animated_value(v, t0 + 350ms, m);
  animate_to(v, t0 + 350ms, 1, m);
  EXPECT_FLOAT_EQ(animated_value(v, t0 + 350ms, m), at);
  EXPECT_FALSE(is_animating(v, t0 + 500ms, m));

  // Distances beyond 1 take the full time, not a multiple of it.
  auto far = value();
  animate_to(far, t0, 3, m);
  EXPECT_TRUE(is_animating(far, t0 + 199ms, m));
  EXPECT_FALSE(is_animating(far, t0 + 200ms, m));
  EXPECT_FLOAT_EQ(animated_value(far, t0 + 200ms, m), 3);
}

TEST(AnimatedValue, ReducedMotionAndEfficientModeShowTheTargetAtOnce) {
  const Motion reduce{.reduce_motion = true};
  const Motion efficient{.efficient = true};
  auto follows = value();
  animate_to(follows, t0, 1, reduce);
  EXPECT_FLOAT_EQ(animated_value(follows, t0, reduce), 1);
  EXPECT_FALSE(is_animating(follows, t0, reduce));

  AnimatedValue ignores(0, 200ms, 160ms, false);
  animate_to(ignores, t0, 1, reduce);
  EXPECT_TRUE(is_animating(ignores, t0 + 100ms, reduce));
  EXPECT_NEAR(animated_value(ignores, t0 + 100ms, reduce), 0.875f, 1e-5);

  // The Efficient mode stops every value, and a transition started under it
  // has no length, so it stays at rest once the mode ends.
  animate_to(ignores, t0 + 100ms, 0, efficient);
  EXPECT_FLOAT_EQ(animated_value(ignores, t0 + 100ms, efficient), 0);
  EXPECT_FALSE(is_animating(ignores, t0 + 100ms, Motion{}));
  EXPECT_FLOAT_EQ(animated_value(ignores, t0 + 101ms, Motion{}), 0);

  // Efficient mode switched on mid-transition reads the target; switched
  // off again, the transition continues where its time has got to.
  auto v = value();
  animate_to(v, t0, 1, Motion{});
  EXPECT_FLOAT_EQ(animated_value(v, t0 + 100ms, efficient), 1);
  EXPECT_NEAR(animated_value(v, t0 + 100ms, Motion{}), 0.875f, 1e-5);
}

TEST(AnimatedValue, AJumpSetsTheValueWithoutATransition) {
  auto flash = AnimatedValue(0, 140ms, 300ms, true);
  const Motion m;
  flash.jump(1);
  EXPECT_FLOAT_EQ(animated_value(flash, t0, m), 1);
  EXPECT_FALSE(is_animating(flash, t0, m));
  animate_to(flash, t0, 0, m);
  EXPECT_TRUE(is_animating(flash, t0 + 299ms, m));
  EXPECT_NEAR(animated_value(flash, t0 + 150ms, m), 0.125f, 1e-5);
}

}  // namespace
}  // namespace rudivedava::gui
