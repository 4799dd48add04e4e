// Screenshot pacing: when a scene frame is due, where a sequence's cadence
// goes, when the driver wakes itself and when a run times out.
#include "gui/scene/pacing.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::scene {
namespace {

using std::chrono::milliseconds;

// Passes hand-made instants to the pacing functions, so no test sleeps or reads the real clock.
// Every instant is an offset from this base, one hour past the epoch. The frame-due cases are
// independent of each other, while the cadence tests feed one ScreenshotCadence through successive
// calls, where each result depends on the calls before it.
const Instant c = Instant{} + std::chrono::hours(1);

// With a 100 ms period, 80 ms refuses even a new frame, 95 ms accepts only a changed id, and 150
// ms accepts an unchanged one.
TEST(FrameDue, FollowsThePeriodAndTheFrame) {
  // Judging by the cases that leave them out, the fields are the recorded frame, the capture, the
  // pacing reference, the period and the deadline.
  SceneFrameTiming paced{RecordedFrame{7}, c, c, milliseconds(100), std::nullopt};
  SceneFrameTiming no_id = paced;
  // A recorded frame without an id is not the same as nothing recorded, which is a nullopt in the
  // outer field.
  no_id.recorded = RecordedFrame{std::nullopt};
  struct Case {
    const char* what;
    SceneFrameTiming timing;
    std::optional<std::uint64_t> current;
    milliseconds at;
    bool due;
  };
  const Case cases[] = {
      {"too early even with a new frame", paced, 8, milliseconds(80), false},
      {"between, same frame", paced, 7, milliseconds(95), false},
      {"between, new frame", paced, 8, milliseconds(95), true},
      {"between, the frame lost its id", paced, std::nullopt, milliseconds(95), true},
      {"between, neither has an id", no_id, std::nullopt, milliseconds(95), false},
      {"between, the frame gained an id", no_id, 3, milliseconds(95), true},
      {"late, whatever the frame", paced, 7, milliseconds(150), true},
      {"nothing recorded, no deadline", {std::nullopt, c, c, milliseconds(100), std::nullopt}, 7, milliseconds(1), true},
      {"nothing recorded, before the deadline",
       {std::nullopt, c, c, milliseconds(100), c + milliseconds(50)}, 7, milliseconds(49), false},
      {"no pacing reference, at the deadline",
       {RecordedFrame{7}, c, std::nullopt, milliseconds(100), c + milliseconds(50)}, 7, milliseconds(50), true},
      {"paced without a capture", {RecordedFrame{7}, std::nullopt, c, milliseconds(100), std::nullopt}, 7,
       milliseconds(0), true},
  };
  for (const Case& k : cases) EXPECT_EQ(frame_due(k.timing, k.current, c + k.at), k.due) << k.what;
}

TEST(ScreenshotCadence, AdvancesWithoutFallingBehindNow) {
  ScreenshotCadence cadence = cadence_for(3, 8);
  // 1000 ms / 8 frames per second = 125 ms; the frame count plays no part in the interval.
  EXPECT_EQ(cadence.interval, milliseconds(125));
  advance_cadence(cadence, c);
  EXPECT_EQ(cadence.next, c);
  advance_cadence(cadence, c + milliseconds(10));
  EXPECT_EQ(cadence.next, c + milliseconds(125));
  // A slow frame does not leave a backlog of frames due at once.
  advance_cadence(cadence, c + milliseconds(900));
  // One interval on would be 250 ms, already past, so the cadence restarts from now.
  EXPECT_EQ(cadence.next, c + milliseconds(900));
}

TEST(ScreenshotCadence, WakesAtNineTenthsThenThreeHalvesOfAnInterval) {
  ScreenshotCadence cadence = cadence_for(5, 10);  // 100 ms
  std::optional<Instant> last_wake;
  const std::optional<Instant> requested = c;
  EXPECT_EQ(wake_deadline(cadence, requested, c, last_wake, c + milliseconds(10)), c + milliseconds(90));
  // The same deadline is not scheduled twice.
  EXPECT_EQ(wake_deadline(cadence, requested, c, last_wake, c + milliseconds(20)), std::nullopt);
  // The 90 ms mark has been reached, so the second mark, 1.5 × 100 ms, is handed out; after that
  // nothing is left.
  EXPECT_EQ(wake_deadline(cadence, requested, c, last_wake, c + milliseconds(90)), c + milliseconds(150));
  EXPECT_EQ(wake_deadline(cadence, requested, c, last_wake, c + milliseconds(150)), std::nullopt);

  // Before any request the cadence's next frame decides, while it lies ahead.
  std::optional<Instant> fresh;
  cadence.next = c + milliseconds(40);
  EXPECT_EQ(wake_deadline(cadence, std::nullopt, std::nullopt, fresh, c), c + milliseconds(40));
  // A fresh variable, so the nullopt below comes from the frame time having arrived and not from
  // the rule against scheduling a deadline twice.
  std::optional<Instant> passed;
  EXPECT_EQ(wake_deadline(cadence, std::nullopt, std::nullopt, passed, c + milliseconds(40)), std::nullopt);
}

TEST(ScreenshotCadence, AllowsThirtySecondsPlusTheSequencesShare) {
  struct Case {
    std::uint32_t frames, fps;
    milliseconds allowance;
  };
  // One frame adds nothing to the 30 s. Three frames add 750 ms at 8 fps, which is 250 ms each and
  // not the 125 ms interval, and 1500 ms at 2 fps, the full 500 ms each.
  const Case cases[] = {{1, 8, milliseconds(30'000)}, {3, 8, milliseconds(30'750)}, {3, 2, milliseconds(31'500)}};
  for (const Case& k : cases) {
    EXPECT_EQ(run_allowance(cadence_for(k.frames, k.fps)), k.allowance) << k.frames << " at " << k.fps;
  }
}

}  // namespace
}  // namespace rudivedava::gui::scene
