#pragma once
// The workbench's own widget toolkit over the platform layer. A view is
// rebuilt as a tree of elements on every view pass; a tree of widget states
// persists between passes and is matched to the new elements by each
// widget's tag (a widget whose tag changed gets a fresh state, surplus
// states are dropped). Layout turns the elements into a tree of rectangles;
// drawing, event handling, widget operations, the accessibility tree and the
// overlays above the window walk elements, states and rectangles together.
//
// The element contract, one for every widget:
// - tag and make_state: the state's identity and its first value;
// - children and diff: the child elements and how their states follow them;
// - layout: the size within the limits, children placed relative to the
//   element's own top left corner (place() then makes every rectangle a
//   window position once, so the steps below never translate);
// - draw: into a renderer, skipping what lies outside the context's viewport;
// - update: one window event, with whether something above already captured
//   it; returns the messages, the capture and whether to redraw;
// - operate: offers the element's states to a widget operation (focus,
//   scrolling, text editing, accessibility records, custom states);
// - accessibility: the element's nodes in the window's accessibility tree;
//   controls hand the node their accessibility record holds, as their last
//   operate step left it;
// - overlay: layers the element shows above the whole window (an open menu,
//   a tooltip), which get events before the window's tree;
// - mouse_interaction: the pointer shape the element wants at a position.
//
// An element publishes its own message type; map (map.hpp) puts an element
// of one message type into a view of another.

#include <algorithm>
#include <any>
#include <cmath>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "gui/platform/renderer.hpp"
#include "gui/platform/shell.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/blocks.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "sys/fingerprint.hpp"

namespace rudivedava::gui::ui {

// The identifier of a named widget ("sheet", "sheet-body"): a stable hash of
// the name, so views and operations agree on it without a registry.
constexpr WidgetId named_id(std::string_view name) {
  return sys::fnv1a_64(name) | (1ull << 63);  // apart from the counter's small numbers
}
// Whether the identifier is a name's rather than one the counter handed out.
constexpr bool is_named(WidgetId id) { return (id >> 63) != 0; }

// Whether a widget's state holds the keyboard (a focused field, an open
// drop-down), asked of states whose widget has an identity.
using KeyboardProbe = bool (*)(const std::any& state);

// A widget's persistent state, and those of its children in order.
struct Tree {
  std::type_index tag = typeid(void);
  std::any state;
  std::vector<Tree> children;
  // The identity of the widget the state was made for (0: it has none and
  // its state follows its place), and how to ask the state for the keyboard.
  WidgetId identity = 0;
  KeyboardProbe holds_keyboard = nullptr;
};

// The states that hold the keyboard in a tree about to be matched to new
// elements, kept aside by identity while a window pass runs on this thread:
// an element of the same identity takes its state wherever it now stands,
// so what comes or goes before a field, or before any of its containers,
// leaves its focus, caret and selection alone. A copy is kept, not the state
// itself: content that is not matched again (kept, or made at layout) still
// holds the original where it was.
class KeyboardCarry {
 public:
  explicit KeyboardCarry(const Tree& old) : previous_(current_) {
    collect(old);
    current_ = this;
  }
  ~KeyboardCarry() { current_ = previous_; }
  KeyboardCarry(const KeyboardCarry&) = delete;
  KeyboardCarry& operator=(const KeyboardCarry&) = delete;

  // The state kept aside for an element of this identity and tag, if any.
  static const Tree* find(WidgetId identity, std::type_index tag) {
    if (!current_) return nullptr;
    for (const Tree& t : current_->held_)
      if (t.identity == identity && t.tag == tag) return &t;
    return nullptr;
  }

 private:
  void collect(const Tree& t) {
    if (t.identity != 0 && t.holds_keyboard && t.holds_keyboard(t.state)) held_.push_back(t);
    for (const Tree& c : t.children) collect(c);
  }
  static inline thread_local const KeyboardCarry* current_ = nullptr;
  const KeyboardCarry* previous_;
  std::vector<Tree> held_;
};

// Where layout placed a widget, and its children in order. Layout gives
// positions relative to the parent's top left corner; after place() they are
// window positions. Every pass makes a new tree, so the child lists take
// their memory from the pass blocks.
struct Node {
  Rect bounds;
  std::vector<Node, blocks::Allocator<Node>> children;
  void move_by(Point by) {
    bounds.x += by.x;
    bounds.y += by.y;
  }
};

// Turns a laid-out tree's relative positions into window positions, the root
// at `origin`.
void place(Node& node, Point origin = {0, 0});

// Fill takes the room the parent gives; Shrink as much as the content needs.
struct Length {
  enum class Kind : std::uint8_t { fill, shrink, fixed } kind = Kind::shrink;
  float pixels = 0;
  static Length fill() { return {Kind::fill, 0}; }
  // A fill of a row's or column's main lengths that takes `shares` of the
  // room its fills divide, where a plain fill takes one (1 : 2 columns).
  static Length fill_portion(float shares) { return {Kind::fill, shares}; }
  static Length shrink() { return {Kind::shrink, 0}; }
  static Length fixed(float px) { return {Kind::fixed, px}; }
};

inline constexpr float unbounded = std::numeric_limits<float>::infinity();

// Inline: every element of every pass resolves its size here.
struct Limits {
  Size min, max;
  Size resolve(Length width, Length height, Size content) const {
    return {resolve_one(width, content.width, min.width, max.width),
            resolve_one(height, content.height, min.height, max.height)};
  }
  // Both axes, for padding.
  Limits shrink(float by) const { return shrink(Padding(by)); }
  Limits shrink(const Padding& by) const {
    const auto less = [](float v, float d) { return std::max(0.0f, v - d); };
    const float w = by.sides(), h = 2 * by.vertical;
    return {{less(min.width, w), less(min.height, h)}, {less(max.width, w), less(max.height, h)}};
  }

 private:
  static float resolve_one(Length l, float content_extent, float lo, float hi) {
    // Fill in an unbounded room (a scroll area's content) takes what it needs.
    const bool fill = l.kind == Length::Kind::fill && std::isfinite(hi);
    const float v = fill ? hi : l.kind == Length::Kind::fixed ? l.pixels : content_extent;
    return std::clamp(v, lo, std::max(lo, hi));
  }
};

enum class Align : std::uint8_t { start, center, end };

// Everything is visible unless a scroll area narrows it.
inline constexpr Rect everywhere{-1e30f, -1e30f, 2e30f, 2e30f};

struct Context {
  platform::TextShaper& shaper;
  const Theme& theme;
  platform::Clipboard* clipboard = nullptr;
  Instant now{};
  // The window being handled, for window actions of its own areas (a drag
  // strip that moves the window); none outside a running window.
  platform::Shell* shell = nullptr;
  platform::WindowId window = 0;
  // Drawing: the part of the window that can show, in the coordinates the
  // renderer draws in now (a scroll area narrows and shifts it).
  Rect viewport = everywhere;
  // The earliest moment an element wants to be drawn again without any
  // event (a caret blink, a fade); the runtime sets a timer for it.
  std::optional<Instant> next_redraw;
  // The text colour a container hands its content (a button's label takes
  // its style's); text without a colour of its own uses it.
  std::optional<Color> text_color;
  // Drawing: the status of the button whose content is drawn (a check box
  // inside its row's button shows the row's hover); none outside a button.
  std::optional<style::ButtonStatus> control_status;
  // Where a focused text input wants the input method's candidate window.
  std::optional<Rect> input_method_area;
  // Drawing: what is drawn lies under a layer that holds the keyboard (a
  // sheet in front of it). A field there keeps its focus, to have it back
  // when the layer goes, but draws neither focus ring nor caret: one field
  // at a time shows where the typing goes.
  bool keyboard_elsewhere = false;
  // Layout: the part of a scroll area's content the area shows, in the
  // content's coordinates, for content that makes only what can show; the
  // content adds to `scroll_shift` how far what showed moved down (rows
  // above it measured anew), and the area follows it.
  std::optional<Rect> scroll_window;
  float scroll_shift = 0;
  // Drawing: an element found that what shows was not made at layout (a
  // long list scrolled past its rows); the runtime makes a new view pass
  // and draws again before the frame is shown.
  bool rebuild_wanted = false;
  // Events: set by a keyboard mediator for what lies inside it while it
  // handles a frame or a press: whether no focus waits to be given back in
  // all it walked (a mediator inside then walks nothing again).
  std::optional<bool> focus_returns_settled;
  // Overlays: set while a tooltip's content adds its layers: a cut text
  // inside it adds its whole text here (a line each) and leaves the telling
  // to that tooltip.
  std::string* tipped = nullptr;

  void redraw_at(Instant at) {
    if (!next_redraw || at < *next_redraw) next_redraw = at;
  }
  bool visible(const Rect& r) const { return r.intersects(viewport); }
};

// Adds what one handler did to what the handlers before it did.
template <class Msg>
void merge(Outcome<Msg>& into, Outcome<Msg> from) {
  for (auto& m : from.published) into.published.push_back(std::move(m));
  into.captured = into.captured || from.captured;
  into.redraw = into.redraw || from.redraw;
}

template <class Msg>
class Widget;
template <class Msg>
using Element = std::unique_ptr<Widget<Msg>>;

// One layer above the window: an element laid out against the whole window
// (it places itself) and the state tree it keeps with its owner, so that the
// layer's state survives the rebuilds that recreate the layer.
template <class Msg>
struct Overlay {
  Element<Msg> element;
  Tree* tree = nullptr;
};

template <class Msg>
class Widget {
 public:
  using message_type = Msg;
  virtual ~Widget() = default;
  // Elements are made anew on every view pass: their memory comes from the
  // pass blocks (the size is the element's own, the destructor being virtual).
  static void* operator new(std::size_t bytes) { return blocks::allocate(bytes); }
  static void operator delete(void* element, std::size_t bytes) noexcept { blocks::deallocate(element, bytes); }
  // The state's identity: states are kept across passes only for equal tags.
  virtual std::type_index tag() const { return typeid(void); }
  // A stable identifier whose state follows the element wherever it stands
  // (fields that take typing); 0 for elements whose state follows their place.
  virtual WidgetId identity() const { return 0; }
  virtual KeyboardProbe keyboard_probe() const { return nullptr; }
  virtual std::any make_state() const { return {}; }
  // The child elements in order, without copying them: tree walks run many
  // times per frame.
  virtual std::span<const Element<Msg>> children() const { return {}; }
  // Brings this widget's subtree of states in line with the new elements.
  virtual void diff(Tree& tree) const { diff_children(tree, children()); }
  virtual Node layout(Tree& tree, const Limits& limits, Context& context) const = 0;
  virtual void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& renderer) const {
    draw_children(children(), tree, node, context, renderer);
  }
  virtual Outcome<Msg> update(Tree& tree, const platform::WindowEvent& event, const Node& node, Context& context,
                              bool captured) const {
    return update_children(children(), tree, event, node, context, captured);
  }
  virtual void operate(Tree& tree, const Node& node, Operation& op, Context& context) const {
    const auto kids = children();
    for (std::size_t i = 0; i < kids.size() && i < tree.children.size() && i < node.children.size(); ++i)
      kids[i]->operate(tree.children[i], node.children[i], op, context);
  }
  // Appends this element's accessibility nodes, each holding its own
  // children; containers add their children's.
  virtual void accessibility(const Tree& tree, const Node& node, std::vector<platform::Node>& out) const {
    const auto kids = children();
    for (std::size_t i = 0; i < kids.size() && i < tree.children.size() && i < node.children.size(); ++i)
      kids[i]->accessibility(tree.children[i], node.children[i], out);
  }
  // Appends the layers this element shows above the window.
  virtual void overlay(Tree& tree, const Node& node, Context& context, std::vector<Overlay<Msg>>& out) const {
    const auto kids = children();
    for (std::size_t i = 0; i < kids.size() && i < tree.children.size() && i < node.children.size(); ++i)
      kids[i]->overlay(tree.children[i], node.children[i], context, out);
  }
  // The pointer shape wanted at `pointer`; none leaves the choice to others.
  virtual std::optional<platform::CursorShape> mouse_interaction(const Tree& tree, const Node& node, Point pointer,
                                                                 Context& context) const {
    const auto kids = children();
    for (std::size_t i = kids.size(); i-- > 0;) {
      if (i >= tree.children.size() || i >= node.children.size()) continue;
      if (auto c = kids[i]->mouse_interaction(tree.children[i], node.children[i], pointer, context)) return c;
    }
    return std::nullopt;
  }

  static void diff_children(Tree& tree, std::span<const Element<Msg>> kids) {
    tree.children.resize(kids.size());
    for (std::size_t i = 0; i < kids.size(); ++i) {
      Tree& child = tree.children[i];
      match(child, *kids[i]);
      kids[i]->diff(child);
    }
  }
  // Gives the state at an element's place to the element: kept when it was
  // made for the same kind of widget and identity, else the state that
  // holds the keyboard for this identity, else a fresh one (another field
  // that stood here never hands over its focus).
  static void match(Tree& child, const Widget& w) {
    const WidgetId id = w.identity();
    const std::type_index tag = w.tag();
    if (child.tag == tag && child.identity == id) return;
    if (id != 0)
      if (const Tree* held = KeyboardCarry::find(id, tag)) {
        child = *held;
        return;
      }
    child = fresh(w);
  }
  // The child list of an element with at most one child.
  static std::span<const Element<Msg>> only_child(const Element<Msg>& child) {
    if (!child) return {};
    return {&child, 1};
  }
  static Tree fresh(const Widget& w) {
    Tree t;
    t.tag = w.tag();
    t.state = w.make_state();
    t.identity = w.identity();
    t.holds_keyboard = w.keyboard_probe();
    return t;
  }

 protected:
  // Draws children in order, skipping those outside the viewport.
  static void draw_children(std::span<const Element<Msg>> kids, const Tree& tree, const Node& node,
                            Context& context, platform::Renderer& renderer) {
    for (std::size_t i = 0; i < kids.size() && i < tree.children.size() && i < node.children.size(); ++i)
      if (context.visible(node.children[i].bounds)) kids[i]->draw(tree.children[i], node.children[i], context, renderer);
  }
  // Hands an event to children from the last (the topmost) to the first; a
  // child that captures it marks it captured for the rest.
  static Outcome<Msg> update_children(std::span<const Element<Msg>> kids, Tree& tree,
                                      const platform::WindowEvent& e, const Node& node, Context& context,
                                      bool captured) {
    Outcome<Msg> out;
    out.captured = captured;
    for (std::size_t i = kids.size(); i-- > 0;) {
      if (i >= tree.children.size() || i >= node.children.size()) continue;
      merge(out, kids[i]->update(tree.children[i], e, node.children[i], context, out.captured));
    }
    return out;
  }
};

// The states for a new element tree: kept where tags match.
template <class Msg>
void diff(Tree& tree, const Widget<Msg>& root) {
  Widget<Msg>::match(tree, root);
  root.diff(tree);
}

// Diffs, lays out within `room` and places at the origin: what the runtime
// does for a window, for tests and tools that drive a tree by hand.
template <class Msg>
Node layout_root(const Widget<Msg>& root, Tree& tree, Size room, Context& context) {
  KeyboardCarry carry(tree);
  diff(tree, root);
  Node node = root.layout(tree, {{0, 0}, room}, context);
  place(node);
  return node;
}

// The accessibility nodes of a whole element tree.
template <class Msg>
std::vector<platform::Node> accessibility_nodes(const Widget<Msg>& root, const Tree& tree, const Node& node) {
  std::vector<platform::Node> out;
  root.accessibility(tree, node, out);
  return out;
}

// A copy of a placed tree moved by `by` (a scroll area hands its content's
// operations and accessibility the scrolled window positions).
Node shifted(const Node& node, Point by);

}  // namespace rudivedava::gui::ui
