#include "gui/window/fit.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace rudivedava::gui {
namespace {

void expect_size(std::optional<Size> got, Size want, const char* what) {
  ASSERT_TRUE(got) << what;
  EXPECT_NEAR(got->width, want.width, 0.01) << what;
  EXPECT_NEAR(got->height, want.height, 0.01) << what;
}

TEST(WindowFit, SheetWindowsTakeTheDisplayLessItsMarginsAtMostTheirSize) {
  struct Case {
    const char* what;
    Size display;
    float scale;
    Size requested;
    Size want;
  };
  const Case cases[] = {
      {"roomy display", {1440, 900}, 1.0f, kSheetWindowSize, {520, 500}},
      {"small display", {400, 300}, 1.0f, kSheetWindowSize, {368, 204}},
      // The margins are points: 32 / 1.3 and 96 / 1.3 units.
      {"larger interface", {400, 300}, 1.3f, kSheetWindowSize, {400 - 32 / 1.3f, 300 - 96 / 1.3f}},
      {"no requested size", {1440, 900}, 1.0f, {0, 0}, {1408, 804}},
      {"display under the margins", {20, 50}, 1.0f, kSheetWindowSize, {1, 1}},
  };
  for (const auto& c : cases) expect_size(fit_sheet_window(c.display, c.scale, c.requested), c.want, c.what);
  for (std::optional<Size> unknown : {std::optional<Size>{}, std::optional<Size>(Size{0, 900}),
                                      std::optional<Size>(Size{NAN, 900}), std::optional<Size>(Size{INFINITY, 900})})
    EXPECT_FALSE(fit_sheet_window(unknown, 1.0f)) << "the window keeps what it has";
}

TEST(WindowFit, MainWindowIsClampedToTheAvailableAreaAndKeepsItsCentre) {
  auto big = fit_main_window(Size{1440, 900}, 1.0f, {2000, 1500});
  ASSERT_TRUE(big);
  expect_size(big->target, {1408, 804}, "too large a request");
  expect_size(big->minimum, {900, 620}, "minimum");
  const auto a = apply_window_fit(big->target, big->minimum, {2000, 1500}, Point{10, 20}, 1.0f);
  ASSERT_TRUE(a.move);
  EXPECT_FLOAT_EQ(a.move->x, 10 + 296);
  EXPECT_FLOAT_EQ(a.move->y, 20 + 348);
  EXPECT_EQ(a.minimum, big->minimum);
  EXPECT_EQ(a.resize, big->target);
  EXPECT_FALSE(apply_window_fit(big->target, std::nullopt, {2000, 1500}, std::nullopt, 1.0f).move)
      << "an unknown position is not moved";

  // A display smaller than the minimum and its margins lowers the minimum
  // to what fits.
  auto small = fit_main_window(Size{800, 600}, 1.0f, {1280, 840});
  ASSERT_TRUE(small);
  expect_size(small->minimum, {768, 504}, "small display minimum");
  expect_size(small->target, {768, 504}, "small display target");

  // Scaled: the sizes are points divided by the scale, the move in points.
  auto scaled = fit_main_window(Size{1440 / 1.3f, 900 / 1.3f}, 1.3f, {NAN, 0});
  ASSERT_TRUE(scaled);
  expect_size(scaled->target, {900 / 1.3f, 620 / 1.3f}, "default request at Larger");
  const auto s = apply_window_fit({100, 100}, std::nullopt, {200, 100}, Point{0, 0}, 1.3f);
  EXPECT_FLOAT_EQ(s.move->x, 65);
  EXPECT_FLOAT_EQ(s.move->y, 0);
}

}  // namespace
}  // namespace rudivedava::gui
