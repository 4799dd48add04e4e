#pragma once
// Content on a look from the window's theme (a card, a dialog, a veil): the
// look's shadow, fill and edge drawn under the content at the content's
// size, and its text colour handed to text that has none of its own.

#include <functional>

#include "gui/style/shadow.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::ui {

template <class Msg>
class Styled final : public Widget<Msg> {
 public:
  using LookFn = std::function<style::ContainerStyle(const Theme&)>;
  Styled(Element<Msg> content, LookFn look) : content_(std::move(content)), look_(std::move(look)) {}

  std::span<const Element<Msg>> children() const override { return this->only_child(content_); }
  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    Node child = content_->layout(tree.children[0], limits, context);
    Node node{{0, 0, child.bounds.width, child.bounds.height}, {}};
    child.move_by({-child.bounds.x, -child.bounds.y});
    node.children.push_back(std::move(child));
    return node;
  }
  void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& r) const override {
    const style::ContainerStyle look = look_(context.theme);
    if (look.shadow)
      style::draw_shadow(r, node.bounds, *look.shadow, look.border.radius, look.background && look.background->a >= 1);
    if (look.background) r.fill_rect(node.bounds, *look.background, look.border.radius);
    if (look.border.width > 0) r.stroke_rect(node.bounds, {look.border.color, look.border.width, look.border.radius});
    const auto saved = context.text_color;
    if (look.text) context.text_color = look.text;
    Widget<Msg>::draw(tree, node, context, r);
    context.text_color = saved;
  }

 private:
  Element<Msg> content_;
  LookFn look_;
};

template <class Msg>
Element<Msg> styled(Element<Msg> content, typename Styled<Msg>::LookFn look) {
  return std::make_unique<Styled<Msg>>(std::move(content), std::move(look));
}

}  // namespace rudivedava::gui::ui
