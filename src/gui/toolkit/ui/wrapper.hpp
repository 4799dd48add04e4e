#pragma once
// A widget that the toolkit sees as its content: every step goes straight
// to the content, on the content's own tree node, except those a subclass
// takes over. Wrappers that watch or add to one step derive from it.

#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::ui {

template <class Msg>
class Wrapper : public Widget<Msg> {
 public:
  explicit Wrapper(Element<Msg> content) : content_(std::move(content)) {}
  std::type_index tag() const override { return content_->tag(); }
  WidgetId identity() const override { return content_->identity(); }
  KeyboardProbe keyboard_probe() const override { return content_->keyboard_probe(); }
  std::any make_state() const override { return content_->make_state(); }
  std::span<const Element<Msg>> children() const override { return content_->children(); }
  void diff(Tree& tree) const override { content_->diff(tree); }
  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    return content_->layout(tree, limits, context);
  }
  void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& r) const override {
    content_->draw(tree, node, context, r);
  }
  Outcome<Msg> update(Tree& tree, const platform::WindowEvent& event, const Node& node, Context& context,
                      bool captured) const override {
    return content_->update(tree, event, node, context, captured);
  }
  void operate(Tree& tree, const Node& node, Operation& op, Context& context) const override {
    content_->operate(tree, node, op, context);
  }
  void accessibility(const Tree& tree, const Node& node, std::vector<platform::Node>& out) const override {
    content_->accessibility(tree, node, out);
  }
  void overlay(Tree& tree, const Node& node, Context& context, std::vector<Overlay<Msg>>& out) const override {
    content_->overlay(tree, node, context, out);
  }
  std::optional<platform::CursorShape> mouse_interaction(const Tree& tree, const Node& node, Point p,
                                                         Context& context) const override {
    return content_->mouse_interaction(tree, node, p, context);
  }

 protected:
  Element<Msg> content_;
};

}  // namespace rudivedava::gui::ui
