// How long each moving part of a new window takes to open and to close,
// whether it holds still for the desktop's reduce-motion setting, and how
// long the window's highlights last: read from a booted window's state.
#include <gtest/gtest.h>

#include "gui/features/features_column/features_column_view.hpp"
#include "gui/workbench/all_features.hpp"
#include "rig.hpp"

namespace rudivedava::gui {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Whether a transition of `v` from `from` to `to` started at t0 still runs
// just before `length` has passed and is over at `length`.
::testing::AssertionResult lasts(AnimatedValue v, float from, float to, milliseconds length) {
  const Instant t0{std::chrono::hours(1)};
  v.jump(from);
  animate_to(v, t0, to, Motion{});
  const bool before = length == 0ms || is_animating(v, t0 + length - 1ms, Motion{});
  const bool after = is_animating(v, t0 + length, Motion{});
  if (before && !after) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "running just before " << length.count() << " ms: " << before
                                       << ", at it: " << after;
}

TEST(WindowAnimations, EachPartOpensAndClosesInItsOwnTimeAndFollowsReducedMotionAsMarked) {
  Rig rig;
  Workbench w = rig.boot();
  const struct {
    const char* part;
    const AnimatedValue& value;
    milliseconds opening, closing;
    bool holds_still_for_reduced_motion;
  } cases[] = {
      {"notice", w.notices->fade, 160ms, 120ms, false},
      {"connection tips page", w.guide_sheet->tips_anim, 160ms, 120ms, true},
      {"sheet backdrop", w.sheets->fade, 220ms, 140ms, false},
      {"prompt measurement keys", w.settings->keys_anim, 160ms, 120ms, true},
      {"activity drawer", w.layout->activity_anim, 200ms, 160ms, true},
      {"histogram", w.picture_tools->histogram_anim, 140ms, 120ms, false},
      {"focus region", w.picture_tools->focus_region_anim, 140ms, 120ms, false},
      {"welcome view", w.discovery->welcome_anim, 400ms, 0ms, false},
      {"Features column", w.layout->features_anim, 200ms, 160ms, true},
      {"sidebar", w.layout->sidebar_anim, 200ms, 160ms, true},
      {"toolbar and drawer", w.layout->chrome_anim, 240ms, 200ms, true},
      {"stage controls", w.layout->controls_anim, 140ms, 300ms, false},
      {"image-only hint", w.layout->panels_hint_anim, 140ms, 300ms, false},
      {"storage section", w.storage_limits->open_anim, 160ms, 120ms, true},
      {"stream health alert", w.status_strip->status_alert_fade, 200ms, 160ms, false},
      {"camera details", w.features_column->quick_details_fade, 160ms, 120ms, true},
      {"other clients' activity mark", w.client_activity->client_activity_fade, 320ms, 320ms, false},
      {"camera reveal", w.layout->stage_reveal_anim, 240ms, 200ms, false},
      {"automatic changes", w.features_column->changes_anim, 180ms, 180ms, true},
      {"exposure mode", w.features_column->mode_anim, 180ms, 180ms, true},
      {"recording output kind", w.video_panel->output_anim, 180ms, 180ms, true},
      // Its own timing: it jumps on at a capture and fades out over 100 ms.
      {"capture flash", w.picture_tools->flash_anim, 0ms, 100ms, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_TRUE(lasts(c.value, 0, 1, c.opening)) << "opening";
    EXPECT_TRUE(lasts(c.value, 1, 0, c.closing)) << "closing";
    EXPECT_EQ(c.value.skipped(Motion{.reduce_motion = true}), c.holds_still_for_reduced_motion);
    EXPECT_TRUE(c.value.skipped(Motion{.efficient = true})) << "the Efficient mode stills every part";
  }
}

// The strip's alert comes in while the selected camera's stream reconnects
// and goes when its frames come again, each in its own time.
TEST(WindowAnimations, TheStreamAlertFollowsTheSelectedCamerasHealth) {
  platform::fake::Shell shell;  // outlives the window's workers
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  const auto tick = [&] { rig.tick(w).run(shell, [](Message) {}); };
  const auto alert = [&] { return Inside::strip_context(w).alert; };
  tick();
  EXPECT_EQ(alert(), 0) << "hidden while the stream is streaming";

  rig.stub->state.cameras[0].last_error = "Stream lost; reconnecting";
  tick();
  rig.clock += 250ms;  // a problem shows once it lasted this long
  tick();
  EXPECT_EQ(w.status_strip->status_alert_fade.target(), 1);
  const float rising = alert();
  rig.clock += 100ms;
  tick();
  EXPECT_GT(alert(), rising);
  EXPECT_LT(alert(), 1);
  rig.clock += 100ms;
  tick();
  EXPECT_EQ(alert(), 1);

  rig.stub->state.cameras[0].last_error.reset();
  rig.stub->state.cameras[0].frames += 1;
  tick();
  EXPECT_EQ(w.status_strip->status_alert_fade.target(), 0) << "frames came again";
  rig.clock += 160ms;
  tick();
  EXPECT_EQ(alert(), 0);
}

// The Camera details card's caret turns as the card opens and closes,
// each way in its own time.
TEST(WindowAnimations, TheCameraDetailsCaretTurnsWithTheCard) {
  platform::fake::Shell shell;  // outlives the window's workers
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  const auto tick = [&] { rig.tick(w).run(shell, [](Message) {}); };
  const auto caret = [&] {
    features::features_column::PanelModel m;
    features::features_column::panel(*w.features_column, Inside::features_column_context(w), m);
    return m.camera_details_openness;
  };
  const auto toggle = [&] {
    w.update_window(features_column_msg(features::features_column::ToggleCameraDetails{}));
    tick();
  };
  tick();
  EXPECT_EQ(caret(), 0) << "closed at start";
  const struct {
    const char* way;
    milliseconds length;
    float end;
  } ways[] = {{"opening", 160ms, 1}, {"closing", 120ms, 0}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    toggle();
    rig.clock += way.length / 2;
    tick();
    EXPECT_GT(caret(), 0);
    EXPECT_LT(caret(), 1);
    EXPECT_TRUE(w.animating());
    rig.clock += way.length / 2;
    tick();
    EXPECT_EQ(caret(), way.end);
  }
}

TEST(WindowAnimations, HighlightsLastTheirOwnTime) {
  Rig rig;
  Workbench w = rig.boot();
  const struct {
    const char* highlight;
    std::chrono::nanoseconds lasts, expected;
  } cases[] = {
      {"a camera found on the welcome view", w.discovery->highlights.fade, 220ms},
      {"a refused address's row", features::connect_bar::kShakeTime, 280ms},
      {"a feature jumped to", w.features_column->feature_highlights.fade, 450ms},
      {"a destination just saved", w.pickers->capture.recent.fade, 1000ms},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lasts, c.expected) << c.highlight;
}

}  // namespace
}  // namespace rudivedava::gui
