#include "gui/toolkit/ui/remembered.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui::ui {
namespace {

using Msg = std::string;

// A widget whose state holds a mark; a frame may publish, a pointer move
// redraws it.
struct Mark final : Widget<Msg> {
  struct State {
    int mark = 0;
  };
  const bool& publish_on_frame;
  explicit Mark(const bool& publish) : publish_on_frame(publish) {}
  std::type_index tag() const override { return typeid(State); }
  std::any make_state() const override { return State{}; }
  Node layout(Tree&, const Limits&, Context&) const override { return {{0, 0, 100, 20}, {}}; }
  Outcome<Msg> update(Tree&, const platform::WindowEvent& event, const Node&, Context&, bool) const override {
    Outcome<Msg> out;
    if (std::holds_alternative<platform::PointerMoved>(event)) out.redraw = true;
    if (std::holds_alternative<platform::RedrawRequested>(event) && publish_on_frame) out.published.push_back("frame");
    return out;
  }
  void operate(Tree& tree, const Node& node, Operation& op, Context&) const override {
    op.custom(std::nullopt, node.bounds, &std::any_cast<State&>(tree.state));
  }
};

struct Reading final : Operation {
  bool reads_only() const override { return true; }
};
struct Writing final : Operation {};

struct Rig {
  platform::fake::Shaper shaper;
  Context ctx{shaper, style::themes()[0]};
  Tree tree;
  Node node;
  int made = 0;
  bool publish = false;
  Element<Msg> root;
  // Shows the content made from `from`.
  void show(int from) {
    root = std::make_unique<Remembered<Msg, int>>(from, [this] {
      ++made;
      return std::make_unique<Mark>(publish);
    });
    node = layout_root(*root, tree, {400, 300}, ctx);
  }
  int& mark() { return std::any_cast<Mark::State&>(tree.children[0].state).mark; }
};

// Content that nothing changed while it showed comes back with its states
// when what it was made from comes back; content a pointer, a frame that
// gave something or a walk that may write reached is made anew.
TEST(Remembered, ContentComesBackOnlyIfNothingChangedItWhileItShowed) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> while_shown;
    bool remembered;
  } cases[] = {
      {"nothing", [](Rig&) {}, true},
      {"a frame that gives nothing",
       [](Rig& r) { r.root->update(r.tree, platform::RedrawRequested{r.ctx.now}, r.node, r.ctx, false); }, true},
      {"a walk that only reads",
       [](Rig& r) {
         Reading op;
         r.root->operate(r.tree, r.node, op, r.ctx);
       },
       true},
      {"a frame that gives a message",
       [](Rig& r) {
         r.publish = true;
         r.root->update(r.tree, platform::RedrawRequested{r.ctx.now}, r.node, r.ctx, false);
       },
       false},
      {"the pointer", [](Rig& r) { r.root->update(r.tree, platform::PointerMoved{10, 10}, r.node, r.ctx, false); },
       false},
      {"a walk that may write",
       [](Rig& r) {
         Writing op;
         r.root->operate(r.tree, r.node, op, r.ctx);
       },
       false},
  };
  for (const auto& c : cases) {
    Rig r;
    r.show(1);
    r.mark() = 7;
    const Widget<Msg>* first = r.root->children()[0].get();
    c.while_shown(r);
    r.publish = false;
    r.show(2);
    EXPECT_EQ(r.made, 2) << c.what;
    EXPECT_EQ(r.mark(), 0) << c.what << ": the other content's own states";
    r.show(1);
    EXPECT_EQ(r.made, c.remembered ? 2 : 3) << c.what;
    EXPECT_EQ(r.mark(), c.remembered ? 7 : 0) << c.what;
    if (c.remembered) {
      EXPECT_EQ(r.root->children()[0].get(), first) << c.what;
    }
    r.show(1);
    EXPECT_EQ(r.made, c.remembered ? 2 : 3) << c.what << ": the same content showing stays";
  }
}

// A few contents are remembered besides the one showing, the most recently
// shown; an older one is made again.
TEST(Remembered, OnlyTheMostRecentlyShownAreRemembered) {
  using Shown = Remembered<Msg, int>;
  Rig r;
  for (int from = 1; from <= static_cast<int>(Shown::kRemembered) + 2; ++from) r.show(from);
  const int made = r.made;
  r.show(3);
  EXPECT_EQ(r.made, made) << "among the last shown";
  r.show(1);
  EXPECT_EQ(r.made, made + 1) << "shown before them";
}

}  // namespace
}  // namespace rudivedava::gui::ui
