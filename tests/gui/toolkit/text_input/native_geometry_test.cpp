#include "gui/toolkit/text_input/native_geometry.hpp"

#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui::text_input::native_geometry {
namespace {

platform::ShapedLine shaped(std::string_view text) {
  platform::fake::Shaper shaper;
  platform::Font font;
  font.size = 20;  // 10 px per code point
  return shaper.shape(text, font, platform::Direction::left_to_right);
}

const Rect kVisible{0, 0, 500, 30};

TEST(TextRuns, HebrewInsideEnglishGivesThreeLinkedRuns) {
  RunTable table;
  const std::vector<std::string> graphemes{"a", "b", "\u05D0", "\u05D1", "c", "d"};
  auto out = text_runs(table, shaped("ab\u05D0\u05D1cd"), graphemes, 100, 5, SelectionInput::caret(2), kVisible, 900);
  ASSERT_EQ(out.runs.size(), 3u);
  EXPECT_EQ(out.runs[0].node, 900u);  // the reserved number first
  EXPECT_EQ(out.runs[1].text, "\u05D0\u05D1");
  EXPECT_TRUE(out.runs[1].rtl);
  EXPECT_EQ(out.runs[1].lengths, (std::vector<std::uint8_t>{2, 2}));
  EXPECT_EQ(out.runs[1].positions, (std::vector<float>{0, 10}));  // from the right edge
  EXPECT_EQ(out.runs[1].bounds, (Rect{120, 5, 20, 20}));
  EXPECT_EQ(out.runs[0].next, out.runs[1].node);
  EXPECT_EQ(out.runs[2].previous, out.runs[1].node);
  EXPECT_FALSE(out.runs[0].previous);
  // The caret at the seam of the first two runs sits where it is drawn: at x 120, the end of "ab".
  ASSERT_TRUE(out.selection);
  EXPECT_EQ(out.selection->focus, (platform::TextPosition{900, 2}));
  // Numbers survive a rebuild.
  auto again = text_runs(table, shaped("ab\u05D0\u05D1cd"), graphemes, 100, 5, SelectionInput::caret(0), kVisible, 900);
  EXPECT_EQ(again.runs[2].node, out.runs[2].node);
}

TEST(TextRuns, EmptyMismatchedAndOversizedTexts) {
  RunTable table;
  auto empty = text_runs(table, shaped(""), {}, 8, 0, SelectionInput::caret(0), kVisible, 10);
  ASSERT_EQ(empty.runs.size(), 1u);
  EXPECT_EQ(table.spans[0].stops, std::vector<float>{8});
  EXPECT_EQ(empty.selection->anchor, (platform::TextPosition{10, 0}));
  // Published text that differs from the drawn text (a mask): one plain run.
  RunTable masked;
  auto m = text_runs(masked, shaped("abc"), {"\u2022", "\u2022", "\u2022"}, 0, 0, {0, 3}, kVisible, 20);
  ASSERT_EQ(m.runs.size(), 1u);
  EXPECT_TRUE(m.runs[0].positions.empty());
  EXPECT_EQ(m.selection->focus.character, 3u);
  // A grapheme longer than 255 bytes: no lengths and no selection.
  RunTable big;
  std::string long_mark = "e";
  for (int i = 0; i < 130; ++i) long_mark += "\u0301";
  auto b = text_runs(big, shaped(long_mark), {long_mark}, 0, 0, SelectionInput::caret(0), kVisible, 30);
  EXPECT_FALSE(b.runs[0].lengths);
  EXPECT_FALSE(b.selection);
}

TEST(TextRuns, ClipAndBoundaries) {
  EXPECT_EQ(clip({-10, 5, 30, 10}, {0, 0, 100, 100}), (Rect{0, 5, 20, 10}));
  EXPECT_EQ(clip({200, 5, 30, 10}, {0, 0, 100, 100}), (Rect{100, 5, 0, 10}));
  RunTable table;
  table.count = 4;
  table.ids = {1, 2};
  table.spans = {{{0, 10, 20}, 1, 0, 2}, {{40, 30, 20}, 2, 2, 4}};
  EXPECT_EQ(text_run_boundary(table, 2, std::nullopt), (std::pair<std::uint64_t, std::size_t>{1, 2}));
  EXPECT_EQ(text_run_boundary(table, 2, 39.0f), (std::pair<std::uint64_t, std::size_t>{2, 0}));
  EXPECT_EQ(text_run_boundary(table, 9, std::nullopt), (std::pair<std::uint64_t, std::size_t>{2, 2}));
}

}  // namespace
}  // namespace rudivedava::gui::text_input::native_geometry
