// The focus region editor: presses, drags and releases and the messages they
// send, the minimum size, the cursors and the drawing's label.
#include "gui/scopes/region_editor.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::scopes {
namespace {

using K = RegionReply::Kind;
using platform::CursorShape;

// A 400 × 300 picture fitted into a 500 × 300 widget: scale 1, 50 px of
// letterbox on either side. The region covers picture x 100..200, y 75..150.
const Size kWidget{500, 300};
RegionEditor editor(Region r = {0.25f, 0.25f, 0.25f, 0.25f}, Size image = {400, 300}) {
  RegionEditor e;
  e.region = r;
  e.image_size = image;
  e.label = "Edges 12.3";
  return e;
}
Point at_picture(float x, float y) { return {50 + x, y}; }

TEST(RegionEditor, PressesOnTheRegionAndOffIt) {
  auto e = editor();
  RegionDrag drag;
  EXPECT_FALSE(region_press(e, drag, kWidget, Point{20, 100}));  // letterbox: left to others
  EXPECT_FALSE(drag.grab);
  EXPECT_FALSE(region_press(e, drag, kWidget, std::nullopt));
  // Press and release on the region without moving: started, then a bare capture.
  EXPECT_EQ(region_press(e, drag, kWidget, at_picture(150, 100))->kind, K::started);
  EXPECT_EQ(drag.grab, Grab{Grab::Kind::move});
  EXPECT_EQ(region_move(e, drag, kWidget, at_picture(151, 101))->kind, K::captured);  // 2 px: not a drag
  EXPECT_EQ(region_release(e, drag)->kind, K::captured);
  EXPECT_FALSE(drag.grab);
  EXPECT_FALSE(region_release(e, drag));  // idle

  // A click on free picture area recentres the region there, kept inside.
  region_press(e, drag, kWidget, at_picture(390, 10));
  EXPECT_EQ(drag.grab, Grab{Grab::Kind::create});
  const auto click = region_release(e, drag);
  ASSERT_EQ(click->kind, K::changed);
  EXPECT_EQ(click->region, (Region{0.75f, 0, 0.25f, 0.25f}));
}

TEST(RegionEditor, DraggingMovesAndResizesFromThePressWithAMinimumSize) {
  auto e = editor();
  RegionDrag drag;
  region_press(e, drag, kWidget, at_picture(150, 100));
  const auto moved = region_move(e, drag, kWidget, at_picture(154, 100));  // 4 px: a drag
  ASSERT_EQ(moved->kind, K::changed);
  EXPECT_NEAR(moved->region.x, 0.26f, 1e-6);
  EXPECT_EQ(region_move(e, drag, kWidget, at_picture(151, 100))->kind, K::changed);  // stays a drag
  EXPECT_EQ(region_move(e, drag, kWidget, at_picture(1000, 100))->region.x, 0.75f);  // clamped inside
  EXPECT_EQ(region_release(e, drag)->kind, K::finished);

  // The left edge dragged past the right edge stops 16 picture pixels short of it.
  region_press(e, drag, kWidget, at_picture(100, 110));
  ASSERT_EQ(drag.grab, Grab::edges(true, false, false, false));
  const auto squeezed = region_move(e, drag, kWidget, at_picture(380, 110))->region;
  EXPECT_NEAR(squeezed.x + squeezed.width, 0.5f, 1e-6);  // the right edge did not follow
  EXPECT_NEAR(squeezed.width, 16.0f / 400, 1e-6);
  region_release(e, drag);

  // A region already smaller than 16 pixels keeps its size when moved or resized.
  auto tiny = editor({0.5f, 0.5f, 0.02f, 0.02f});  // 8 × 6 px
  region_press(tiny, drag, kWidget, at_picture(208, 156));
  ASSERT_EQ(drag.grab, Grab::edges(false, false, true, true));
  const auto r = region_move(tiny, drag, kWidget, at_picture(100, 100))->region;
  EXPECT_NEAR(r.width, 0.02f, 1e-6);
  EXPECT_NEAR(r.height, 0.02f, 1e-6);
}

TEST(RegionEditor, MinimumSizeOnSmallPictures) {
  // 64 × 64 picture fitted 300 high: a quarter of each side at least.
  auto e = editor({0.25f, 0.25f, 0.5f, 0.5f}, {64, 64});
  RegionDrag drag;
  const Placement pic = place_picture(std::nullopt, {64, 64}, kWidget);
  EXPECT_EQ(pic.size, (Size{300, 300}));
  const Point left_edge{pic.origin.x + 75, 150};
  region_press(e, drag, kWidget, left_edge);
  const auto r = region_move(e, drag, kWidget, Point{pic.origin.x + 299, 150})->region;
  EXPECT_NEAR(r.width, 0.25f, 1e-6);
  region_release(e, drag);
  // Narrower than 16 pixels: the minimum is the width at the press.
  auto narrow = editor({0, 0.25f, 1, 0.5f}, {10, 100});
  region_press(narrow, drag, kWidget, Point{place_picture(std::nullopt, {10, 100}, kWidget).origin.x, 150});
  ASSERT_TRUE(drag.grab && drag.grab->left);
  EXPECT_NEAR(region_move(narrow, drag, kWidget, Point{1000, 150})->region.width, 1, 1e-6);
}

TEST(RegionEditor, DrawingUpAndLeftPutsTheCornerAtThePointer) {
  auto e = editor();
  RegionDrag drag;
  region_press(e, drag, kWidget, at_picture(300, 250));
  const auto r = region_move(e, drag, kWidget, at_picture(260, 200))->region;
  EXPECT_NEAR(r.x, 0.65f, 1e-6);
  EXPECT_NEAR(r.y, 200.0f / 300, 1e-6);
  EXPECT_NEAR(r.width, 0.1f, 1e-6);
}

TEST(RegionEditor, CursorsByWhatThePointerWouldGrab) {
  auto e = editor();
  RegionDrag idle;
  struct Case {
    Point p;
    std::optional<CursorShape> shape;
  } cases[] = {
      {at_picture(100, 75), CursorShape::resize_falling},  {at_picture(200, 150), CursorShape::resize_falling},
      {at_picture(100, 150), CursorShape::resize_rising},  {at_picture(200, 75), CursorShape::resize_rising},
      {at_picture(100, 110), CursorShape::resize_horizontal}, {at_picture(150, 150), CursorShape::resize_vertical},
      {at_picture(150, 110), CursorShape::grab},           {at_picture(300, 250), CursorShape::crosshair},
      {{20, 100}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(region_cursor(e, idle, kWidget, c.p), c.shape) << c.p.x << "," << c.p.y;
  RegionDrag held;
  region_press(e, held, kWidget, at_picture(150, 110));
  EXPECT_EQ(region_cursor(e, held, kWidget, Point{0, 0}), CursorShape::grabbing);
}

TEST(RegionEditor, LabelShowsTheSizeWhileDraggingAndStaysInside) {
  // A picture filling the widget, the region touching its top and right edges.
  auto e = editor({0.9f, 0, 0.1f, 0.25f}, {500, 300});
  RegionDrag drag;
  auto d = region_drawing(e, drag, kWidget, false);
  EXPECT_EQ(d.label, "Edges 12.3");
  EXPECT_EQ(d.label_box.y, 6);  // no room above: inside, under the top edge
  EXPECT_NEAR(d.label_box.right(), kWidget.width, 1e-3);  // pulled left to stay inside
  EXPECT_LT(d.label_box.x, 450);
  region_press(e, drag, kWidget, Point{475, 40});
  EXPECT_EQ(region_drawing(e, drag, kWidget, false).label, "Edges 12.3");  // not moved yet
  region_move(e, drag, kWidget, Point{465, 40});
  EXPECT_EQ(region_drawing(e, drag, kWidget, false).label, "50 × 75");

  auto blank = editor();
  blank.label.clear();
  RegionDrag none;
  const auto b = region_drawing(blank, none, kWidget, false);
  EXPECT_EQ(b.label_box, (Rect{150, 49, 14, 20}));  // an empty box above the region
  // Shade: above, below, left and right of the region, inside the picture.
  auto above = platform::Shape::rect({50, 0, 400, 75});
  above.fill = Color{0, 0, 0, 0.4f};
  EXPECT_EQ(b.shapes[0], above);
}

TEST(RegionEditor, CornerMarksGrowWithThePulseUnlessMotionIsReduced) {
  auto e = editor();
  e.pulse = 0.5f;  // sin(π/2) = 1
  RegionDrag drag;
  auto marks = [&](bool reduce) {
    const auto d = region_drawing(e, drag, kWidget, reduce);
    return d.shapes.back();
  };
  EXPECT_NEAR(marks(false).stroke->width, 4, 1e-5);
  EXPECT_NEAR(marks(false).contours[0].points[0].x, 150 + 20, 1e-4);
  EXPECT_EQ(marks(true).stroke->width, 3);
  EXPECT_EQ(marks(true).contours[0].points[0], (Point{150 + 14, 75}));
  // The ring is drawn either way.
  const auto d = region_drawing(e, drag, kWidget, true);
  EXPECT_EQ(d.shapes.size(), 4u + 2u + 1u + 2u);
}

}  // namespace
}  // namespace rudivedava::gui::scopes
