// The capture flash: a wash and a 2 px ring inside the visible picture, or
// nothing when no part of the picture shows; the overlay button's border.
#include "gui/stage/flash.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::stage {
namespace {

using platform::Shape;

TEST(CaptureFlash, WashAndRingInsideTheVisiblePicture) {
  Flash f{std::nullopt, {400, 300}, 0.5f, true};
  const auto shapes = f.draw({500, 300});  // fitted: 50 px bars left and right
  ASSERT_EQ(shapes.size(), 2u);
  auto wash = Shape::rect({50, 0, 400, 300});
  wash.fill = Color{1, 1, 1, 0.11f};
  EXPECT_EQ(shapes[0], wash);
  auto ring = Shape::rect({51, 1, 398, 298});
  ring.stroke = platform::Stroke{{1, 1, 1, 0.45f}, 2};
  EXPECT_EQ(shapes[1], ring);

  f.fill = false;  // reduced motion: the ring alone
  EXPECT_EQ(f.draw({500, 300}).size(), 1u);

  // Zoomed past the widget: the ring sits on the widget's edge.
  Flash zoomed{4.0f, {400, 300}, 1, false};
  EXPECT_EQ(zoomed.draw({500, 300})[0].contours[0].points[0], (Point{1, 1}));

  // Nothing shows: no geometry at all.
  EXPECT_TRUE((Flash{std::nullopt, {400, 300}, 1, true}.draw({0, 0}).empty()));
  EXPECT_TRUE((Flash{0.0f, {400, 300}, 1, true}.draw({500, 300}).empty()));
  // Intensity 0: transparent, still drawn.
  EXPECT_EQ((Flash{std::nullopt, {4, 3}, 0, false}.draw({40, 30})[0].stroke->color.a), 0);
}

TEST(StageOverlayStyles, ButtonBorderFollowsContrastInEveryStatus) {
  const auto& theme = style::themes()[0];
  for (auto status : {style::ButtonStatus::idle, style::ButtonStatus::hovered, style::ButtonStatus::pressed,
                      style::ButtonStatus::disabled}) {
    display_flags().increase_contrast = true;
    EXPECT_EQ(button_style(theme, status).border.width, 1.5f);
    display_flags().increase_contrast = false;
    EXPECT_EQ(button_style(theme, status).border.width, 1.0f);
  }
  EXPECT_EQ(button_style(theme, style::ButtonStatus::disabled).text.a, 0.35f);
  EXPECT_EQ(badge_style(theme).background, (Color{0, 0, 0, 0.82f}));
}

}  // namespace
}  // namespace rudivedava::gui::stage
