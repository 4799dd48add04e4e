// The accessible group and label widgets on the fake platform: the nodes
// they add in front of and around their content, and what each label role
// announces.
#include <gtest/gtest.h>

#include "gui/toolkit/accessibility/group/group.hpp"
#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::accessibility {
namespace {

using namespace platform;
using Msg = std::string;

// The tree outlives each nodes() call, so widgets shown one after another through one Rig are laid
// out against the same retained state. The tests that compare ids between two views depend on
// that; a test that wants no carry-over makes a second Rig.
struct Rig {
  fake::Shaper shaper;
  ui::Context ctx{shaper, style::theme_for(true, false, false)};
  ui::Tree tree;
  // Layout comes first because both later steps take the node it returns, and the operation pass
  // must run before the nodes are collected, since they are read from what that pass filled in.
  std::vector<Node> nodes(const ui::Widget<Msg>& w) {
    const ui::Node n = ui::layout_root(w, tree, {300, 200}, ctx);
    Operation pass;  // controls fill their records as they operate
    w.operate(tree, n, pass, ctx);
    return ui::accessibility_nodes(w, tree, n);
  }
};

ui::Element<Msg> text(std::string t) {
  return std::make_unique<ui::Text<Msg>>(std::move(t), Font{}, [](const Palette& p) { return p.text; });
}

// The text goes in before the button, and the tests index the resulting nodes in that order.
ui::Element<Msg> text_and_button(std::string t, std::string b) {
  auto row = ui::row<Msg>();
  row->push(text(std::move(t)));
  auto press = button::labelled<Msg>(std::move(b));
  press->on_press = "dismiss";
  row->push(std::move(press));
  return row;
}

TEST(AccessibleLabel, EachRoleReadsItsTextAsItShould) {
  // The progress pair is the current amount, then the maximum. An empty numeric means the node
  // must carry no numeric range.
  struct Case {
    Role role;
    std::optional<std::pair<double, double>> progress;
    std::string value;
    Live live;
    std::uint8_t level;
    std::optional<double> numeric;
  };
  // Out-of-range progress is held to the range: 150 of 100 gives 100, and -5 of 100 gives 0. A
  // maximum of 0 or a NaN amount gives no number, yet the text is still the value.
  const std::vector<Case> cases{
      {Role::status, {}, "Saving…", Live::polite, 0, {}},
      {Role::alert, {}, "Saving…", Live::assertive, 0, {}},
      {Role::heading, {}, "", Live::off, 2, {}},
      {Role::label, {}, "", Live::off, 0, {}},
      {Role::progress_indicator, std::pair{150.0, 100.0}, "Saving…", Live::off, 0, 100.0},
      {Role::progress_indicator, std::pair{-5.0, 100.0}, "Saving…", Live::off, 0, 0.0},
      {Role::progress_indicator, std::pair{5.0, 0.0}, "Saving…", Live::off, 0, {}},
      {Role::progress_indicator, std::pair{std::nan(""), 100.0}, "Saving…", Live::off, 0, {}},
  };
  for (const auto& c : cases) {
    const Node n = label::node(9, {c.role, "Saving…", "Frames to disk", c.progress}, {1, 2, 3, 4});
    SCOPED_TRACE(static_cast<int>(c.role));
    EXPECT_EQ(n.id, 9u);
    EXPECT_EQ(n.label, "Saving…");
    EXPECT_EQ(n.description, "Frames to disk");
    EXPECT_EQ(n.value, c.value);
    EXPECT_EQ(n.live, c.live);
    // Follows from the live setting: true for the status and alert rows, false for the others.
    EXPECT_EQ(n.live_atomic, c.live != Live::off);
    EXPECT_EQ(n.level, c.level);
    // Presence is compared on its own because the block below is skipped when either side is
    // empty, which would hide a mismatch.
    EXPECT_EQ(n.numeric.has_value(), c.numeric.has_value());
    if (n.numeric && c.numeric) {
      EXPECT_EQ(n.numeric->value, *c.numeric);
      EXPECT_EQ(n.numeric->minimum, 0.0);
      EXPECT_EQ(n.numeric->maximum, 100.0);
    }
    EXPECT_TRUE(n.actions.empty());  // never focusable, whatever the role
  }
}

TEST(AccessibleLabel, StandsBeforeItsContentAndReadsTheTextsDrawnInIt) {
  Rig r;
  // The notice's text is the status itself; its button follows it.
  auto status = label::label<Msg>(text_and_button("Saved 3 frames", "Dismiss"), Role::status, "Saved 3 frames");
  // Two nodes, not three: the text drawn inside is already read by the status, so it gets no node
  // of its own.
  auto nodes = r.nodes(*status);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].role, Role::status);
  EXPECT_EQ(nodes[0].value, "Saved 3 frames");
  EXPECT_EQ(nodes[1].role, Role::button);
  EXPECT_EQ(nodes[1].label, "Dismiss");
  const auto status_id = nodes[0].id;

  // The next view with another text: the same node, announced anew.
  status = label::label<Msg>(text_and_button("Saved 4 frames", "Dismiss"), Role::status, "Saved 4 frames");
  // Must go through the same Rig as the first view, or the id comparison would prove nothing.
  nodes = r.nodes(*status);
  EXPECT_EQ(nodes[0].id, status_id);
  EXPECT_EQ(nodes[0].value, "Saved 4 frames");

  // A label without words of its own takes the text it shows.
  Rig r2;
  auto heading = label::label<Msg>(text("Settings"), Role::heading, "");
  nodes = r2.nodes(*heading);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].role, Role::heading);
  EXPECT_EQ(nodes[0].label, "Settings");
}

TEST(AccessibleGroup, HoldsItsContentsNodesUnderItsOwn) {
  Rig r;
  auto dialog = group::group<Msg>(text_and_button("Quit now?", "Quit"), Role::alert_dialog, "Quit", true);
  auto nodes = r.nodes(*dialog);
  // Unlike a label, whose content follows it as a sibling, a group is the single top node and its
  // text stays as a child.
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].role, Role::alert_dialog);
  EXPECT_EQ(nodes[0].label, "Quit");
  EXPECT_TRUE(nodes[0].modal);
  EXPECT_TRUE(nodes[0].actions.empty());
  ASSERT_EQ(nodes[0].children.size(), 2u);
  EXPECT_EQ(nodes[0].children[0].label, "Quit now?");
  EXPECT_EQ(nodes[0].children[1].role, Role::button);
  // Kept for the last check, where a group with another role and name in the same tree gets this
  // id again.
  const auto own = nodes[0].id;

  // An explicit id holds for the one view that gives it.
  auto panel = std::make_unique<group::Group<Msg>>(text("Gain"), Role::group, "Analog");
  panel->id = 7;
  EXPECT_EQ(r.nodes(*panel)[0].id, 7u);
  EXPECT_FALSE(r.nodes(*panel)[0].modal);
  // A new widget with no id set: the 7 given before must not linger in the tree.
  panel = std::make_unique<group::Group<Msg>>(text("Gain"), Role::group, "Analog");
  EXPECT_EQ(r.nodes(*panel)[0].id, own);
}

}  // namespace
}  // namespace rudivedava::gui::accessibility
