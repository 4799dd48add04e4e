// The focus history: the warm-up, the 97 % / 90 % hysteresis of "In focus",
// the bounded ring and the region geometry.
#include "gui/scopes/focus.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/pick_list/pick_list.hpp"

namespace rudivedava::gui::scopes {
namespace {

frame::Sharpness edges(float v) { return {v, 0, 0, 0}; }

TEST(FocusTrack, InFocusNeedsTenSamplesAndHoldsDownToNinetyPercent) {
  FocusTrack t;
  for (int i = 0; i < 9; ++i) t.push(edges(100));
  EXPECT_FALSE(t.at_peak);  // nine samples never say "In focus"
  t.push(edges(100));
  EXPECT_TRUE(t.at_peak);
  EXPECT_EQ(t.peaks_reached, 0u);  // entered on a short history: not counted

  struct Step {
    float score;
    bool at_peak;
  } steps[] = {{93, true}, {89, false}, {95, false}, {97, true}, {90, true}, {89.9f, false}};
  for (const auto& s : steps) {
    t.push(edges(s.score));
    EXPECT_EQ(t.at_peak, s.at_peak) << s.score;
  }
  EXPECT_EQ(t.peaks_reached, 1u);  // the return at 97
  EXPECT_EQ(t.selected_peak(), 100);
}

TEST(FocusTrack, TheRingKeepsTheLast120AndThePeakOfAll) {
  FocusTrack t;
  for (int i = 0; i < 130; ++i) t.push(edges(i == 3 ? 500.0f : static_cast<float>(i)));
  EXPECT_EQ(t.count(), 120u);
  EXPECT_EQ(t.scores().front(), 10);
  EXPECT_EQ(t.selected_peak(), 500);
  t.push(edges(std::nanf("")));  // a score that is no number leaves the peak
  EXPECT_EQ(t.selected_peak(), 500);
}

TEST(FocusTrack, MovingTheRegionStartsAFreshHistoryAtTheNextSample) {
  FocusTrack t;
  for (int i = 0; i < 20; ++i) t.push(edges(100));
  ASSERT_TRUE(t.at_peak);
  t.reset_pending = true;
  t.push(edges(10));
  EXPECT_EQ(t.count(), 1u);
  EXPECT_EQ(t.selected_peak(), 10);
  for (int i = 0; i < 8; ++i) t.push(edges(10));
  EXPECT_FALSE(t.at_peak);
  t.push(edges(10));
  EXPECT_TRUE(t.at_peak);
  EXPECT_EQ(t.peaks_reached, 0u);

  // A black picture: peak 0, never in focus.
  FocusTrack black;
  for (int i = 0; i < 12; ++i) black.push(edges(0));
  EXPECT_FALSE(black.at_peak);
}

TEST(FocusTrack, SwitchingTheMeasureRecomputesAgainstNinetySevenPercent) {
  FocusTrack t;
  for (int i = 0; i < 10; ++i) t.push({100, 100, 0, 0});
  t.push({92, 92, 0, 0});
  ASSERT_TRUE(t.at_peak);  // in the hold band of Edges
  t.select_metric(Metric::tenengrad);
  EXPECT_FALSE(t.at_peak);  // no hold band when switching
  t.select_metric(Metric::brenner);
  EXPECT_FALSE(t.at_peak);  // its peak is 0
  FocusTrack few;
  few.push({100, 100, 100, 100});
  few.select_metric(Metric::variance);
  EXPECT_FALSE(few.at_peak);
  EXPECT_EQ(few.latest(), 100);
}

TEST(FocusRegion, PlacingKeepsTheRegionInsideThePicture) {
  EXPECT_EQ(place_region(0.5f, 0.5f, 0.9f, 0.1f), (Region{0.5f, 0, 0.5f, 0.5f}));
  EXPECT_EQ(place_region(0.2f, 0.2f, 0.5f, 0.5f), (Region{0.4f, 0.4f, 0.2f, 0.2f}));
}

TEST(FocusRegion, GrabMarginsEdgesCornersAndTheInside) {
  // The picture at (10, 20), 200 × 100; the region covers x 50..110, y 40..70.
  const Region r{0.2f, 0.2f, 0.3f, 0.3f};
  const Point o{10, 20};
  const Size s{200, 100};
  using G = std::optional<Grab>;
  struct Case {
    Point p;
    G grab;
  } cases[] = {
      {{47, 55}, Grab::edges(true, false, false, false)},   // 3 px outside the left edge, halfway down
      {{113, 55}, Grab::edges(false, false, true, false)},  // 3 px outside the right edge
      {{80, 41}, Grab::edges(false, true, false, false)},
      {{80, 76}, Grab::edges(false, false, false, true)},
      {{52, 42}, Grab::edges(true, true, false, false)},  // a corner grabs two
      {{108, 68}, Grab::edges(false, false, true, true)},
      {{80, 55}, Grab{Grab::Kind::move}},
      {{41, 55}, std::nullopt},  // 9 px out
      {{80, 79}, std::nullopt},
      {{20, 90}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(grab_at(r, o, s, c.p), c.grab) << c.p.x << "," << c.p.y;
  // A narrow region, the pointer exactly between its close edges: the left one.
  const Region narrow{0.5f, 0.2f, 0.05f, 0.3f};  // x 110..120
  EXPECT_EQ(grab_at(narrow, o, s, {115, 55}), Grab::edges(true, false, false, false));
}

TEST(FocusMeasures, WordsLabelsAndTheirPickList) {
  EXPECT_EQ(metric_from_word("brenner"), Metric::brenner);
  EXPECT_EQ(metric_from_word("sobel"), std::nullopt);
  std::vector<Metric> all(kMetrics.begin(), kMetrics.end());
  EXPECT_EQ(pick_list::labels_of(all), (std::vector<std::string>{"Edges", "Strong edges", "Texture", "Contrast"}));
  EXPECT_EQ(metric_name(Metric::tenengrad), "Tenengrad");
}

}  // namespace
}  // namespace rudivedava::gui::scopes
