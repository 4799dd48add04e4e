// Scrolling a widget into view by its identifier: the least move that shows
// it, its start when it is taller than the area, the innermost area only.
#include "gui/accessibility/scroll.hpp"

#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"
#include "gui/ui/scrollable.hpp"
#include "gui/ui/widgets.hpp"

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
    Locate op(ui::named_id(name));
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

TEST(Locate, MovesOnlyTheInnermostAreaAroundTheWidget) {
  Rig rig;
  auto outer_col = ui::column<Msg>();
  for (int i = 100; i < 110; ++i) outer_col->push(row(i, 40));
  rig.area->height = ui::Length::fixed(100);
  outer_col->push(std::move(rig.area));
  auto outer = std::make_unique<Scrollable<Msg>>(std::move(outer_col));
  outer->id = ui::named_id("outer");
  ui::Tree tree;
  const ui::Node node = ui::layout_root(*outer, tree, {200, 300}, rig.ctx);
  Locate op(ui::named_id("row-12"));
  outer->operate(tree, node, op, rig.ctx);
  ASSERT_TRUE(op.located());
  EXPECT_EQ(std::any_cast<ui::ScrollState&>(tree.state).offset.y, 0) << "the outer area stays";
  const auto& inner = std::any_cast<ui::ScrollState&>(tree.children[0].children[10].state);
  EXPECT_GT(inner.offset.y, 0) << "the inner area moved";
}

}  // namespace
}  // namespace rudivedava::gui::accessibility::scroll
