#pragma once
// The layout of kept content (ui::Kept) taken again while nothing it was
// laid out from changed: the same elements (the key they were made by),
// the same room, shaper, theme and scroll window, and no event, widget
// operation or layer above the window that reached the content's states
// since. A layout that asked for a redraw or moved its scroll area is
// never taken again: it follows the clock or converges over passes.
// Drawing is not kept; it always follows the states.

#include <cstdint>
#include <optional>
#include <utility>

#include "gui/ui/ui.hpp"

namespace rudivedava::gui::ui {

template <class Msg>
class KeptLayout final : public Widget<Msg> {
 public:
  // `key` is the key `content` was made by.
  KeptLayout(std::uint64_t key, Element<Msg> content) : key_(key), content_(std::move(content)) {}

  std::type_index tag() const override { return typeid(KeptLayoutState); }
  std::any make_state() const override { return KeptLayoutState{}; }
  std::span<const Element<Msg>> children() const override { return Widget<Msg>::only_child(content_); }

  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    auto& s = std::any_cast<KeptLayoutState&>(tree.state);
    if (tree.children.empty()) return {};
    if (s.node && !s.touched && s.key == key_ && s.content == content_.get() && same(s.limits, limits) &&
        s.shaper == &context.shaper && s.theme == &context.theme && s.scroll_window == context.scroll_window)
      return *s.node;
    // What the content asks of the pass, seen apart from what came before.
    const auto redraw = std::exchange(context.next_redraw, std::nullopt);
    const float shift = std::exchange(context.scroll_shift, 0.0f);
    const bool rebuild = std::exchange(context.rebuild_wanted, false);
    Node child = content_->layout(tree.children[0], limits, context);
    Node node;
    node.bounds = {0, 0, child.bounds.width, child.bounds.height};
    node.children.push_back(std::move(child));
    const bool settled = !context.next_redraw && context.scroll_shift == 0 && !context.rebuild_wanted;
    if (redraw) context.redraw_at(*redraw);
    context.scroll_shift += shift;
    context.rebuild_wanted = context.rebuild_wanted || rebuild;
    s.node.reset();
    if (settled) s.node = node;
    s.touched = false;
    s.key = key_;
    s.content = content_.get();
    s.limits = limits;
    s.shaper = &context.shaper;
    s.theme = &context.theme;
    s.scroll_window = context.scroll_window;
    return node;
  }

  // Whatever reaches the states may change them: the next layout is made.
  Outcome<Msg> update(Tree& tree, const platform::WindowEvent& event, const Node& node, Context& context,
                      bool captured) const override {
    std::any_cast<KeptLayoutState&>(tree.state).touched = true;
    return Widget<Msg>::update(tree, event, node, context, captured);
  }
  void operate(Tree& tree, const Node& node, Operation& op, Context& context) const override {
    std::any_cast<KeptLayoutState&>(tree.state).touched = true;
    Widget<Msg>::operate(tree, node, op, context);
  }
  // A layer holds the states it shows and takes events past this element.
  void overlay(Tree& tree, const Node& node, Context& context, std::vector<Overlay<Msg>>& out) const override {
    const std::size_t before = out.size();
    Widget<Msg>::overlay(tree, node, context, out);
    if (out.size() != before) std::any_cast<KeptLayoutState&>(tree.state).touched = true;
  }

 private:
  static bool same(const Limits& a, const Limits& b) { return a.min == b.min && a.max == b.max; }
  struct KeptLayoutState {
    std::optional<Node> node;  // relative positions, as layout gives them
    bool touched = false;
    std::uint64_t key = 0;
    // Elements that make rows as they lay out (a lazy column) hold what the
    // node shows: the very elements, not only equal ones.
    const void* content = nullptr;
    Limits limits;
    const platform::TextShaper* shaper = nullptr;
    const Theme* theme = nullptr;
    std::optional<Rect> scroll_window;
  };
  std::uint64_t key_;
  Element<Msg> content_;
};

}  // namespace rudivedava::gui::ui
