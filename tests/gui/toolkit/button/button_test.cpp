#include "gui/toolkit/button/button.hpp"

#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui::button {
namespace {

using Msg = std::string;
using namespace platform;

const Rect kBounds{10, 10, 80, 24};

KeyPress press(NamedKey k, Modifiers m = {}, bool repeat = false) { return {k, PhysicalKey::unidentified, m, "", repeat}; }
KeyRelease release(NamedKey k) { return {k, PhysicalKey::unidentified, {}}; }

struct Fixture {
  Button<Msg> button;
  ButtonState<Msg> state;
  Fixture() {
    button.on_press = "pressed";
    state.focused = true;
  }
  Outcome<Msg> send(const WindowEvent& e, bool captured = false) { return update(button, state, e, kBounds, captured); }
};

TEST(ButtonKeys, EnterOnKeyDownSpaceOnKeyUpEscapeGivesUpFocus) {
  Fixture f;
  auto enter = f.send(press(NamedKey::enter));
  EXPECT_EQ(enter.published, std::vector<Msg>{"pressed"});
  EXPECT_TRUE(enter.captured);
  auto repeat = f.send(press(NamedKey::enter, {}, true));  // held Enter publishes once
  EXPECT_TRUE(repeat.published.empty());
  EXPECT_TRUE(repeat.captured);
  EXPECT_EQ(f.send(press(NamedKey::enter, {.shift = true})).published.size(), 1u);

  auto space_down = f.send(press(NamedKey::space));
  EXPECT_TRUE(space_down.published.empty());
  EXPECT_TRUE(f.state.space_armed);
  EXPECT_EQ(f.send(release(NamedKey::space)).published, std::vector<Msg>{"pressed"});

  auto escape = f.send(press(NamedKey::escape));
  EXPECT_TRUE(escape.captured);
  EXPECT_TRUE(escape.published.empty());
  EXPECT_FALSE(f.state.focused);
}

TEST(ButtonKeys, ModifiedKeysAndLostWindowFocusAreLeftAlone) {
  const Modifiers held[] = {{.control = true}, {.alt = true}, {.logo = true}};
  for (const auto& m : held) {
    Fixture f;
    auto out = f.send(press(NamedKey::enter, m));
    EXPECT_FALSE(out.captured);
    EXPECT_TRUE(out.published.empty());
  }
  Fixture f;
  f.send(press(NamedKey::space));
  f.send(FocusLost{});  // losing the window disarms Space
  auto up = f.send(release(NamedKey::space));
  EXPECT_TRUE(up.published.empty());
  EXPECT_FALSE(up.captured);
  // A key another widget captured is not handled again.
  f.send(FocusGained{});
  EXPECT_FALSE(f.send(press(NamedKey::enter), true).published.size());
}

TEST(ButtonKeys, OnKeyRunsFirstAndAnEmptyListStillCaptures) {
  Fixture f;
  f.button.on_key = [](const LogicalKey& k, const Modifiers&) -> std::optional<std::vector<Msg>> {
    if (k == LogicalKey{NamedKey::arrow_up}) return std::vector<Msg>{"up", "again"};
    if (k == LogicalKey{NamedKey::enter}) return std::vector<Msg>{};
    return std::nullopt;
  };
  EXPECT_EQ(f.send(press(NamedKey::arrow_up)).published, (std::vector<Msg>{"up", "again"}));
  auto enter = f.send(press(NamedKey::enter));
  EXPECT_TRUE(enter.captured);
  EXPECT_TRUE(enter.published.empty());
  EXPECT_FALSE(f.send(press(NamedKey::tab)).captured);
}

TEST(ButtonPointer, ClickPublishesAndTakesKeyboardFocusAway) {
  Fixture f;
  f.send(PointerMoved{20, 20});
  f.send(ButtonPressed{MouseButton::left, 20, 20});
  EXPECT_FALSE(f.state.focused);
  EXPECT_EQ(status(f.button, f.state), style::ButtonStatus::pressed);
  EXPECT_EQ(f.send(ButtonReleased{MouseButton::left, 20, 20}).published, std::vector<Msg>{"pressed"});
  // Released outside: nothing.
  f.send(ButtonPressed{MouseButton::left, 20, 20});
  EXPECT_TRUE(f.send(ButtonReleased{MouseButton::left, 200, 20}).published.empty());
  EXPECT_EQ(cursor(f.button, kBounds, {20, 20}), CursorShape::pointer);
}

TEST(ButtonFocus, DisabledButtonsLoseFocusAndMarkItsReturn) {
  Fixture f;
  f.button.on_press.reset();
  diff(f.button, f.state);
  EXPECT_FALSE(f.state.focused);
  EXPECT_TRUE(f.state.focus.return_focus);
  auto offered = operate(f.button, f.state, kBounds);
  EXPECT_FALSE(offered.focusable);
  EXPECT_TRUE(f.state.record.node.disabled);
  EXPECT_FALSE(f.state.record.click);
  EXPECT_EQ(f.state.record.node.label, "Button");  // no label given
  EXPECT_FALSE(f.state.focus.enabled);
  EXPECT_FALSE(cursor(f.button, kBounds, {20, 20}));
}

TEST(ButtonAccessibility, NodeCarriesRoleStatesAndMessages) {
  Fixture f;
  f.button.role = Role::check_box;
  f.button.label = "Save frames";
  f.button.toggled = true;
  f.button.on_increment = "more";
  f.button.id = 4242;
  auto offered = operate(f.button, f.state, kBounds);
  const Node& node = f.state.record.node;
  EXPECT_EQ(node.role, Role::check_box);
  EXPECT_EQ(node.label, "Save frames");
  EXPECT_EQ(node.toggled, true);
  EXPECT_TRUE(node.offers(Action::click));
  EXPECT_TRUE(node.offers(Action::increment));
  EXPECT_EQ(f.state.record.click, Msg("pressed"));
  EXPECT_EQ(f.state.record.increment_message, Msg("more"));
  EXPECT_TRUE(f.state.record.active);
  EXPECT_EQ(offered.id, 4242u);
  EXPECT_EQ(f.state.focus.widget_id, 4242u);
  EXPECT_TRUE(offered.focusable);
}

TEST(ButtonDrawing, RingOnlyWhileFocusedInAFocusedWindow) {
  Fixture f;
  const Theme& theme = style::themes()[0];
  fake::Renderer focused;
  draw(f.button, f.state, theme, kBounds, focused);
  auto strokes = focused.all<fake::draw::StrokeRect>();
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(strokes[0].border.color, theme.primary_shades.strong.fill);
  EXPECT_EQ(strokes[0].border.width, 2.0f);
  EXPECT_EQ(strokes[0].border.radius, 6.0f);
  // Outside the button, a 2 px gap away, so it shows on a filled button too.
  EXPECT_EQ(strokes[0].rect, (Rect{6, 6, 88, 32}));
  f.send(press(NamedKey::space));
  fake::Renderer armed;
  draw(f.button, f.state, theme, kBounds, armed);
  auto fills = armed.all<fake::draw::FillRect>();
  ASSERT_FALSE(fills.empty());
  EXPECT_EQ(fills.back().rect, (Rect{6, 6, 88, 32}));
  EXPECT_FLOAT_EQ(fills.back().color.a, 0.12f);
  f.send(FocusLost{});
  fake::Renderer unfocused;
  draw(f.button, f.state, theme, kBounds, unfocused);
  EXPECT_TRUE(unfocused.all<fake::draw::StrokeRect>().empty());
}

// A walk over the same button keeps the record it made; what walks and
// diffs change still reaches it.
TEST(ButtonAccessibility, RecordFollowsFocusPlaceAndEachNewElement) {
  Fixture f;
  f.button.label = "Save";
  operate(f.button, f.state, kBounds);
  EXPECT_TRUE(f.state.record.node.focused);
  f.state.focused = false;  // focus moved on; a menu had marked the record current
  f.state.record.active = f.state.record.node.focused = true;
  operate(f.button, f.state, kBounds);
  EXPECT_FALSE(f.state.record.active);
  EXPECT_FALSE(f.state.record.node.focused);
  const Rect moved{10, 40, 80, 24};
  operate(f.button, f.state, moved);
  EXPECT_EQ(f.state.record.node.bounds, moved);

  f.button.label = "Save as";  // the next view pass: the same element changed and diffed
  diff(f.button, f.state);
  operate(f.button, f.state, moved);
  EXPECT_EQ(f.state.record.node.label, "Save as");
  Button<Msg> other;  // another element over the same state
  other.label = "Open";
  operate(other, f.state, moved);
  EXPECT_EQ(f.state.record.node.label, "Open");
  EXPECT_FALSE(f.state.record.click);
  EXPECT_FALSE(f.state.focus.enabled);
}

// The button as an element of a view: its label centred inside the
// padding and drawn in the style's text colour, its node published through
// the element tree once an operation walked it, its focusable offered only
// while it is enabled.
TEST(ButtonElement, LaysOutDrawsAndOffersItselfAsOneElement) {
  fake::Shaper shaper;
  const Theme& theme = style::theme_for(true, false, false);
  ui::Context ctx{shaper, theme};
  auto b = labelled<Msg>("Save");  // 4 characters of 6.5 px, 17 px high
  b->on_press = "save";
  b->style = style::emphasis;
  ui::Tree tree;
  ui::Node node = ui::layout_root(*b, tree, {400, 300}, ctx);
  EXPECT_EQ(node.bounds, (Rect{0, 0, 26 + 12, 17 + 12}));
  EXPECT_EQ(node.children[0].bounds, (Rect{6, 6, 26, 17}));

  fake::Renderer drawn;
  b->draw(tree, node, ctx, drawn);
  const auto texts = drawn.all<fake::draw::Text>();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].color, style::emphasis(theme, style::ButtonStatus::idle).text);

  struct Walk final : Operation {
    int focusables = 0;
    void focusable(std::optional<WidgetId>, const Rect&, Focusable& f) override {
      ++focusables;
      f.focus();
    }
  } walk;
  b->operate(tree, node, walk, ctx);
  EXPECT_EQ(walk.focusables, 1);
  EXPECT_TRUE(std::any_cast<ButtonState<Msg>&>(tree.state).focused);
  Operation refresh;  // the node is what the last operate step built
  b->operate(tree, node, refresh, ctx);
  const auto nodes = ui::accessibility_nodes<Msg>(*b, tree, node);
  ASSERT_EQ(nodes.size(), 1u);  // the label inside is the button's name, not a node of its own
  EXPECT_EQ(nodes[0].label, "Save");
  EXPECT_TRUE(nodes[0].focused);
  EXPECT_EQ(b->mouse_interaction(tree, node, {5, 5}, ctx), CursorShape::pointer);

  b->on_press.reset();  // disabled on the next view pass
  ui::diff(tree, *b);
  Walk again;
  b->operate(tree, node, again, ctx);
  EXPECT_EQ(again.focusables, 0);
  EXPECT_TRUE(std::any_cast<ButtonState<Msg>&>(tree.state).focus.return_focus);
}

// "N × M" is N above and below and M at each side; one number is all round.
// The label stays centred in the room left, a fixed width included.
TEST(ButtonElement, PaddingTakesAboveAndBelowApartFromTheSides) {
  fake::Shaper shaper;
  const Theme& theme = style::theme_for(true, false, false);
  ui::Context ctx{shaper, theme};
  struct Case {
    Padding padding;
    std::optional<float> width;
    Rect outer, label;
  };
  const Case cases[] = {
      {Padding(7), {}, {0, 0, 26 + 14, 17 + 14}, {7, 7, 26, 17}},
      {Padding(7, 12), {}, {0, 0, 26 + 24, 17 + 14}, {12, 7, 26, 17}},
      {Padding(5, 14), {}, {0, 0, 26 + 28, 17 + 10}, {14, 5, 26, 17}},
      {Padding(0, 8), {}, {0, 0, 26 + 16, 17}, {8, 0, 26, 17}},
      {Padding(4, 6, 10), {}, {0, 0, 26 + 16, 17 + 8}, {6, 4, 26, 17}},
      {Padding(5, 10), 80.0f, {0, 0, 80, 17 + 10}, {27, 5, 26, 17}},
  };
  for (const auto& c : cases) {
    auto b = labelled<Msg>("Save");  // 4 characters of 6.5 px, 17 px high
    b->padding = c.padding;
    if (c.width) b->width = ui::Length::fixed(*c.width);
    ui::Tree tree;
    const ui::Node node = ui::layout_root(*b, tree, {400, 300}, ctx);
    SCOPED_TRACE(testing::Message() << c.padding.vertical << " x " << c.padding.left() << "/" << c.padding.right());
    EXPECT_EQ(node.bounds, c.outer);
    EXPECT_EQ(node.children[0].bounds, c.label);
  }
}

}  // namespace
}  // namespace rudivedava::gui::button
