#pragma once
// A view as a person meets it, read from the view laid out and drawn: what
// it drew, what a screen reader reads and where each text stands; and its
// warning lines as the window draws them all.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "features_column/drawn.hpp"
#include "insets.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::fixtures {

// A view laid out in a room and drawn once: what it drew, what a screen
// reader reads and each text with the box it stands in.
struct Laid : LaidOut {
  struct Shown {
    std::string text;
    Rect at;
  };
  Drawn drawn;
  std::vector<platform::Node> nodes;
  std::vector<Shown> texts;

  template <class Msg>
  Laid(const ui::Widget<Msg>& root, Size room, const Theme& theme) : LaidOut(root, room, theme) {
    drawn = fixtures::drawn(draw(root));
    // The walk first: it builds the fields' nodes.
    struct Texts final : Operation {
      std::vector<Shown> seen;
      void text(std::optional<WidgetId>, const Rect& at, std::string_view t) override {
        seen.push_back({std::string(t), at});
      }
    } walk;
    root.operate(tree, node, walk, ctx);
    texts = std::move(walk.seen);
    std::vector<platform::Node> top;
    root.accessibility(tree, node, top);
    const auto flatten = [this](const auto& self, const std::vector<platform::Node>& list) -> void {
      for (const auto& n : list) {
        nodes.push_back(n);
        self(self, n.children);
      }
    };
    flatten(flatten, top);
  }
  const Shown* text(std::string_view t) const {
    for (const auto& s : texts)
      if (s.text == t) return &s;
    return nullptr;
  }
  const platform::Node* find(std::string_view label) const {
    for (const auto& n : nodes)
      if (n.label == label) return &n;
    return nullptr;
  }
};

// The danger notice of `text`: read as an alert of its text; the
// warning-circle glyph at 11 and the words at 11, both in the palette's
// danger ink (secondary text when `muted`), the words 5 after the glyph's
// 11-wide box; no box drawn under or around them.
inline void expect_danger_notice(const Laid& laid, std::string_view text, const Palette& palette, bool muted = false) {
  SCOPED_TRACE(std::string(text));
  const platform::Node* alert = nullptr;
  for (const auto& n : laid.nodes)
    if (n.role == platform::Role::alert && n.label == text) alert = &n;
  ASSERT_TRUE(alert) << "no alert reads it";
  const Rect& at = alert->bounds;
  const auto inside = [&](Point p) { return p.x >= at.x - 0.5f && p.x <= at.x + at.width && p.y >= at.y - 0.5f &&
                                            p.y <= at.y + at.height; };
  const Color ink = muted ? palette.text_secondary : palette.ink(palette.danger);
  const platform::fake::draw::Text *glyph = nullptr, *words = nullptr;
  for (const auto& t : laid.drawn.texts) {
    if (!inside(t.origin)) continue;
    if (t.text == "\uE4E2") glyph = &t;
    else if (!t.text.empty() && text.starts_with(t.text) && !words) words = &t;
  }
  ASSERT_TRUE(glyph) << "no warning-circle icon beside it";
  ASSERT_TRUE(words) << "its text is not drawn";
  EXPECT_EQ(glyph->font.family, platform::FontFamily::icons);
  EXPECT_EQ(glyph->font.size, 11);
  EXPECT_EQ(glyph->color, ink);
  EXPECT_EQ(words->font.size, 11);
  EXPECT_EQ(words->color, ink);
  // The icon's box is 11 wide and the text starts 5 after it.
  EXPECT_FLOAT_EQ(words->origin.x - at.x, 16);
  // A box of its own: one that holds the words and is not much larger than
  // the notice (the card or sheet it stands in is).
  const auto own = [&](const Rect& r) {
    return r.contains(words->origin) && r.width <= at.width + 24 && r.height <= at.height + 24;
  };
  for (const auto& f : laid.drawn.fills) EXPECT_FALSE(own(f.rect) && f.color.a > 0) << "a box under it";
  for (const auto& e : laid.drawn.strokes) EXPECT_FALSE(own(e.rect)) << "a border around it";
}

}  // namespace rudivedava::gui::features::fixtures
