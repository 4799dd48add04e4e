#include "gui/toolkit/ui/kept_layout.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/display_list.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::ui {
namespace {

using Msg = std::string;
using namespace std::chrono_literals;

// Content that counts its layouts; it may ask for a redraw as it lays out,
// or show a layer above the window.
struct Probe final : Widget<Msg> {
  int* layouts;
  const bool& redraw;
  const bool& layer;
  Probe(int* count, const bool& redraw, const bool& layer) : layouts(count), redraw(redraw), layer(layer) {}
  Node layout(Tree&, const Limits& limits, Context& context) const override {
    ++*layouts;
    if (redraw) context.redraw_at(context.now + 1s);
    Node n;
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
  std::optional<Context> context{std::in_place, shaper, style::themes()[0]};
  Context& ctx() { return *context; }
  Tree tree;
  int layouts = 0;
  std::uint64_t key = 1, made_for = 0;
  bool redraw = false, layer = false, lasting = false;
  Size room{400, 300};
  Element<Msg> root;
  Node node;
  Node pass() {
    if (!root || made_for != key) {
      auto kept = std::make_unique<KeptLayout<Msg>>(key, std::make_unique<Probe>(&layouts, redraw, layer));
      kept->lasting = lasting;
      root = std::move(kept);
      made_for = key;
    }
    node = layout_root(*root, tree, room, ctx());
    std::vector<Overlay<Msg>> layers;
    root->overlay(tree, node, ctx(), layers);
    return node;
  }
};

TEST(KeptLayout, TakenAgainOnlyWhileNothingItIsLaidOutFromChanged) {
  {
    Rig r;
    r.pass();
    r.pass();
    const Node again = r.pass();
    EXPECT_EQ(r.layouts, 2) << "nothing changed: kept from the second layout on";
    EXPECT_EQ(again.bounds.width, 300);
    EXPECT_EQ(again.bounds.height, 20);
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
    const int before = r.layouts;
    r.pass();
    EXPECT_EQ(r.layouts, before + 1) << c.what;
    r.pass();  // new elements are kept from their second layout
    const int settled = r.layouts;
    r.pass();
    EXPECT_EQ(r.layouts, settled) << c.what << ": taken again after";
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

// Content that draws what its state says: lit while the pointer is over it,
// red while focused. It may ask for a redraw, or the input method's area,
// as it draws, and counts its drawings.
struct Lamp final : Widget<Msg> {
  struct State final : Focusable {
    bool hovered = false, focused = false;
    // Asked by a walk, carried out on the next walk of any kind, as an
    // accessibility action is.
    bool focus_asked = false;
    bool is_focused() const override { return focused; }
    void focus() override { focused = true; }
    void unfocus() override { focused = false; }
  };
  Color base;
  int* draws;
  const bool& redraw;
  const bool& ime;
  const bool& layer;
  // What a frame's redraw event does: nothing, a message, or a step that
  // asks to be drawn (the lamp blinks off).
  enum class OnFrame { nothing, message, step };
  const OnFrame& on_frame;
  int* frames;    // redraw events met
  int* layer_walks;
  Lamp(Color base, int* draws, const bool& redraw, const bool& ime, const bool& layer, const OnFrame& on_frame,
       int* frames, int* layer_walks)
      : base(base), draws(draws), redraw(redraw), ime(ime), layer(layer), on_frame(on_frame), frames(frames),
        layer_walks(layer_walks) {}
  std::type_index tag() const override { return typeid(State); }
  std::any make_state() const override { return State{}; }
  Node layout(Tree&, const Limits&, Context&) const override {
    Node n;
    n.bounds = {0, 0, 100, 20};
    return n;
  }
  void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& renderer) const override {
    ++*draws;
    const auto& s = std::any_cast<const State&>(tree.state);
    renderer.fill_rect(node.bounds, s.focused ? Color{1, 0, 0, 1} : s.hovered ? Color{1, 1, 0, 1} : base);
    if (redraw) context.redraw_at(context.now + 1s);
    if (ime) context.input_method_area = node.bounds;
  }
  Outcome<Msg> update(Tree& tree, const platform::WindowEvent& event, const Node& node, Context&,
                      bool) const override {
    auto& s = std::any_cast<State&>(tree.state);
    if (const auto* moved = std::get_if<platform::PointerMoved>(&event))
      s.hovered = node.bounds.contains({moved->x, moved->y});
    Outcome<Msg> out;
    if (std::holds_alternative<platform::RedrawRequested>(event)) {
      ++*frames;
      if (on_frame == OnFrame::message) out.published.push_back("frame");
      if (on_frame == OnFrame::step) {
        s.focused = !s.focused;
        out.redraw = true;
      }
    }
    return out;
  }
  void operate(Tree& tree, const Node& node, Operation& op, Context&) const override {
    auto& s = std::any_cast<State&>(tree.state);
    if (std::exchange(s.focus_asked, false)) s.focused = true;
    op.custom(std::nullopt, node.bounds, &s);
    op.focusable(std::nullopt, node.bounds, s);
  }
  // A layer above the window holding the lamp's own state, as a drop-down's list does.
  void overlay(Tree& tree, const Node&, Context&, std::vector<Overlay<Msg>>& out) const override {
    ++*layer_walks;
    if (layer) out.push_back({std::make_unique<Space<Msg>>(Length::fixed(1), Length::fixed(1)), &tree});
  }
};

// Passes of a window whose kept content is a lamp, each drawn into a
// recording as the runtime draws a frame.
struct Frames {
  platform::fake::Shaper shaper;
  std::optional<Context> context{std::in_place, shaper, style::themes()[0]};
  Context& ctx() { return *context; }
  Tree tree;
  int draws = 0, frames = 0, layer_walks = 0;
  bool redraw = false, ime = false, layer = false, lasting = false;
  Lamp::OnFrame on_frame = Lamp::OnFrame::nothing;
  std::uint64_t key = 1, made_for = 0;
  Color base{0, 0, 1, 1};
  Point at{10, 10};
  float scale = 1;
  Element<Msg> root;
  Node node;
  runtime::DisplayList shown;
  runtime::DisplayList pass() {
    if (!root || made_for != key) {
      auto kept = std::make_unique<KeptLayout<Msg>>(
          key, std::make_unique<Lamp>(base, &draws, redraw, ime, layer, on_frame, &frames, &layer_walks));
      kept->lasting = lasting;
      root = std::move(kept);
      made_for = key;
    }
    diff(tree, *root);
    node = root->layout(tree, {{0, 0}, {400, 300}}, ctx());
    place(node, at);
    return draw();
  }
  // A frame drawn again without a view pass, as after an event.
  runtime::DisplayList draw() {
    ctx().next_redraw.reset();
    ctx().input_method_area.reset();
    runtime::Recorder r(scale);
    root->draw(tree, node, ctx(), r);
    return r.take();
  }
  // What walking the content draws now.
  runtime::DisplayList walked() {
    const int before = draws;
    runtime::Recorder r(scale);
    Node content = root->children()[0]->layout(tree.children[0], {{0, 0}, {400, 300}}, ctx());
    place(content, node.bounds.position());
    root->children()[0]->draw(tree.children[0], content, ctx(), r);
    draws = before;
    return r.take();
  }
  static bool same(const runtime::DisplayList& a, const runtime::DisplayList& b) {
    if (a.items.size() != b.items.size()) return false;
    for (std::size_t i = 0; i < a.items.size(); ++i)
      if (a.items[i].hash != b.items[i].hash || !(a.items[i].bounds == b.items[i].bounds)) return false;
    return true;
  }
  // Passes until the drawing is kept; the last frame shown.
  void settle() {
    for (int i = 0; i < 3; ++i) shown = pass();
  }
};

TEST(KeptLayout, DrawingTakenAgainOnlyWhileNothingItIsDrawnFromChanged) {
  {
    Frames f;
    f.settle();
    const int drawn = f.draws;
    for (int i = 0; i < 3; ++i) {
      const auto next = f.pass();
      EXPECT_TRUE(Frames::same(next, f.walked())) << "the frame is what walking draws";
      EXPECT_EQ(next.items.shared().size(), 1u);
    }
    EXPECT_EQ(f.draws, drawn) << "nothing changed: the content is not walked";
    EXPECT_EQ(drawn, 3) << "walked at the two first layouts and once more to keep it";
  }
  struct Case {
    const char* what;
    std::function<void(Frames&)> change;
    bool damaged;  // the frame differs from the one before
  } cases[] = {
      {"hovered", [](Frames& f) { f.root->update(f.tree, platform::PointerMoved{15, 15}, f.node, f.ctx(), false); },
       true},
      {"focused",
       [](Frames& f) {
         struct FocusAll final : Operation {
           void focusable(std::optional<WidgetId>, const Rect&, Focusable& target) override { target.focus(); }
         } op;
         f.root->operate(f.tree, f.node, op, f.ctx());
       },
       true},
      {"another value", [](Frames& f) { f.key = 2, f.base = Color{0, 1, 0, 1}; }, true},
      {"moved", [](Frames& f) { f.at = {30, 10}; }, true},
      {"another theme", [](Frames& f) { f.context.emplace(f.shaper, style::themes()[1]); }, false},
      {"another viewport", [](Frames& f) { f.ctx().viewport = {0, 0, 400, 300}; }, false},
      {"another text colour", [](Frames& f) { f.ctx().text_color = Color{0, 0, 0, 1}; }, false},
      {"another scale", [](Frames& f) { f.scale = 2; }, false},
      {"under a layer that holds the keyboard", [](Frames& f) { f.ctx().keyboard_elsewhere = true; }, false},
  };
  for (auto& c : cases) {
    Frames f;
    f.settle();
    c.change(f);
    const int before = f.draws;
    const auto next = f.pass();
    EXPECT_EQ(f.draws, before + 1) << c.what << ": walked";
    EXPECT_TRUE(Frames::same(next, f.walked())) << c.what;
    EXPECT_EQ(runtime::damage(f.shown, next).empty(), !c.damaged) << c.what;
    f.settle();
    const int settled = f.draws;
    EXPECT_TRUE(Frames::same(f.pass(), f.walked())) << c.what << ": kept again after";
    EXPECT_EQ(f.draws, settled) << c.what << ": kept again after";
  }
  // An event between the pass and the frame (the pointer arriving) is drawn
  // at once, without a view pass.
  {
    Frames f;
    f.settle();
    f.root->update(f.tree, platform::PointerMoved{15, 15}, f.node, f.ctx(), false);
    const auto next = f.draw();
    EXPECT_TRUE(Frames::same(next, f.walked()));
    EXPECT_EQ(runtime::damage(f.shown, next), (std::vector<Rect>{{10, 10, 100, 20}}));
  }
  // A layer that changed the lamp's state through the state it holds, and
  // closed, before a frame drawn without a view pass.
  {
    Frames f;
    f.settle();
    f.layer = true;
    std::vector<Overlay<Msg>> layers;
    f.root->overlay(f.tree, f.node, f.ctx(), layers);
    ASSERT_EQ(layers.size(), 1u);
    f.shown = f.draw();
    std::any_cast<Lamp::State&>(layers[0].tree->state).focused = true;
    f.layer = false;
    layers.clear();
    f.root->overlay(f.tree, f.node, f.ctx(), layers);
    const auto next = f.draw();
    EXPECT_TRUE(Frames::same(next, f.walked())) << "not the drawing made while the layer showed";
    EXPECT_FALSE(runtime::damage(f.shown, next).empty());
  }
  // A drawing that follows the clock or the caret is made every frame, and
  // says so every frame.
  for (const bool redraw : {true, false}) {
    Frames f;
    f.redraw = redraw;
    f.ime = !redraw;
    f.settle();
    const int before = f.draws;
    f.pass();
    EXPECT_EQ(f.draws, before + 1) << (redraw ? "a redraw asked" : "the input method's area");
    if (redraw) EXPECT_TRUE(f.ctx().next_redraw);
    else EXPECT_EQ(f.ctx().input_method_area, (Rect{10, 10, 100, 20}));
  }
}

// Content whose key lasts over many passes is kept from its first layout
// and drawing on: the pass after new elements walks none of them, and what
// reaches the states, or asks for the clock, is still followed.
TEST(KeptLayout, ALastingKeyKeepsTheFirstLayoutAndDrawing) {
  {
    Rig r;
    r.lasting = true;
    r.pass();
    const Node again = r.pass();
    EXPECT_EQ(r.layouts, 1);
    EXPECT_EQ(again.bounds.width, 300);
    r.key = 2;
    r.pass();
    r.pass();
    EXPECT_EQ(r.layouts, 2) << "new elements: laid out once";
    r.room = {200, 300};
    r.pass();
    EXPECT_EQ(r.layouts, 3) << "another room";
  }
  {
    Frames f;
    f.lasting = true;
    f.pass();
    EXPECT_EQ(f.draws, 1);
    for (int i = 0; i < 2; ++i) {
      const auto next = f.pass();
      EXPECT_TRUE(Frames::same(next, f.walked()));
      EXPECT_EQ(next.items.shared().size(), 1u);
    }
    EXPECT_EQ(f.draws, 1) << "the first drawing is kept";
    f.key = 2;
    f.base = Color{0, 1, 0, 1};
    const auto recoloured = f.pass();
    EXPECT_EQ(f.draws, 2);
    EXPECT_TRUE(Frames::same(recoloured, f.walked()));
    EXPECT_TRUE(Frames::same(f.pass(), f.walked()));
    EXPECT_EQ(f.draws, 2);
    f.root->update(f.tree, platform::PointerMoved{15, 15}, f.node, f.ctx(), false);
    const auto hovered = f.pass();
    EXPECT_EQ(f.draws, 3) << "an event reached the states";
    EXPECT_TRUE(Frames::same(hovered, f.walked()));
  }
  for (const bool redraw : {true, false}) {
    Frames f;
    f.lasting = true;
    f.redraw = redraw;
    f.ime = !redraw;
    f.pass();
    f.pass();
    EXPECT_EQ(f.draws, 2) << (redraw ? "a redraw asked" : "the input method's area");
  }
}

// The content is reached where the element stands now, also when its
// layout was taken again at another place.
TEST(KeptLayout, ContentIsReachedWhereTheElementStands) {
  Frames f;
  f.settle();
  f.at = {30, 10};
  f.pass();
  f.root->update(f.tree, platform::PointerMoved{120, 15}, f.node, f.ctx(), false);
  EXPECT_TRUE(std::any_cast<Lamp::State&>(f.tree.children[0].state).hovered) << "past the old place's right edge";
  struct Bounds final : Operation {
    std::vector<Rect> seen;
    void focusable(std::optional<WidgetId>, const Rect& r, Focusable&) override { seen.push_back(r); }
  } op;
  f.root->operate(f.tree, f.node, op, f.ctx());
  EXPECT_EQ(op.seen, (std::vector<Rect>{{30, 10, 100, 20}}));
}

// Every frame's redraw event and the keyboard's walks that only read reach
// the content; they leave it kept unless they changed something.
TEST(KeptLayout, AFrameOrAWalkThatOnlyReadsKeepsItUnlessSomethingChanged) {
  struct Reading final : Operation {
    bool focused = false;
    bool reads_only() const override { return true; }
    void focusable(std::optional<WidgetId>, const Rect&, Focusable& f) override { focused = focused || f.is_focused(); }
  };
  struct AskFocus final : Operation {
    void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
      if (auto* s = std::any_cast<Lamp::State*>(&state)) (*s)->focus_asked = true;
    }
  };
  const auto frame = [](Frames& f) {
    return f.root->update(f.tree, platform::RedrawRequested{f.ctx().now}, f.node, f.ctx(), false);
  };
  const auto read = [](Frames& f) {
    Reading op;
    f.root->operate(f.tree, f.node, op, f.ctx());
    return op.focused;
  };
  struct Case {
    const char* what;
    Lamp::OnFrame on_frame;
    std::function<void(Frames&)> between;  // after the content settled, before the pass
    bool kept;
  } cases[] = {
      {"a frame that gives nothing", Lamp::OnFrame::nothing, [&](Frames& f) { frame(f); }, true},
      {"a frame that gives a message", Lamp::OnFrame::message, [&](Frames& f) { frame(f); }, false},
      {"a frame that steps and asks to be drawn", Lamp::OnFrame::step, [&](Frames& f) { frame(f); }, false},
      {"a walk that only reads", Lamp::OnFrame::nothing, [&](Frames& f) { EXPECT_FALSE(read(f)); }, true},
      // The action a walk left is carried out by the next one, after the
      // passes that followed the first kept the content again.
      {"a walk that only reads, carrying out what the walk before asked", Lamp::OnFrame::nothing,
       [&](Frames& f) {
         AskFocus ask;
         f.root->operate(f.tree, f.node, ask, f.ctx());
         f.settle();
         EXPECT_TRUE(read(f));
       },
       false},
  };
  for (auto& c : cases) {
    Frames f;
    f.on_frame = c.on_frame;
    f.settle();
    c.between(f);
    const int before = f.draws;
    const auto next = f.pass();
    EXPECT_EQ(f.draws, before + (c.kept ? 0 : 1)) << c.what;
    EXPECT_TRUE(Frames::same(next, f.walked())) << c.what << ": the frame is what walking draws";
    if (!c.kept && c.on_frame != Lamp::OnFrame::message) {
      EXPECT_FALSE(runtime::damage(f.shown, next).empty()) << c.what;
    }
  }
}

// Over settled content, a frame after one that changed nothing and a walk
// for layers after one that found none are not repeated; anything reaching
// the content, a new layout or a drawing that follows the clock walks it
// again.
TEST(KeptLayout, AQuietFrameOrALayerlessWalkIsNotRepeatedOverSettledContent) {
  const auto frame = [](Frames& f) {
    auto out = f.root->update(f.tree, platform::RedrawRequested{f.ctx().now}, f.node, f.ctx(), false);
    EXPECT_TRUE(out.published.empty() && !out.redraw);
  };
  const auto layers = [](Frames& f) {
    std::vector<Overlay<Msg>> out;
    f.root->overlay(f.tree, f.node, f.ctx(), out);
    return out.size();
  };
  struct Case {
    const char* what;
    std::function<void(Frames&)> between;
    bool walked;
  } cases[] = {
      {"nothing", [](Frames&) {}, false},
      {"an event", [](Frames& f) { f.root->update(f.tree, platform::PointerMoved{15, 15}, f.node, f.ctx(), false); },
       true},
      {"new elements", [](Frames& f) { f.key = 2; }, true},
  };
  for (auto& c : cases) {
    Frames f;
    f.settle();
    frame(f);
    EXPECT_EQ(layers(f), 0u);
    const int frames = f.frames, walks = f.layer_walks;
    c.between(f);
    f.shown = f.pass();
    frame(f);
    EXPECT_EQ(layers(f), 0u);
    EXPECT_EQ(f.frames - frames, c.walked ? 1 : 0) << c.what << ": frame";
    EXPECT_EQ(f.layer_walks - walks, c.walked ? 1 : 0) << c.what << ": layers";
  }
  {
    Frames f;
    f.redraw = true;  // follows the clock: nothing of it is kept
    f.settle();
    frame(f);
    const int frames = f.frames;
    f.pass();
    frame(f);
    EXPECT_EQ(f.frames, frames + 1);
  }
}

// A walk that only reads and can say what it found is handed, over
// settled content, what it found there the last time instead of walking
// it; anything reaching the content, new elements, or a walk that may
// have acted before it, and the content is walked again.
TEST(KeptLayout, AReadingWalkIsHandedWhatItFoundInSettledContent) {
  struct Reading final : Operation {
    int walked = 0;
    bool focused = false;
    bool reads_only() const override { return true; }
    std::any set_aside() override { return std::exchange(focused, false); }
    std::any found_since(std::any aside) override {
      const bool found = focused;
      focused = std::any_cast<bool>(aside) || found;
      return found;
    }
    bool join(const std::any& found) override {
      const auto* f = std::any_cast<bool>(&found);
      if (!f) return false;
      focused = focused || *f;
      return true;
    }
    void focusable(std::optional<WidgetId>, const Rect&, Focusable& f) override {
      ++walked;
      focused = focused || f.is_focused();
    }
  };
  struct AskFocus final : Operation {
    void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
      if (auto* s = std::any_cast<Lamp::State*>(&state)) (*s)->focus_asked = true;
    }
  };
  struct Case {
    const char* what;
    std::function<void(Frames&)> between;  // after a reading walk over settled content
    bool walked;
    bool focused;
  } cases[] = {
      {"nothing", [](Frames&) {}, false, false},
      {"an event", [](Frames& f) { f.root->update(f.tree, platform::PointerMoved{15, 15}, f.node, f.ctx(), false); },
       true, false},
      {"new elements", [](Frames& f) { f.key = 2; }, true, false},
      {"a walk that may leave an action", [](Frames& f) {
         AskFocus ask;
         f.root->operate(f.tree, f.node, ask, f.ctx());
       },
       true, true},
  };
  for (auto& c : cases) {
    Frames f;
    f.settle();
    Reading first;
    f.root->operate(f.tree, f.node, first, f.ctx());
    EXPECT_EQ(first.walked, 1) << c.what;
    c.between(f);
    f.pass();
    Reading next;
    next.focused = false;
    f.root->operate(f.tree, f.node, next, f.ctx());
    EXPECT_EQ(next.walked, c.walked ? 1 : 0) << c.what;
    EXPECT_EQ(next.focused, c.focused) << c.what;
  }
  {
    // Found focused, handed over focused.
    Frames f;
    f.settle();
    std::any_cast<Lamp::State&>(f.tree.children[0].state).focused = true;
    Reading first, next;
    f.root->operate(f.tree, f.node, first, f.ctx());
    f.root->operate(f.tree, f.node, next, f.ctx());
    EXPECT_EQ(next.walked, 0);
    EXPECT_TRUE(next.focused);
  }
}

// Inputs that differ anywhere give keys that differ, whatever the types
// and however texts and lists split; equal inputs give equal keys.
TEST(Lazy, KeysTellApartEveryInputThatDiffers) {
  using Texts = std::vector<std::string>;
  const std::optional<std::string> none, empty = "";
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> apart{
      {key_of(std::string("ab"), std::string("c")), key_of(std::string("a"), std::string("bc"))},
      {key_of(none), key_of(empty)},
      {key_of(std::optional<double>()), key_of(std::optional<double>(0.0))},
      {key_of(1.5), key_of(1.25)},
      {key_of(1.5f), key_of(1.5)},
      {key_of(Texts{"a"}, Texts{}), key_of(Texts{}, Texts{"a"})},
      {key_of(Texts{"a", "b"}), key_of(Texts{"ab"})},
      {key_of(Color{1, 0, 0, 1}), key_of(Color{1, 0, 0, 0.5f})},
      {key_of(true, 3), key_of(false, 3)},
  };
  for (std::size_t i = 0; i < apart.size(); ++i) EXPECT_NE(apart[i].first, apart[i].second) << "case " << i;
  EXPECT_EQ(key_of(std::string("x"), std::optional<double>(2.0), Texts{"y"}, Color{0, 1, 0, 1}),
            key_of(std::string("x"), std::optional<double>(2.0), Texts{"y"}, Color{0, 1, 0, 1}));
  EXPECT_EQ(key_of(std::string("x"), 7), key_of("x", 7)) << "a text is a text whatever holds it";
}

// A list of lazy rows against the same list made plainly: a row whose inputs
// stayed is neither made nor laid out again, scrolling lays out nothing, and
// the list draws and reads to a screen reader as the plain one does, rows
// out of view included.
TEST(Lazy, ARowOfTheSameInputsIsKeptAndTheListShowsAndReadsAsAPlainOne) {
  platform::fake::Shaper shaper;
  Context ctx{shaper, style::themes()[0]};
  constexpr int kRows = 40;
  std::vector<int> values(kRows);
  for (int i = 0; i < kRows; ++i) values[static_cast<std::size_t>(i)] = i * 3;
  int made = 0, layouts = 0;
  const bool no = false;
  auto row = [&](int i, int v) -> Element<Msg> {
    auto line = column<Msg>();
    line->push(std::make_unique<Text<Msg>>("row " + std::to_string(i) + " = " + std::to_string(v), platform::Font{},
                                           nullptr));
    line->push(std::make_unique<Probe>(&layouts, no, no));
    return line;
  };
  auto list = [&](bool lazily) -> Element<Msg> {
    auto rows = column<Msg>();
    rows->spacing = 2;
    for (int i = 0; i < kRows; ++i) {
      const int v = values[static_cast<std::size_t>(i)];
      if (!lazily) rows->push(row(i, v));
      else
        rows->push(lazy<Msg>(key_of(i, v), [&, i, v] {
          ++made;
          return row(i, v);
        }));
    }
    auto area = std::make_unique<Scrollable<Msg>>(std::move(rows));
    area->height = Length::fixed(100);
    return area;
  };
  struct Shown {
    Tree tree;
    Element<Msg> view;
    Node node;
  };
  auto pass = [&](Shown& s, bool lazily) {
    s.view = list(lazily);
    s.node = layout_root(*s.view, s.tree, {200, 100}, ctx);
  };
  // Node numbers are each tree's own; all else must agree.
  std::function<void(std::vector<platform::Node>&)> unnumbered = [&](std::vector<platform::Node>& nodes) {
    for (auto& n : nodes) {
      n.id = 0;
      n.labelled_by.clear();
      unnumbered(n.children);
    }
  };
  auto agree = [&](Shown& lazy_one, Shown& plain) {
    auto a = accessibility_nodes(*lazy_one.view, lazy_one.tree, lazy_one.node);
    auto b = accessibility_nodes(*plain.view, plain.tree, plain.node);
    unnumbered(a);
    unnumbered(b);
    EXPECT_EQ(a, b);
    platform::fake::Renderer ra, rb;
    ctx.viewport = everywhere;
    lazy_one.view->draw(lazy_one.tree, lazy_one.node, ctx, ra);
    plain.view->draw(plain.tree, plain.node, ctx, rb);
    EXPECT_EQ(ra.texts(), rb.texts());
  };

  Shown kept, plain;
  pass(kept, true);
  pass(plain, false);
  EXPECT_EQ(made, kRows);
  for (Shown* s : {&kept, &plain}) std::any_cast<ScrollState&>(s->tree.state).scroll_to({0, 300});
  layouts = 0;
  pass(kept, true);
  EXPECT_EQ(layouts, 0) << "scrolled: nothing laid out again";
  pass(plain, false);
  agree(kept, plain);

  values[25] = 1000;  // out of view
  values[21] = 7;     // in view
  made = layouts = 0;
  pass(kept, true);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(layouts, 2);
  pass(plain, false);
  agree(kept, plain);
  ASSERT_FALSE(accessibility_nodes(*kept.view, kept.tree, kept.node).empty());
}

}  // namespace
}  // namespace rudivedava::gui::ui
