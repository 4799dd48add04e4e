// The in-window bar in the event loop on the fake shell, as a screen reader
// and a pointer meet it: the item the arrows move to is the focused node of
// the published tree, and the pointer moving onto an item highlights it or
// onto another title opens that menu.
#include "gui/workbench/menus/desktop_view.hpp"

#include <gtest/gtest.h>

#include "gui/runtime/accessibility/runtime_bridge.hpp"
#include "gui/menus/fixture.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/toolkit/ui/wrapper.hpp"

namespace rudivedava::gui {
namespace {

using namespace platform;
using menus::desktop::State;

// The keys the content meets, in order ("press arrow_down", "release f10").
struct KeyLog final : ui::Wrapper<Message> {
  std::vector<std::string>& seen;
  KeyLog(ui::Element<Message> content, std::vector<std::string>& seen) : ui::Wrapper<Message>(std::move(content)), seen(seen) {}
  static std::string name(const LogicalKey& k) {
    if (const auto* n = std::get_if<NamedKey>(&k)) return *n == NamedKey::f10 ? "f10" : *n == NamedKey::arrow_down ? "arrow_down" : "other";
    if (const auto* t = std::get_if<std::string>(&k)) return *t;
    return "?";
  }
  Outcome<Message> update(ui::Tree& tree, const WindowEvent& event, const ui::Node& node, ui::Context& context,
                          bool captured) const override {
    if (const auto* p = std::get_if<KeyPress>(&event)) seen.push_back("press " + name(p->key));
    if (const auto* r = std::get_if<KeyRelease>(&event)) seen.push_back("release " + name(r->key));
    return ui::Wrapper<Message>::update(tree, event, node, context, captured);
  }
};

struct BarWindow final : runtime::Program {
  menus::testing::Fixture f;
  State state;
  std::vector<std::string> content_keys;
  Task update(Message m) override {
    if (const auto* b = m.get<msg::MenuBar>()) menus::desktop::update(state, b->msg, f.window());
    return {};
  }
  ui::Element<Message> view(WindowId) override {
    auto content = std::make_unique<KeyLog>(
        std::make_unique<ui::Text<Message>>("Your capture workbench", Font{FontFamily::sans, 22}, nullptr), content_keys);
    return menus::desktop::with_bar(std::move(content), {state, menus::desktop::bar_menus(state, f.window()), {720, 620}},
                                    Palette::from(theme(0)), [](menus::desktop::Msg m) { return Message(msg::MenuBar{std::move(m)}); });
  }
  std::string title(WindowId) override { return "Menus"; }
  const Theme& theme(WindowId) override { return style::themes()[4]; }
  std::vector<Subscription> subscriptions() override { return {}; }
};

void focused(const Node& n, std::vector<std::string>& out) {
  if (n.focused) out.push_back(n.label);
  for (const auto& c : n.children) focused(c, out);
}
const Node* find(const Node& n, std::string_view label) {
  if (n.label == label && n.role != Role::label) return &n;
  for (const auto& c : n.children)
    if (const Node* f = find(c, label)) return f;
  return nullptr;
}

struct Rig {
  fake::Shell shell;
  BarWindow program;
  WindowId w = shell.open_window({.size = {720, 620}});
  accessibility::RuntimeBridge bridge{shell.accessibility()};
  runtime::Runtime loop{shell, program, &bridge};
  Rig() {
    loop.start();
    settle();
  }
  void settle() {
    while (shell.pump(loop) > 0) {
    }
  }
  void key(NamedKey k) {
    shell.inject(w, KeyPress{k});
    shell.inject(w, KeyRelease{k});
    settle();
  }
  void move_onto(std::string_view label) {
    const Node* n = find(tree(), label);
    ASSERT_NE(n, nullptr) << label;
    shell.inject(w, PointerMoved{n->bounds.x + n->bounds.width / 2, n->bounds.y + n->bounds.height / 2});
    settle();
  }
  const Node& tree() { return static_cast<fake::Accessibility&>(shell.accessibility()).trees[w]; }
  std::vector<std::string> focus() {
    std::vector<std::string> out;
    focused(tree(), out);
    return out;
  }
  std::string highlighted() {
    const auto menus = menus::desktop::bar_menus(program.state, program.f.window());
    if (!program.state.highlight) return "";
    return menus[program.state.menu].items[*program.state.highlight]->title;
  }
};

using Focus = std::vector<std::string>;

TEST(MenuBarView, TheKeyboardCursorIsTheFocusedNode) {
  Rig rig;
  // Each key's cursor: the highlighted item, or the active title while
  // no item of its menu holds it.
  std::vector<std::string> seen;
  for (NamedKey k : {NamedKey::f10, NamedKey::arrow_down, NamedKey::arrow_right, NamedKey::escape}) {
    rig.key(k);
    const std::string expected = rig.highlighted().empty()
                                     ? std::string(menus::desktop::bar_menus(rig.program.state, rig.program.f.window())
                                                       [rig.program.state.menu].title)
                                     : rig.highlighted();
    EXPECT_EQ(rig.focus(), Focus{expected});
    seen.push_back(expected);
  }
  EXPECT_NE(seen[0], seen[1]);  // the arrow moved the focus to the next item
  EXPECT_EQ(seen[3], "Edit");   // Escape closed Edit: its title holds the cursor
  rig.key(NamedKey::escape);
  EXPECT_TRUE(rig.focus().empty());
}

// A key the bar takes never reaches the content, nor does its release; a
// key it leaves reaches it pressed and released, also one it took before
// whose release never came (the window lost the keyboard between). A
// release the bar withholds draws nothing again.
TEST(MenuBarView, TheContentMeetsNeitherTheKeysTheBarTakesNorTheirReleases) {
  Rig rig;
  rig.shell.inject(rig.w, KeyPress{NamedKey::f10});
  rig.settle();
  ASSERT_TRUE(rig.program.state.active);
  const int drawn = rig.shell.window(rig.w)->redraws_requested;
  rig.shell.inject(rig.w, KeyRelease{NamedKey::f10});
  rig.settle();
  EXPECT_EQ(rig.shell.window(rig.w)->redraws_requested, drawn);
  rig.shell.inject(rig.w, KeyPress{NamedKey::arrow_down});  // taken: the menu's next item
  rig.settle();
  rig.key(NamedKey::escape);
  rig.key(NamedKey::escape);
  ASSERT_FALSE(rig.program.state.active);
  EXPECT_TRUE(rig.program.content_keys.empty()) << rig.program.content_keys.front();
  rig.key(NamedKey::arrow_down);  // the bar closed: the content's
  EXPECT_EQ(rig.program.content_keys, (std::vector<std::string>{"press arrow_down", "release arrow_down"}));
}

// A menu opened again is the layer it was when it last showed as it shows
// now: drawn and read as it was.
TEST(MenuBarView, AMenuOpenedAgainShowsAndReadsAsItDid) {
  Rig rig;
  rig.key(NamedKey::f10);
  const runtime::DisplayList opened = *rig.loop.frame(rig.w);
  rig.key(NamedKey::arrow_down);
  const runtime::DisplayList moved = *rig.loop.frame(rig.w);
  const Focus focus = rig.focus();
  rig.key(NamedKey::f10);
  ASSERT_FALSE(rig.program.state.active);
  rig.key(NamedKey::f10);
  EXPECT_TRUE(runtime::damage(opened, *rig.loop.frame(rig.w)).empty());
  rig.key(NamedKey::arrow_down);
  EXPECT_TRUE(runtime::damage(moved, *rig.loop.frame(rig.w)).empty());
  EXPECT_EQ(rig.focus(), focus);
  EXPECT_FALSE(runtime::damage(opened, moved).empty());
}

TEST(MenuBarView, ThePointerHighlightsItemsAndOpensTheTitleItMovesOnto) {
  Rig rig;
  rig.key(NamedKey::f10);
  const auto menus = menus::desktop::bar_menus(rig.program.state, rig.program.f.window());
  // The first enabled and the first disabled item of File.
  std::string enabled, disabled;
  for (const auto& item : menus[0].items) {
    if (!item) continue;
    if (item->enabled && enabled.empty()) enabled = item->title;
    if (!item->enabled && disabled.empty()) disabled = item->title;
  }
  ASSERT_FALSE(enabled.empty());
  rig.move_onto(enabled);
  EXPECT_EQ(rig.highlighted(), enabled);
  EXPECT_EQ(rig.focus(), Focus{enabled});
  if (!disabled.empty()) {
    rig.move_onto(disabled);  // takes the highlight away, as a desktop menu does
    EXPECT_EQ(rig.highlighted(), "");
  }
  rig.move_onto("View");
  EXPECT_TRUE(rig.program.state.expanded);
  EXPECT_EQ(std::string(menus[rig.program.state.menu].title), "View");
}

}  // namespace
}  // namespace rudivedava::gui
