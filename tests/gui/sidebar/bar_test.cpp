// The connect bar's address row swing after a refused address.
#include "gui/sidebar/bar.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace rudivedava::gui::sidebar {
namespace {

TEST(ConnectBarShake, SwingsThreeTimesAndNarrowsToRest) {
  // At strength c³ the row sits at 5·c²·sin(6π(1 − c)).
  struct Case {
    float c;
    float offset;
  };
  const Case cases[] = {
      {1, 0},                              // the failure has just come: the swing starts at rest
      {11.0f / 12, 5 * (121.0f / 144)},    // first quarter swing: right, nearly 5 points
      {9.0f / 12, -5 * (81.0f / 144)},     // then left, narrower
      {1.0f / 12, -5 * (1.0f / 144)},      // the last swing, almost nothing
  };
  for (const auto& k : cases) EXPECT_NEAR(shake_offset(k.c * k.c * k.c), k.offset, 1e-3) << k.c;
  for (float r : {0.0f, -0.5f, std::nanf("")}) EXPECT_EQ(shake_offset(r), 0) << r;
  // Never wider than 5 points.
  for (int i = 0; i <= 1000; ++i) EXPECT_LE(std::abs(shake_offset(i / 1000.0f)), 5.0f);
}

}  // namespace
}  // namespace rudivedava::gui::sidebar
