#include "gui/toolkit/ui/kept.hpp"

#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::ui {
namespace {

using Msg = std::string;

struct Rig {
  platform::fake::Shaper shaper;
  Context ctx{shaper, style::themes()[0]};
  Tree tree;
  int made = 0;
  // A filling box around one line of text, counted each time it is made.
  Element<Msg> kept(std::uint64_t key, std::string line) {
    return ui::kept<Msg>(key, [this, line] {
      ++made;
      auto box = std::make_unique<Container<Msg>>(
          std::make_unique<Text<Msg>>(line, platform::Font{}, [](const Palette& p) { return p.text; }));
      box->width = Length::fill();
      return box;
    });
  }
  Node pass(const Widget<Msg>& root, Size room) { return layout_root(root, tree, room, ctx); }
  const Widget<Msg>* content(const Widget<Msg>& root) { return root.children().empty() ? nullptr : root.children()[0].get(); }
  const platform::ShapedLine& line() { return std::any_cast<TextState&>(tree.children[0].children[0].state).line; }
};

TEST(Kept, OneKeyKeepsTheElementsAndStatesWhileEveryPassLaysThemOut) {
  Rig r;
  auto first = r.kept(1, "menu");
  r.pass(*first, {400, 300});
  ASSERT_EQ(r.made, 1);
  const Widget<Msg>* made = r.content(*first);
  const platform::ShapedLine* shaped = &r.line();

  // The same key in the next pass: nothing is made or matched again, and the
  // content follows the room it is given now.
  auto second = r.kept(1, "other");
  const Node node = r.pass(*second, {200, 300});
  EXPECT_EQ(r.made, 1);
  EXPECT_EQ(r.content(*second), made);
  EXPECT_EQ(&r.line(), shaped);
  EXPECT_EQ(r.line().text, "menu");
  EXPECT_EQ(node.bounds.width, 200);
  ASSERT_EQ(node.children.size(), 1u);
  EXPECT_EQ(node.children[0].bounds.width, 200);

  // A new key makes it again; states whose widgets stay follow as anywhere.
  auto third = r.kept(2, "changed");
  r.pass(*third, {200, 300});
  EXPECT_EQ(r.made, 2);
  EXPECT_EQ(&r.line(), shaped);
  EXPECT_EQ(r.line().text, "changed");

  // Another tree holds none of it, whatever the key.
  Rig other;
  auto elsewhere = other.kept(2, "fresh");
  other.pass(*elsewhere, {200, 300});
  EXPECT_EQ(other.made, 1);
  EXPECT_EQ(other.line().text, "fresh");
}

}  // namespace
}  // namespace rudivedava::gui::ui
