/*
 * Checks when a kept layout may be reused and when the content must be laid out again. Probe
 * counts its layouts, and Rig runs passes over one tree the way a window would, so the count after
 * a change tells whether the cached node was taken. Each pass lays out first and then asks for
 * overlays, using the node just made.
 */
#include "gui/ui/kept_layout.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "gui/platform/fake/fake.hpp"
#include "gui/ui/widgets.hpp"

namespace rudivedava::gui::ui {
namespace {

using Msg = std::string;
using namespace std::chrono_literals;

// Content that counts its layouts; it may ask for a redraw as it lays out,
// or show a layer above the window.
struct Probe final : Widget<Msg> {
  // The count and both flags live in the Rig, so a test can flip a flag after the Probe is built;
  // a Rig must therefore stay where it is once it has made a pass.
  int* layouts;
  const bool& redraw;
  const bool& layer;
  Probe(int* count, const bool& redraw, const bool& layer) : layouts(count), redraw(redraw), layer(layer) {}
  Node layout(Tree&, const Limits& limits, Context& context) const override {
    ++*layouts;
    if (redraw) context.redraw_at(context.now + 1s);
    Node n;
    // Takes up to 300 of the room: 300 out of 400, but 200 when the room shrinks to 200.
    n.bounds = {0, 0, std::min(limits.max.width, 300.0f), 20};
    return n;
  }
  void overlay(Tree& tree, const Node&, Context&, std::vector<Overlay<Msg>>& out) const override {
    if (layer) out.push_back({std::make_unique<Space<Msg>>(Length::fixed(1), Length::fixed(1)), &tree});
  }
};

// Content made once per key and kept, as ui::Kept keeps it.
struct Rig {
  platform::fake::Shaper shaper;
  // Optional so that a case can build a new Context in place. The address stays the same, so
  // comparing addresses would not reveal the new theme.
  std::optional<Context> context{std::in_place, shaper, style::themes()[0]};
  Context& ctx() { return *context; }
  Tree tree;
  int layouts = 0;
  std::uint64_t key = 1, made_for = 0;
  bool redraw = false, layer = false;
  Size room{400, 300};
  Element<Msg> root;
  Node node;
  Node pass() {
    if (!root || made_for != key) {
      root = std::make_unique<KeptLayout<Msg>>(key, std::make_unique<Probe>(&layouts, redraw, layer));
      made_for = key;
    }
    node = layout_root(*root, tree, room, ctx());
    std::vector<Overlay<Msg>> layers;
    // Probe consults its layer flag nowhere but in overlay, so without this call a shown layer
    // would go unnoticed.
    root->overlay(tree, node, ctx(), layers);
    return node;
  }
};

TEST(KeptLayout, TakenAgainOnlyWhileNothingItIsLaidOutFromChanged) {
  {
    Rig r;
    r.pass();
    const Node again = r.pass();
    EXPECT_EQ(r.layouts, 1) << "nothing changed";
    EXPECT_EQ(again.bounds.width, 300);
    ASSERT_EQ(again.children.size(), 1u);
    EXPECT_EQ(again.children[0].bounds.height, 20);
  }
  struct Case {
    const char* what;
    std::function<void(Rig&)> change;
  } cases[] = {
      {"other elements", [](Rig& r) { r.key = 2; }},
      {"a smaller room", [](Rig& r) { r.room = {200, 300}; }},
      {"another theme", [](Rig& r) { r.context.emplace(r.shaper, style::themes()[1]); }},
      {"a scroll window", [](Rig& r) { r.ctx().scroll_window = Rect{0, 0, 400, 300}; }},
      {"an event",
       [](Rig& r) { r.root->update(r.tree, platform::PointerMoved{5, 5}, r.node, r.ctx(), false); }},
      {"an operation",
       [](Rig& r) {
         struct Nothing final : Operation {} op;
         r.root->operate(r.tree, r.node, op, r.ctx());
       }},
  };
  for (auto& c : cases) {
    Rig r;
    r.pass();
    c.change(r);
    // Read after the change, so that a layout made by the change itself is not counted against the
    // pass.
    const int before = r.layouts;
    r.pass();
    EXPECT_EQ(r.layouts, before + 1) << c.what;
    // A second pass with nothing new must reuse the layout, which shows that a change costs one
    // layout and does not switch the keeping off.
    r.pass();
    EXPECT_EQ(r.layouts, before + 1) << c.what << ": taken again after";
  }
  // Content that follows the clock or shows a layer is laid out every pass.
  for (const bool redraw : {true, false}) {
    Rig r;
    r.redraw = redraw;
    r.layer = !redraw;
    r.pass();
    r.pass();
    r.pass();
    EXPECT_EQ(r.layouts, 3) << (redraw ? "a redraw asked" : "a layer shown");
  }
}

}  // namespace
}  // namespace rudivedava::gui::ui
