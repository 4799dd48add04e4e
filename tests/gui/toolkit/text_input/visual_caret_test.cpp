#include "gui/toolkit/text_input/visual_caret.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui::text_input {
namespace {

// The fake shaper at size 20 gives every code point 10 px; Hebrew runs are
// right to left.
platform::ShapedLine shaped(std::string_view text) {
  platform::fake::Shaper shaper;
  platform::Font font;
  font.size = 20;
  return shaper.shape(text, font, platform::Direction::left_to_right);
}

const char* kMixed = "abc\u05D0\u05D1\u05D2";  // a b c, then three Hebrew letters drawn from x 60 leftwards

VisualGeometry mixed(SelectionInput input = SelectionInput::caret(0)) {
  auto g = visual_geometry(shaped(kMixed), input);
  EXPECT_TRUE(g);
  return *g;
}

TEST(GraphemeBoxes, MixedLineBoxesAndLevels) {
  auto g = mixed();
  ASSERT_EQ(g.boxes.size(), 6u);
  const float xs[] = {0, 10, 20, 50, 40, 30};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(g.boxes[i].x, xs[i]) << i;
    EXPECT_EQ(g.boxes[i].width, 10);
    EXPECT_EQ(g.boxes[i].rtl, i >= 3);
    EXPECT_EQ(g.boxes[i].level, i >= 3 ? 1 : 0);
  }
  // A combining mark joins its base: one box per grapheme.
  auto marked = selection::line_geometry(shaped("e\u0301x"));
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->count, 2u);
  EXPECT_FALSE(visual_geometry(shaped("abc"), SelectionInput::caret(4)));  // beyond the text
}

TEST(VisualCaret, BoundaryPositionsInMixedText) {
  auto g = mixed();
  const std::tuple<std::size_t, float, float> cases[] = {
      {0, 0, 0}, {3, 30, 60}, {4, 50, 50}, {5, 40, 40}, {6, 60, 30}};
  for (auto [b, primary, secondary] : cases) {
    auto p = g.caret_positions(b);
    ASSERT_TRUE(p) << b;
    EXPECT_EQ(p->primary, primary) << b;
    EXPECT_EQ(p->secondary, secondary) << b;
  }
  EXPECT_FALSE(g.caret_positions(7));
  EXPECT_EQ(mixed(SelectionInput::caret(6)).caret, 60);
}

TEST(VisualCaret, ArrowsVisitBoundariesInScreenOrder) {
  auto g = mixed();
  auto walk = [&](VisualCaret c, Toward t, int steps) {
    std::vector<std::size_t> seen;
    for (int i = 0; i < steps; ++i) {
      c = *g.adjacent_caret(c, t);
      seen.push_back(c.boundary);
    }
    return seen;
  };
  EXPECT_EQ(walk({3, false}, Toward::right, 4), (std::vector<std::size_t>{5, 4, 6, 6}));
  EXPECT_EQ(walk({6, false}, Toward::left, 7), (std::vector<std::size_t>{4, 5, 3, 2, 1, 0, 0}));
  // Pure left-to-right: one grapheme per step.
  auto latin = *visual_geometry(shaped("abcd"), SelectionInput::caret(0));
  EXPECT_EQ(latin.adjacent_caret({1, false}, Toward::right), (VisualCaret{2, false}));
  EXPECT_EQ(latin.adjacent_caret({0, false}, Toward::left), (VisualCaret{0, false}));
  EXPECT_FALSE(latin.adjacent_caret({9, false}, Toward::left));
}

// "a", Hebrew shin, then "12": the digits sit one level above the Hebrew
// and are drawn left of it, left to right: a 0-10, 1 10-20, 2 20-30, shin
// 30-40. The place right after the digits (x 30) is no boundary's primary
// position; only the other sides of boundaries 2 and 4 lie there.
TEST(VisualCaret, ArrowsReachThePlaceAfterADigitRun) {
  VisualGeometry g;
  g.boxes = {{0, 0, 1, 0, 10, 0, false}, {1, 1, 3, 30, 10, 1, true}, {2, 3, 4, 10, 10, 2, false},
             {3, 4, 5, 20, 10, 2, false}};
  std::vector<float> right;
  VisualCaret c{0, false};
  for (int i = 0; i < 5; ++i) {
    c = *g.adjacent_caret(c, Toward::right);
    right.push_back(*g.caret_x(c));
  }
  EXPECT_EQ(right, (std::vector<float>{10, 20, 30, 40, 40}));
  std::vector<float> left;
  for (int i = 0; i < 5; ++i) {
    c = *g.adjacent_caret(c, Toward::left);
    left.push_back(*g.caret_x(c));
  }
  EXPECT_EQ(left, (std::vector<float>{30, 20, 10, 0, 0}));
}

TEST(VisualCaret, HitTestPicksBoundaryAndSide) {
  auto g = mixed();
  const std::pair<float, VisualCaret> cases[] = {
      {27, {3, false}},   // right half of c: drawn at 30
      {57, {3, true}},    // right half of the first Hebrew letter: drawn at 60
      {52, {4, false}},   // its left half
      {5, {1, false}},    // the exact middle counts as the right half
      {-20, {0, false}},  // left of the text: the nearest box
      {200, {3, true}},   // right of the text: the boundary drawn at 60
  };
  for (auto [x, caret] : cases) EXPECT_EQ(g.hit_test_caret(x), caret) << x;
  EXPECT_FALSE(g.hit_test_caret(std::nanf("")));
  // Right to left: a click left of the text lands at the logical end.
  platform::fake::Shaper shaper;
  platform::Font font;
  font.size = 20;
  auto rtl = *visual_geometry(shaper.shape("\u05D0\u05D1", font, platform::Direction::right_to_left),
                              SelectionInput::caret(0));
  EXPECT_EQ(rtl.hit_test_caret(-5)->boundary, 2u);
}

TEST(VisualCaret, SelectionSpansEdgesAndCaret) {
  // Selecting c and the first Hebrew letter: two separate spans on screen.
  auto g = mixed({2, 4});
  EXPECT_EQ(g.spans, (std::vector<Span>{{20, 10}, {50, 10}}));
  EXPECT_EQ(g.caret, 50);  // forwards: the trailing edge of the letter before the end
  EXPECT_EQ(g.selection_edge(2, 4, Toward::right), (VisualCaret{3, true}));
  EXPECT_EQ(g.selection_edge(4, 2, Toward::left), (VisualCaret{2, false}));
  EXPECT_FALSE(g.selection_edge(3, 3, Toward::left));
  // Adjacent boxes merge into one span.
  EXPECT_EQ(mixed({0, 3}).spans, (std::vector<Span>{{0, 30}}));
  EXPECT_EQ(mixed({3, 0}).caret, 0);  // backwards: the leading edge at the end
}

}  // namespace
}  // namespace rudivedava::gui::text_input
