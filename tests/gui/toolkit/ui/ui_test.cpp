#include "gui/toolkit/ui/widgets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/ui/styled.hpp"

namespace rudivedava::gui::ui {
namespace {

using namespace platform;
using Msg = std::string;

// 13 px text: 6.5 px per character with the fake shaper, 17 px lines.
struct Rig {
  fake::Shaper shaper;
  Context ctx{shaper, style::themes()[0]};
  Tree tree;
  Node layout(const Widget<Msg>& root, Size room = {400, 300}) {
    diff(tree, root);
    return root.layout(tree, {{0, 0}, room}, ctx);
  }
};

Element<Msg> text(std::string t) {
  return std::make_unique<Text<Msg>>(std::move(t), Font{}, [](const Palette& p) { return p.text; });
}

TEST(Layout, ColumnsAndRowsPlaceChildrenWithSpacingPaddingAndFill) {
  Rig r;
  auto col = column<Msg>();
  col->spacing = 4;
  col->padding = 10;
  col->push(text("abcd")).push(text("ab"));
  auto node = r.layout(*col);
  EXPECT_EQ(node.bounds, (Rect{0, 0, 26 + 20, 17 * 2 + 4 + 20}));
  EXPECT_EQ(node.children[1].bounds, (Rect{10, 10 + 17 + 4, 13, 17}));

  auto line = row<Msg>();
  line->width = Length::fill();
  line->push(text("ab")).push(std::make_unique<Space<Msg>>(Length::fill(), Length::shrink())).push(text("cd"));
  line->main_lengths = {Length::shrink(), Length::fill(), Length::shrink()};
  Rig r2;
  node = r2.layout(*line);
  EXPECT_EQ(node.bounds.width, 400);
  EXPECT_EQ(node.children[2].bounds.x, 400 - 13);  // the space pushed it to the end

  // Fills divide what the others leave by their shares: 1 : 2 of 400 − 13 − 2 × 10.
  auto shares = row<Msg>();
  shares->width = Length::fill();
  shares->spacing = 10;
  const auto filling = [] {
    auto box = std::make_unique<Container<Msg>>(text("ab"));
    box->width = Length::fill();
    return box;
  };
  shares->push(filling()).push(text("ab")).push(filling());
  shares->main_lengths = {Length::fill_portion(1), Length::shrink(), Length::fill_portion(2)};
  Rig r3;
  node = r3.layout(*shares);
  EXPECT_FLOAT_EQ(node.children[0].bounds.width, 367.0f / 3);
  EXPECT_FLOAT_EQ(node.children[2].bounds.width, 367.0f * 2 / 3);
  EXPECT_FLOAT_EQ(node.children[2].bounds.x + node.children[2].bounds.width, 400);
}

TEST(Layout, ContainersAlignTheirContentInsideTheirSize) {
  Rig r;
  auto box = std::make_unique<Container<Msg>>(text("ab"));
  box->width = box->height = Length::fill();
  box->align_x = box->align_y = Align::center;
  auto node = r.layout(*box, {100, 51});
  EXPECT_EQ(node.children[0].bounds, (Rect{(100 - 13) / 2.0f, 17, 13, 17}));
}

// Content on a look from the theme: shadow, fill and edge at the content's
// size, shadow first, and the look's text colour for text without one.
TEST(Layout, StyledContentDrawsItsLookAndColoursItsText) {
  Rig r;
  const Color ink = Color::rgb8(0x10, 0x20, 0x30);
  auto box = std::make_unique<Container<Msg>>(std::make_unique<Text<Msg>>("ab", Font{}, nullptr));
  box->padding = 4;
  Styled<Msg> card(std::move(box), [ink](const Theme&) {
    return style::ContainerStyle{ink, Color{0, 1, 0, 1}, {Color{0, 0, 1, 1}, 1, 8},
                                 style::Shadow{Color{0, 0, 0, 0.3f}, {0, 2}, 8}};
  });
  const Node node = r.layout(card);
  EXPECT_EQ(node.bounds, (Rect{0, 0, 13 + 8, 17 + 8}));
  fake::Renderer drawn;
  card.draw(r.tree, node, r.ctx, drawn);
  const auto fills = drawn.all<fake::draw::FillRect>();
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills.back().rect, node.bounds);
  EXPECT_EQ(fills.back().color, (Color{0, 1, 0, 1}));
  // The shadow first, reaching below; the opaque fill hides its middle.
  ASSERT_TRUE(std::holds_alternative<fake::draw::DrawImage>(drawn.commands.front()));
  const auto shadow = drawn.all<fake::draw::DrawImage>();
  EXPECT_TRUE(std::any_of(shadow.begin(), shadow.end(),
                          [&](const fake::draw::DrawImage& i) { return i.target.bottom() > node.bounds.bottom(); }));
  ASSERT_EQ(drawn.all<fake::draw::StrokeRect>().size(), 1u);
  EXPECT_FLOAT_EQ(drawn.all<fake::draw::StrokeRect>()[0].border.radius, 8);
  ASSERT_EQ(drawn.all<fake::draw::Text>().size(), 1u);
  EXPECT_EQ(drawn.all<fake::draw::Text>()[0].color, ink);
  EXPECT_FALSE(r.ctx.text_color);  // handed to the content only
}

TEST(Tree, StatesSurviveRebuildsWhileTheirTagsMatch) {
  Rig r;
  auto first = column<Msg>();
  first->push(text("kept")).push(text("other"));
  r.layout(*first);
  const auto* shaped = &std::any_cast<TextState&>(r.tree.children[0].state).line;
  EXPECT_EQ(shaped->text, "kept");

  // Same shape, one value changed: the first state is the same object, the
  // second is reshaped in place, also when the new text is as long as the old.
  auto second = column<Msg>();
  second->push(text("kept")).push(text("changed"));
  r.layout(*second);
  EXPECT_EQ(&std::any_cast<TextState&>(r.tree.children[0].state).line, shaped);
  EXPECT_EQ(std::any_cast<TextState&>(r.tree.children[1].state).line.text, "changed");
  auto same_length = column<Msg>();
  same_length->push(text("kept")).push(text("chanted"));
  r.layout(*same_length);
  EXPECT_EQ(std::any_cast<TextState&>(r.tree.children[1].state).line.text, "chanted");

  // A different widget in a place gets a fresh state; surplus ones go.
  auto third = column<Msg>();
  third->push(std::make_unique<Space<Msg>>(Length::fixed(1), Length::fixed(1)));
  r.layout(*third);
  EXPECT_EQ(r.tree.children.size(), 1u);
  EXPECT_FALSE(r.tree.children[0].state.has_value());
}

TEST(Events, TheTopmostLayerTakesAPressFirst) {
  Rig r;
  auto stack = std::make_unique<Stack<Msg>>();
  stack->push(std::make_unique<PointerArea<Msg>>(text("below"), Msg("below")));
  stack->push(std::make_unique<PointerArea<Msg>>(text("above"), std::nullopt));
  auto node = r.layout(*stack);
  auto out = stack->update(r.tree, ButtonPressed{MouseButton::left, 2, 2, {}, 1}, node, r.ctx, false);
  EXPECT_TRUE(out.captured);
  EXPECT_TRUE(out.published.empty());  // swallowed by the top layer, which has no message
}

}  // namespace
}  // namespace rudivedava::gui::ui
