// Caret, hit-test and selection geometry over shaped lines, checked with the
// fake shaper (every code point 5 px wide at size 10).
#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui::platform {
namespace {

fake::Shaper shaper;
const Font font{FontFamily::sans, 10.0f};

TEST(ShapedText, LatinCaretsHitsAndBoxes) {
  auto line = shaper.shape("abc", font);
  EXPECT_FALSE(line.right_to_left);
  EXPECT_EQ(line.width, 15);
  EXPECT_EQ(grapheme_count(line), 3u);
  EXPECT_EQ(caret_x(line, 0), 0);
  EXPECT_EQ(caret_x(line, 2), 10);
  EXPECT_EQ(caret_x(line, 3), 15);
  EXPECT_EQ(caret_x(line, 99), 15);  // past the end counts as the end
  EXPECT_EQ(hit_test(line, 6.0f), 1u);
  EXPECT_EQ(hit_test(line, 8.0f), 2u);
  EXPECT_EQ(hit_test(line, -4.0f), 0u);
  EXPECT_EQ(range_boxes(line, 1, 3), (std::vector<std::pair<float, float>>{{5, 15}}));
}

TEST(ShapedText, CombiningMarksJoinTheirBase) {
  auto line = shaper.shape("e\xCC\x81x", font);  // e + combining acute, x
  EXPECT_EQ(grapheme_count(line), 2u);
  EXPECT_EQ(grapheme_byte(line, 1), 3u);
  EXPECT_EQ(grapheme_index(line, 1), 0u);  // inside the first grapheme
  EXPECT_EQ(caret_x(line, 3), 5);
}

TEST(ShapedText, MixedDirectionRunsPlaceCaretsVisually) {
  // "ab " then two Hebrew letters (2 bytes each): the Hebrew run is drawn
  // right to left after the Latin run.
  auto line = shaper.shape("ab \xD7\x90\xD7\x91", font);
  EXPECT_FALSE(line.right_to_left);
  ASSERT_EQ(line.runs.size(), 2u);
  EXPECT_TRUE(line.runs[1].right_to_left);
  // Alef (byte 3) is the rightmost glyph, bet (byte 5) left of it.
  EXPECT_EQ(caret_x(line, 3, true), 25);
  EXPECT_EQ(caret_x(line, 5, true), 20);
  EXPECT_EQ(caret_x(line, 7), 15);  // the end of an RTL run is its left edge
  // Selecting both Hebrew letters is one box; Latin plus alef is two.
  EXPECT_EQ(range_boxes(line, 3, 7), (std::vector<std::pair<float, float>>{{15, 25}}));
  EXPECT_EQ(range_boxes(line, 1, 5), (std::vector<std::pair<float, float>>{{5, 15}, {20, 25}}));

  auto rtl = shaper.shape("\xD7\x90\xD7\x91 1", font);
  EXPECT_TRUE(rtl.right_to_left);
  EXPECT_EQ(caret_x(rtl, 0), rtl.width);  // the start of an RTL paragraph is its right edge
}

}  // namespace
}  // namespace rudivedava::gui::platform
