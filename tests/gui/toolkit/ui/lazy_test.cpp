// The long column that makes only the rows that can show: which rows it
// makes in a scroll area and outside one, the room the others keep, asking
// for a new pass when drawn past its rows, states and measured heights kept
// by key, and the scroll area following rows measured anew above it.
#include "gui/toolkit/ui/lazy.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::ui {
namespace {

using namespace platform;
using Msg = std::string;
using Lazy = LazyColumn<Msg>;

// 13 px text: 17 px lines with the fake shaper.
struct Rig {
  fake::Shaper shaper;
  Context ctx{shaper, style::theme_for(true, false, false)};
  Tree tree;
  Node node;
  Element<Msg> root;
  int made = 0;  // rows made over every pass

  // `n` rows "row {key}" with 5 px gaps under a scroll area 100 px high;
  // the keys are the rows' numbers unless given.
  void lay(std::size_t n, float estimate, std::vector<std::uint64_t> keys = {}, std::set<std::size_t> keep = {}) {
    if (keys.empty())
      for (std::size_t i = 0; i < n; ++i) keys.push_back(i);
    std::vector<Lazy::Row> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back({keys[i], 5, keep.contains(i)});
    auto list = std::make_unique<Lazy>(std::move(rows), [this, keys](std::size_t i) -> Element<Msg> {
      ++made;
      return std::make_unique<Text<Msg>>("row " + std::to_string(keys[i]), Font{}, nullptr);
    });
    list->estimate = estimate;
    auto area = std::make_unique<Scrollable<Msg>>(std::move(list));
    area->height = Length::fixed(100);
    root = std::move(area);
    node = layout_root(*root, tree, {200, 100}, ctx);
  }
  ScrollState& scroll() { return std::any_cast<ScrollState&>(tree.state); }
  const std::vector<std::uint64_t>& made_keys() { return Lazy::made_keys(tree.children[0]); }
  std::vector<std::string> drawn() {
    fake::Renderer r;
    ctx.rebuild_wanted = false;
    root->draw(tree, node, ctx, r);
    return r.texts();
  }
};

TEST(LazyColumn, MakesTheWindowAndAWindowAroundItAndKeepsRoomForTheRest) {
  Rig r;
  r.lay(1000, 30);
  // 22 px a row: the window (0–100) and 100 px below it reach rows 0–9.
  EXPECT_EQ(r.made, 10);
  EXPECT_EQ(r.made_keys().front(), 0u);
  EXPECT_EQ(r.made_keys().back(), 9u);
  // Ten rows measured, 990 at the estimate: 10 × 17 + 990 × 30 + 999 gaps.
  EXPECT_FLOAT_EQ(r.scroll().content.height, 10 * 17 + 990 * 30 + 999 * 5);
  EXPECT_EQ(r.drawn().front(), "row 0");
  EXPECT_FALSE(r.ctx.rebuild_wanted);

  // Scrolled far: drawing finds nothing made there and asks for a pass.
  r.scroll().scroll_to({0, 20000});
  EXPECT_TRUE(r.drawn().empty());
  EXPECT_TRUE(r.ctx.rebuild_wanted);
  r.lay(1000, 30);
  const auto shown = r.drawn();
  EXPECT_FALSE(r.ctx.rebuild_wanted);
  ASSERT_FALSE(shown.empty());
  // Around 20000 / 35 per row; only the rows near it were made.
  const auto first = std::stoul(shown.front().substr(4));
  EXPECT_GT(first, 560u);
  EXPECT_LT(first, 580u);
  EXPECT_LT(r.made_keys().size(), 20u);
  EXPECT_GT(r.made_keys().front(), 540u);

  // A scroll that stays inside the rows made asks for nothing.
  r.scroll().scroll_to({0, r.scroll().offset.y + 40});
  r.drawn();
  EXPECT_FALSE(r.ctx.rebuild_wanted);
}

TEST(LazyColumn, OutsideAScrollAreaMakesEveryRow) {
  fake::Shaper shaper;
  Context ctx{shaper, style::theme_for(true, false, false)};
  int made = 0;
  std::vector<Lazy::Row> rows(50, Lazy::Row{0, 2});
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].key = i;
  Lazy list(std::move(rows), [&](std::size_t) -> Element<Msg> {
    ++made;
    return std::make_unique<Space<Msg>>(Length::fixed(10), Length::fixed(10));
  });
  list.padding = 4;
  Tree tree;
  const Node node = layout_root(list, tree, {100, 1000}, ctx);
  EXPECT_EQ(made, 50);
  EXPECT_FLOAT_EQ(node.bounds.height, 4 + 50 * 10 + 49 * 2 + 4);
  EXPECT_FLOAT_EQ(node.children[1].bounds.y, 4 + 10 + 2);
  EXPECT_FLOAT_EQ(node.children[1].bounds.x, 4);
}

TEST(LazyColumn, StatesAndHeightsFollowTheRowsKeys) {
  Rig r;
  r.lay(100, 17);
  auto node_number = [&](std::uint64_t key) {
    const auto& keys = r.made_keys();
    const auto at = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
    EXPECT_LT(at, keys.size()) << key;
    return std::any_cast<const TextState&>(r.tree.children[0].children.at(at).state).node_number;
  };
  const auto row3 = node_number(3);
  // A row put in front: the rows move down one place and keep their states.
  std::vector<std::uint64_t> keys{500};
  for (std::uint64_t k = 0; k < 99; ++k) keys.push_back(k);
  r.lay(100, 17, keys);
  EXPECT_EQ(node_number(3), row3);
  EXPECT_EQ(r.drawn().front(), "row 500");
}

TEST(LazyColumn, KeptRowsAreMadeWhereverTheyAre) {
  Rig r;
  r.lay(1000, 17, {}, {0, 900});
  const auto& keys = r.made_keys();
  EXPECT_NE(std::find(keys.begin(), keys.end(), 900u), keys.end());
  r.scroll().scroll_to({0, 10000});
  r.lay(1000, 17, {}, {0, 900});
  EXPECT_EQ(r.made_keys().front(), 0u);
}

TEST(LazyColumn, RowsMeasuredAboveTheWindowKeepWhatShowsInPlace) {
  Rig r;
  r.lay(1000, 10);  // rows estimated at 10 + 5, measured at 17 + 5
  // Where row 100 starts with the rows past those made still estimated.
  const std::uint64_t last = r.made_keys().back();
  const float row100 = r.node.children[0].children.back().bounds.bottom() + 5 + static_cast<float>(99 - last) * 15;
  r.scroll().offset = {0, row100};
  r.lay(1000, 10);
  EXPECT_EQ(r.drawn().front(), "row 100");
  // The rows made above it grew by 7 each: the offset moved with them.
  EXPECT_GT(r.scroll().offset.y, row100 + 6);
}


// A second layout places again only the rows after a change: every row made
// stands where a whole placing of the new rows puts it.
TEST(LazyColumn, RowsStandWhereTheirListPutsThemAfterAChangeAbove) {
  struct Shape {
    std::vector<std::uint64_t> keys;
    std::vector<float> gaps;
    std::vector<float> heights;
    std::set<std::size_t> keep;
    float padding = 2;
  };
  Shape before;
  for (std::uint64_t k = 0; k < 300; ++k) {
    before.keys.push_back(k);
    before.gaps.push_back(k ? 5 : 0);
    before.heights.push_back(10);
  }
  before.keep = {2};
  struct Case {
    const char* what;
    std::function<void(Shape&)> change;
  };
  const std::vector<Case> cases{
      {"a gap above the window widened", [](Shape& s) { s.gaps[3] = 20; }},
      {"the padding grew", [](Shape& s) { s.padding = 6; }},
      {"a row above the window gone",
       [](Shape& s) {
         s.keys.erase(s.keys.begin() + 5);
         s.gaps.erase(s.gaps.begin() + 5);
         s.heights.erase(s.heights.begin() + 5);
       }},
      {"a row kept above the window grew", [](Shape& s) { s.heights[2] = 40; }},
      {"a row added at the end",
       [](Shape& s) {
         s.keys.push_back(1000);
         s.gaps.push_back(5);
         s.heights.push_back(10);
       }},
      {"nothing", [](Shape&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Shaper shaper;
    Context ctx{shaper, style::theme_for(true, false, false)};
    Tree tree;
    auto lay = [&](const Shape& shape) {
      std::vector<Lazy::Row> rows;
      for (std::size_t i = 0; i < shape.keys.size(); ++i)
        rows.push_back({shape.keys[i], shape.gaps[i], shape.keep.contains(i)});
      auto list = std::make_unique<Lazy>(std::move(rows), [&shape](std::size_t i) -> Element<Msg> {
        return std::make_unique<Space<Msg>>(Length::fixed(10), Length::fixed(shape.heights[i]));
      });
      list->estimate = 10;
      list->padding = shape.padding;
      Scrollable<Msg> area(std::move(list));
      area.height = Length::fixed(100);
      return layout_root(area, tree, {200, 100}, ctx);
    };
    lay(before);
    std::any_cast<ScrollState&>(tree.state).scroll_to({0, 750});
    lay(before);
    Shape after = before;
    c.change(after);
    const Node node = lay(after);
    const auto& made = Lazy::made_keys(tree.children[0]);
    ASSERT_GT(made.size(), 10u);
    ASSERT_EQ(made.size(), node.children[0].children.size());
    for (std::size_t k = 0; k < made.size(); ++k) {
      const auto i = static_cast<std::size_t>(std::find(after.keys.begin(), after.keys.end(), made[k]) -
                                              after.keys.begin());
      ASSERT_LT(i, after.keys.size());
      float y = after.padding;
      for (std::size_t j = 0; j < i; ++j) y += after.heights[j] + after.gaps[j + 1];
      EXPECT_FLOAT_EQ(node.children[0].children[k].bounds.y, y) << "row " << made[k];
      EXPECT_FLOAT_EQ(node.children[0].children[k].bounds.height, after.heights[i]) << "row " << made[k];
    }
  }
}

}  // namespace
}  // namespace rudivedava::gui::ui
