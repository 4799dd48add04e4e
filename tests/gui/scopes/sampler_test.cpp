// Which frames the exposure tools measure, and the worker that measures
// them off the interface thread: newest frame first, one at a time.
#include "gui/scopes/sampler.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::scopes {
namespace {

using namespace std::chrono_literals;

types::Frame mono(std::uint64_t id, std::uint32_t w = 8, std::uint32_t h = 8) {
  types::Frame f;
  f.frame_id = id;
  f.width = w;
  f.height = h;
  f.pixel_format = 0x01080001;  // Mono8
  f.data.assign(static_cast<std::size_t>(w) * h, 128);
  return f;
}

TEST(ScopeThrottle, OncePerFrameAndAtMostEveryIntervalWhenThrottled) {
  Throttle t;
  t.exposure_open = t.focus_open = true;
  const Instant t0{};
  auto a = t.note_frame(mono(1), t0, true);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->exposure && a->focus);
  EXPECT_FALSE(t.note_frame(mono(1), t0 + 300ms, true));  // the same frame again
  auto b = t.note_frame(mono(2), t0 + 100ms, true);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->exposure);  // 100 ms: too soon for exposure, due for focus
  EXPECT_TRUE(b->focus);
  EXPECT_TRUE(t.note_frame(mono(2), t0 + 110ms, false)->exposure);  // explicit: unthrottled
  // Closed scopes measure nothing.
  Throttle closed;
  EXPECT_FALSE(closed.note_frame(mono(1), t0, false));
  // A drag: a region change less than 66 ms after the last measurement waits.
  t.focus_frame.reset();
  EXPECT_FALSE(t.sample_focus(mono(3), t0 + 150ms, kFocusEvery));
  EXPECT_TRUE(t.sample_focus(mono(3), t0 + 150ms, 0ns));  // the drag ended
  EXPECT_FALSE(t.sample_focus(mono(3), t0 + 150ms, 0ns));  // already measured
}

TEST(ScopeThrottle, RegionInWholePixelsAtLeastOne) {
  EXPECT_EQ(region_pixels({0.375f, 0.375f, 0.25f, 0.25f}, 1, 1).width, 1u);
  const auto r = region_pixels({0.375f, 0.375f, 0.25f, 0.25f}, 1000, 10);
  EXPECT_EQ(r.x, 375u);
  EXPECT_EQ(r.y, 4u);  // 3.75 rounds up
  EXPECT_EQ(r.width, 250u);
  EXPECT_EQ(r.height, 3u);
}

TEST(MeasureWorker, NewestFrameWinsAndEveryAskIsKept) {
  MeasureWorker w;
  Ask exposure{true, false, {}};
  Ask focus{false, true, {0, 0, 4, 4}};
  for (std::uint64_t id = 1; id <= 50; ++id) w.submit(types::share(mono(id, 64, 64)), id % 2 ? exposure : focus);
  w.drain();
  const auto done = w.take();
  ASSERT_FALSE(done.empty());
  EXPECT_LE(done.size(), 50u);
  EXPECT_EQ(done.back().frame_id, 50u);  // the last frame handed in is always measured
  EXPECT_TRUE(done.back().exposure || done.size() == 50u);
  EXPECT_TRUE(done.back().sharpness);
  EXPECT_TRUE(w.take().empty());
}

}  // namespace
}  // namespace rudivedava::gui::scopes
