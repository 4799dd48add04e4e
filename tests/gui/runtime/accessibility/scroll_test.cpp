// Scrolling a widget into view: the least move that shows it, its start
// when it is taller than the area, in every area around it from the
// innermost out, found by identifier, node or keyboard focus.
#include "gui/runtime/accessibility/scroll.hpp"

#include <gtest/gtest.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::accessibility::scroll {
namespace {

using Msg = std::string;
using ui::Container;
using ui::Scrollable;

ui::Element<Msg> row(int i, float height = 17) {
  auto label = std::make_unique<ui::Text<Msg>>("row " + std::to_string(i), platform::Font{},
                                               [](const Palette& p) { return p.text; });
  auto box = std::make_unique<Container<Msg>>(std::move(label));
  box->id = ui::named_id("row-" + std::to_string(i));
  box->height = ui::Length::fixed(height);
  return box;
}

// 20 rows of 17 px (row 7 is 150 px) in a 100 px area named "list".
struct Rig {
  platform::fake::Shaper shaper;
  ui::Context ctx{shaper, style::theme_for(true, false, false)};
  ui::Tree tree;
  ui::Node node;
  std::unique_ptr<Scrollable<Msg>> area;
  Rig() {
    auto col = ui::column<Msg>();
    for (int i = 0; i < 20; ++i) col->push(row(i, i == 7 ? 150 : 17));
    area = std::make_unique<Scrollable<Msg>>(std::move(col));
    area->id = ui::named_id("list");
    node = ui::layout_root(*area, tree, {200, 100}, ctx);
  }
  float offset() { return std::any_cast<ui::ScrollState&>(tree.state).offset.y; }
  void set(float y) { std::any_cast<ui::ScrollState&>(tree.state).offset.y = y; }
  bool locate(const std::string& name) {
    Locate<Msg> op(ui::named_id(name));
    area->operate(tree, node, op, ctx);
    return op.located();
  }
};

TEST(Locate, ScrollsTheAreaTheLeastThatShowsTheWidget) {
  // Rows before 7 start at 17 i; row 7 spans 119..269; later rows start at 133 + 17 i.
  struct Case {
    const char* name;
    float from, to;
    bool located;
  } cases[] = {
      {"row-10", 0, 303 + 17 - 100, true},  // below: its bottom at the area's bottom
      {"row-2", 150, 34, true},             // above: its top at the area's top
      {"row-3", 40, 40, true},              // already shown: nothing moves
      {"row-7", 0, 119, true},              // taller than the area: its start
      {"row-19", 0, 373, true},             // the last row: the end of the content
      {"no-such-row", 60, 60, false},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.set(c.from);
    EXPECT_EQ(rig.locate(c.name), c.located) << c.name;
    EXPECT_EQ(rig.offset(), c.to) << c.name;
  }
}

TEST(Locate, MovesTheInnerAreaThenTheOuterAsFarAsItNeeds) {
  Rig rig;
  auto outer_col = ui::column<Msg>();
  for (int i = 100; i < 110; ++i) outer_col->push(row(i, 40));
  rig.area->height = ui::Length::fixed(100);
  outer_col->push(std::move(rig.area));
  auto outer = std::make_unique<Scrollable<Msg>>(std::move(outer_col));
  outer->id = ui::named_id("outer");
  ui::Tree tree;
  const ui::Node node = ui::layout_root(*outer, tree, {200, 300}, rig.ctx);
  Locate<Msg> op(ui::named_id("row-12"));
  outer->operate(tree, node, op, rig.ctx);
  ASSERT_TRUE(op.located());
  // Row 12 spans 337..354 in the inner area: its bottom meets the inner
  // area's (254); the inner area sits at 400..500 in the outer content, the
  // row at 483..500 then, so the outer area moves to 200.
  const auto& inner = std::any_cast<ui::ScrollState&>(tree.children[0].children[10].state);
  EXPECT_EQ(inner.offset.y, 254);
  EXPECT_EQ(std::any_cast<ui::ScrollState&>(tree.state).offset.y, 200);
}

TEST(Locate, OffsetsInEachAreaFromTheInnermostOut) {
  const auto area = [](Rect bounds, float content, float offset, bool from_end = false) {
    return Frame{std::nullopt, bounds, {bounds.width, content}, {0, offset}, from_end, {}};
  };
  const Rect tall{0, 0, 200, 200};
  struct Case {
    const char* what;
    Rect target;
    std::vector<Frame> frames;
    std::vector<float> ys;  // innermost first
  };
  const std::vector<Case> cases{
      {"below: its bottom meets the area's", {0, 450, 50, 30}, {area(tall, 1000, 0)}, {280}},
      {"shown: nothing moves", {0, 50, 50, 30}, {area(tall, 1000, 100)}, {100}},
      {"above: its top meets the area's", {0, -40, 50, 30}, {area(tall, 1000, 100)}, {60}},
      {"taller than the area: its top", {0, 100, 50, 300}, {area(tall, 1000, 0)}, {100}},
      {"past the end: the end", {0, 990, 50, 30}, {area(tall, 1000, 0)}, {800}},
      {"anchored at the end: from the end", {0, 450, 50, 30}, {area(tall, 1000, 0, true)}, {520}},
      {"anchored, the last line: 0", {0, 970, 50, 30}, {area(tall, 1000, 0, true)}, {0}},
      {"nested: the outer from where the inner moved it", {0, 850, 50, 30},
       {area({0, 0, 200, 300}, 2000, 0), area({0, 400, 200, 200}, 1000, 0)}, {280, 300}},
  };
  for (const auto& c : cases) {
    const auto to = offsets_showing(c.target, c.frames);
    ASSERT_EQ(to.size(), c.ys.size()) << c.what;
    for (std::size_t i = 0; i < to.size(); ++i) {
      EXPECT_EQ(to[i].y, c.ys[i]) << c.what;
      EXPECT_EQ(to[i].x, 0) << c.what;
    }
  }
}

// Buttons in a 100 px area: found by their node or as the focused one, a
// disabled one never; an area anchored at its end is moved from its end.
TEST(Locate, FindsAControlByItsNodeOrItsFocus) {
  platform::fake::Shaper shaper;
  ui::Context ctx{shaper, style::theme_for(true, false, false)};
  for (bool anchored : {false, true}) {
    auto col = ui::column<Msg>();
    for (int i = 0; i < 10; ++i) {
      auto b = button::labelled<Msg>("button " + std::to_string(i));
      b->height = ui::Length::fixed(30);
      if (i != 8) b->on_press = "press";
      col->push(std::move(b));
    }
    auto area = std::make_unique<Scrollable<Msg>>(std::move(col));
    area->id = ui::named_id("buttons");
    area->anchor_end = anchored;
    auto keyed = std::make_unique<wrappers::keyboard_scroll::KeyboardScroll<Msg>>(ui::named_id("buttons"), std::move(area));
    keyed->from_end = anchored;
    ui::Tree tree;
    const ui::Node node = ui::layout_root(*keyed, tree, {200, 100}, ctx);
    auto& state = std::any_cast<ui::ScrollState&>(tree.children[0].state);
    const float end = state.max_offset().y;
    state.offset.y = anchored ? end : 0;
    const auto record = [&](int i) {
      auto& b = tree.children[0].children[0].children[i];
      return std::any_cast<button::ButtonState<Msg>&>(b.state).record.node_number;
    };
    Locate<Msg> by_node(ByNode{record(6)});
    keyed->operate(tree, node, by_node, ctx);
    EXPECT_TRUE(by_node.located());
    // From the top, its bottom meets the area's; from the end (the last
    // button shown), its top does.
    const float shown = anchored ? 6 * 30 : 6 * 30 + 30 - 100;
    EXPECT_EQ(state.offset.y, shown) << anchored;

    Locate<Msg> disabled(ByNode{record(8)});
    keyed->operate(tree, node, disabled, ctx);
    EXPECT_FALSE(disabled.located());
    EXPECT_EQ(state.offset.y, shown) << "nothing moves for a disabled control";

    FocusById focus(std::any_cast<button::ButtonState<Msg>&>(tree.children[0].children[0].children[1].state)
                        .record.widget_id);
    keyed->operate(tree, node, focus, ctx);
    Locate<Msg> focused(Focused{});
    keyed->operate(tree, node, focused, ctx);
    EXPECT_TRUE(focused.located());
    EXPECT_EQ(state.offset.y, 30) << "the focused control's top at the area's";
  }
}

}  // namespace
}  // namespace rudivedava::gui::accessibility::scroll
