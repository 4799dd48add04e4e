#pragma once
// The workbench's own widget toolkit over the platform layer. A view is
// rebuilt as a tree of elements on every view pass; a tree of widget states
// persists between passes and is matched to the new elements by each
// widget's tag (a widget whose tag changed gets a fresh state, surplus
// states are dropped). Layout turns the elements into a tree of rectangles;
// drawing, event handling and widget operations walk elements, states and
// rectangles together.

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "gui/platform/renderer.hpp"
#include "gui/platform/shell.hpp"
#include "gui/style/style.hpp"
#include "gui/widget/operation.hpp"

namespace rudivedava::gui::ui {

// The identifier of a named widget ("sheet", "sheet-body"): a stable hash of
// the name, so views and operations agree on it without a registry.
constexpr WidgetId named_id(std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h | (1ull << 63);  // apart from the counter's small numbers
}

// A widget's persistent state, and those of its children in order.
struct Tree {
  std::type_index tag = typeid(void);
  std::any state;
  std::vector<Tree> children;
};

// Where layout placed a widget, and its children in order.
struct Node {
  Rect bounds;
  std::vector<Node> children;
  Node translated(Point by) const;
};

// Fill takes the room the parent gives; Shrink as much as the content needs.
struct Length {
  enum class Kind : std::uint8_t { fill, shrink, fixed } kind = Kind::shrink;
  float pixels = 0;
  static Length fill() { return {Kind::fill, 0}; }
  static Length shrink() { return {Kind::shrink, 0}; }
  static Length fixed(float px) { return {Kind::fixed, px}; }
};

struct Limits {
  Size min, max;
  Size resolve(Length width, Length height, Size content) const;
  Limits shrink(float by) const;  // both axes, for padding
};

enum class Align : std::uint8_t { start, center, end };

struct Context {
  platform::TextShaper& shaper;
  const Theme& theme;
  platform::Clipboard* clipboard = nullptr;
  std::chrono::steady_clock::time_point now{};
};

template <class Msg>
class Widget {
 public:
  virtual ~Widget() = default;
  // The state's identity: states are kept across passes only for equal tags.
  virtual std::type_index tag() const { return typeid(void); }
  virtual std::any make_state() const { return {}; }
  virtual std::vector<const Widget*> children() const { return {}; }
  // Brings this widget's subtree of states in line with the new elements.
  virtual void diff(Tree& tree) const { diff_children(tree, children()); }
  virtual Node layout(Tree& tree, const Limits& limits, Context& context) const = 0;
  virtual void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& renderer) const = 0;
  virtual Outcome<Msg> update(Tree&, const platform::WindowEvent&, const Node&, Context&, bool already_captured) const {
    Outcome<Msg> out;
    out.captured = already_captured;
    return out;
  }
  virtual void operate(Tree& tree, const Node& node, Operation& op, Context& context) const {
    const auto kids = children();
    for (std::size_t i = 0; i < kids.size() && i < tree.children.size() && i < node.children.size(); ++i)
      kids[i]->operate(tree.children[i], node.children[i], op, context);
  }

  static void diff_children(Tree& tree, const std::vector<const Widget*>& kids) {
    tree.children.resize(kids.size());
    for (std::size_t i = 0; i < kids.size(); ++i) {
      Tree& child = tree.children[i];
      if (child.tag != kids[i]->tag()) child = fresh(*kids[i]);
      kids[i]->diff(child);
    }
  }
  static Tree fresh(const Widget& w) {
    Tree t;
    t.tag = w.tag();
    t.state = w.make_state();
    return t;
  }
};

template <class Msg>
using Element = std::unique_ptr<Widget<Msg>>;

// The states for a new element tree: kept where tags match.
template <class Msg>
void diff(Tree& tree, const Widget<Msg>& root) {
  if (tree.tag != root.tag()) tree = Widget<Msg>::fresh(root);
  root.diff(tree);
}

// Draws children in order (used by every container).
template <class Msg>
void draw_children(const std::vector<const Widget<Msg>*>& kids, const Tree& tree, const Node& node, Context& context,
                   platform::Renderer& renderer) {
  for (std::size_t i = 0; i < kids.size() && i < tree.children.size() && i < node.children.size(); ++i)
    kids[i]->draw(tree.children[i], node.children[i], context, renderer);
}

// Hands an event to children from the last (the topmost) to the first; a
// child that captures it hides it from the rest.
template <class Msg>
Outcome<Msg> update_children(const std::vector<const Widget<Msg>*>& kids, Tree& tree, const platform::WindowEvent& e,
                             const Node& node, Context& context, bool captured) {
  Outcome<Msg> out;
  out.captured = captured;
  for (std::size_t i = kids.size(); i-- > 0;) {
    if (i >= tree.children.size() || i >= node.children.size()) continue;
    auto r = kids[i]->update(tree.children[i], e, node.children[i], context, out.captured);
    for (auto& m : r.published) out.published.push_back(std::move(m));
    out.captured = out.captured || r.captured;
    out.redraw = out.redraw || r.redraw;
  }
  return out;
}

}  // namespace rudivedava::gui::ui
