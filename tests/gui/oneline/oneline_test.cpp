#include "gui/oneline/oneline.hpp"

#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"
#include "gui/style/style.hpp"

namespace rudivedava::gui::oneline {
namespace {

// The fake shaper at size 10 advances 5 px per code point; this one also
// counts how often it is asked.
class CountingShaper final : public platform::TextShaper {
 public:
  platform::ShapedLine shape(std::string_view text, const platform::Font& font, platform::Direction d) override {
    ++calls;
    return inner.shape(text, font, d);
  }
  platform::FontMetrics metrics(const platform::Font& font) override { return inner.metrics(font); }
  platform::fake::Shaper inner;
  int calls = 0;
};

OneLine label(std::string text, bool middle = false) {
  OneLine l;
  l.content = std::move(text);
  l.font.size = 10;
  l.middle = middle;
  return l;
}

std::string shown(const OneLine& l, float width) {
  CountingShaper shaper;
  OneLineState state;
  fit(l, state, width, shaper);
  return state.shown;
}

TEST(OneLineFit, CutsAtTheEndOrInTheMiddle) {
  struct Case {
    const char* text;
    bool middle;
    float width;
    const char* shown;
  };
  const Case cases[] = {
      {"hello", false, 100, "hello"},
      {"hello\nworld", false, 100, "hello\u2026"},      // more lines: an ellipsis even when it fits
      {"hello\n   \n", false, 100, "hello"},            // blank further lines do not count
      {"hello\r\nx", false, 100, "hello\u2026"},
      {"hello\r\n", false, 100, "hello"},
      {"abcdefghij", false, 30, "abcde\u2026"},
      {"abcdefghij", true, 30, "abc\u2026ij"},          // odd count: the extra character before
      {"abcdefghij", true, 35, "abc\u2026hij"},
      {"abcdefghij", false, 5, "\u2026"},
      {"abcdefghij", true, 5, "\u2026"},
      {"abcdefghij", false, 4, ""},                      // not even the ellipsis fits
      {"abcdefghij", true, 4, ""},
      {"\u00E9\u00E9\u00E9\u00E9\u00E9", false, 15, "\u00E9\u00E9\u2026"},  // never inside a character
      {"hello\nworld", true, 100, "he\u2026lo"},        // middle mode drops at least one character
  };
  for (const auto& c : cases) EXPECT_EQ(shown(label(c.text, c.middle), c.width), c.shown) << c.text << " @" << c.width;
}

TEST(OneLineFit, RefitsOnlyWhenWidthOrContentChange) {
  CountingShaper shaper;
  OneLineState state;
  OneLine l = label("a long file name.txt");
  EXPECT_EQ(fit(l, state, 50, shaper), (Size{50, 13}));
  const int after_first = shaper.calls;
  EXPECT_LE(after_first, 8);  // a binary search, not every candidate
  fit(l, state, 50, shaper);
  EXPECT_EQ(shaper.calls, after_first);  // same width: no shaping at all
  fit(l, state, 500, shaper);
  EXPECT_EQ(state.shown, "a long file name.txt");
  l.content = "short";
  fit(l, state, 500, shaper);
  EXPECT_EQ(state.shown, "short");
  EXPECT_EQ(state.paragraph.text, "short");
}

TEST(OneLineLayout, WidthModesAndDrawing) {
  CountingShaper shaper;
  Limits limits{{0, 0}, {200, 100}};
  OneLineState s1, s2, s3;
  OneLine shrink = label("abc");
  EXPECT_EQ(layout(shrink, s1, limits, shaper), (Size{15, 13}));
  OneLine fill = label("abc");
  fill.width = Fill{};
  EXPECT_EQ(layout(fill, s2, limits, shaper), (Size{200, 13}));
  limits.compressed_width = true;
  EXPECT_EQ(layout(fill, s2, limits, shaper), (Size{15, 13}));
  OneLine fixed = label("abcdefghij");
  fixed.width = Fixed{30};
  EXPECT_EQ(layout(fixed, s3, limits, shaper), (Size{30, 13}));
  EXPECT_EQ(s3.shown, "abcde\u2026");

  platform::fake::Renderer renderer;
  draw(fixed, s3, {10, 10, 30, 13}, {0, 0, 100, 100}, renderer);
  ASSERT_EQ(renderer.texts(), std::vector<std::string>{"abcde\u2026"});
  platform::fake::Renderer hidden;
  draw(fixed, s3, {10, 10, 30, 13}, {0, 50, 100, 100}, hidden);  // scrolled out of view
  EXPECT_TRUE(hidden.commands.empty());
  // The accessibility tree gets the full text.
  EXPECT_EQ(accessible(fixed, {}).label, "abcdefghij");
}

// A cut label tells its whole text in a tip once the pointer rests on it;
// a label shown whole has none.
TEST(OneLineElement, ACutLabelTipsItsWholeText) {
  platform::fake::Shaper shaper;
  ui::Context ctx(shaper, style::theme_for(true, false, false));
  const Instant t0{std::chrono::seconds(100)};
  ctx.now = t0;
  for (const bool cut : {true, false}) {
    OneLine l = label("a long file name.txt");
    auto e = element<std::string>(l);
    ui::Tree tree;
    const ui::Node node = ui::layout_root(*e, tree, {cut ? 50.0f : 400.0f, 20}, ctx);
    e->update(tree, platform::PointerMoved{5, 5}, node, ctx, false);
    ctx.now = t0 + std::chrono::seconds(1);
    std::vector<ui::Overlay<std::string>> layers;
    e->overlay(tree, node, ctx, layers);
    ASSERT_EQ(layers.size(), cut ? 1u : 0u) << cut;
    if (!cut) continue;
    ui::diff(*layers[0].tree, *layers[0].element);
    const ui::Node tip = layers[0].element->layout(*layers[0].tree, {{0, 0}, {400, 300}}, ctx);
    platform::fake::Renderer drawn;
    layers[0].element->draw(*layers[0].tree, tip, ctx, drawn);
    EXPECT_EQ(drawn.texts(), std::vector<std::string>{"a long file name.txt"});
    ctx.now = t0;
  }
}

}  // namespace
}  // namespace rudivedava::gui::oneline
