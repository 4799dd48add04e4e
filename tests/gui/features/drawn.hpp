#pragma once
// What a view draws, read from the built view laid out and drawn with the
// fake shaper (half an em a character) and the fake renderer: its check
// boxes as they look.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "gui/platform/fake/fake.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "insets.hpp"  // Placed, placed_bounds, texts_reading

namespace rudivedava::gui::features::fixtures {

namespace draw = platform::fake::draw;

// A check box as the view draws it: the frames of its 16 px box (the
// border, 1.5 wide inside the box) and its check glyphs. With `hovered`
// the pointer rests first on the far end of the button of that label,
// away from the box (on a row's text).
struct CheckDrawn {
  std::vector<draw::StrokeRect> frames;
  std::vector<draw::FillRect> fills;
  std::vector<draw::Text> marks;
};
template <class Msg>
CheckDrawn check_box_drawn(const ui::Widget<Msg>& root, Size room, std::string_view label, bool hovered,
                           const Theme& theme = style::theme_for(true, false, false)) {
  Placed<Msg> laid(root, room, theme);
  if (hovered) {
    const auto at = placed_bounds(root, laid, [label](const ui::Widget<Msg>& w) {
      const auto* b = dynamic_cast<const button::Button<Msg>*>(&w);
      return b && b->label && *b->label == label;
    });
    EXPECT_TRUE(at) << "no button " << label;
    if (at)
      root.update(laid.tree, platform::PointerMoved{at->right() - 3, at->y + at->height / 2}, laid.node, laid.ctx, false);
  }
  const platform::fake::Renderer r = laid.draw(root);
  CheckDrawn out;
  const auto boxed = [](const Rect& b) { return std::abs(b.width - 14.5f) < 0.01f && std::abs(b.height - 14.5f) < 0.01f; };
  for (const auto& s : r.all<draw::StrokeRect>())
    if (boxed(s.rect)) out.frames.push_back(s);
  for (const auto& f : r.all<draw::FillRect>())
    if (boxed(f.rect)) out.fills.push_back(f);
  out.marks = texts_reading(r, "\uE182");
  return out;
}

}  // namespace rudivedava::gui::features::fixtures
