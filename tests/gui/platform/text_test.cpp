// Caret, hit-test and selection geometry over shaped lines, checked with the
// fake shaper (every code point 5 px wide at size 10).
#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"
#include "utf8/utf8.hpp"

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

// The glyphs of a line in visual order, as text (fake glyph ids are code points).
std::string drawn(const ShapedLine& line) {
  std::string out;
  for (const auto& run : line.runs)
    for (const auto& g : run.glyphs) utf8::append(out, static_cast<char32_t>(g.id));
  return out;
}

TEST(ShapedText, FormatCharactersShowAsTheirEscapesAndAreNeverApplied) {
  // "a", RIGHT-TO-LEFT OVERRIDE, "bc", POP DIRECTIONAL FORMATTING: drawn as
  // they are held, the override shown and not applied.
  const std::string text =
      "a\xE2\x80\xAE"
      "bc\xE2\x80\xAC";
  auto line = shaper.shape(text, font);
  EXPECT_EQ(line.text, text);
  EXPECT_FALSE(line.right_to_left);
  EXPECT_EQ(drawn(line), "a\\u{202e}bc\\u{202c}");
  // Each shown character is one grapheme of the source text.
  EXPECT_EQ(grapheme_count(line), 5u);
  EXPECT_EQ(grapheme_byte(line, 2), 4u);
  EXPECT_EQ(caret_x(line, 1), 5);
  EXPECT_EQ(caret_x(line, 4), 5 + 8 * 5);  // after "\u{202e}"
  EXPECT_EQ(hit_test(line, 20), 1u);       // inside the escape: its nearer edge
  EXPECT_EQ(range_boxes(line, 1, 4), (std::vector<std::pair<float, float>>{{5, 45}}));
  for (const auto& run : line.runs) {
    EXPECT_LE(run.start, run.end);
    for (const auto& g : run.glyphs) EXPECT_LT(g.cluster, text.size());
  }

  // A text made only of format characters still shows something.
  auto invisible = shaper.shape("\xE2\x80\x8B\xE2\x81\xA6", font);
  EXPECT_EQ(drawn(invisible), "\\u{200b}\\u{2066}");
  EXPECT_GT(invisible.width, 0);
  EXPECT_EQ(grapheme_count(invisible), 2u);

  // Where the window system draws the text (a window's title), the same escapes.
  EXPECT_EQ(shown_title("Cam \xE2\x80\xAE"
                        "gnp.exe"),
            "Cam \\u{202e}gnp.exe");
  EXPECT_EQ(shown_title("\xD7\x90 caf\xC3\xA9"), "\xD7\x90 caf\xC3\xA9");

  // Letters of right-to-left scripts keep their direction.
  auto hebrew = shaper.shape("\xD7\x90\xD7\x91", font);
  EXPECT_TRUE(hebrew.right_to_left);
  ASSERT_EQ(hebrew.runs.size(), 1u);
  EXPECT_TRUE(hebrew.runs[0].right_to_left);
}

}  // namespace
}  // namespace rudivedava::gui::platform
