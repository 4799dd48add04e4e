#pragma once
// The default action of sheets and dialogs: Enter anywhere inside publishes
// it, unless a text field has focus, a drop-down menu is open or an input
// method is composing.

#include <optional>

#include "gui/platform/shell.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/records/operation.hpp"

namespace rudivedava::gui::wrappers::default_action {

// It has no node or state of its own: every step but update is the
// content's, on the content's own tree node.
template <class Msg>
struct DefaultAction final : ui::Widget<Msg> {
  DefaultAction() = default;
  DefaultAction(std::optional<Msg> a, ui::Element<Msg> c) : action(std::move(a)), content(std::move(c)) {}
  DefaultAction(std::optional<Msg> a, bool first) : action(std::move(a)), content_first(first) {}
  std::optional<Msg> action;
  ui::Element<Msg> content;
  bool content_first = false;  // offer Enter to the content first

  std::type_index tag() const override { return content->tag(); }
  WidgetId identity() const override { return content->identity(); }
  ui::KeyboardProbe keyboard_probe() const override { return content->keyboard_probe(); }
  std::any make_state() const override { return content->make_state(); }
  std::span<const ui::Element<Msg>> children() const override { return content->children(); }
  void diff(ui::Tree& tree) const override { content->diff(tree); }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    return content->layout(tree, limits, context);
  }
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    content->draw(tree, node, context, r);
  }
  Outcome<Msg> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node, ui::Context& context,
                      bool captured) const override;
  void operate(ui::Tree& tree, const ui::Node& node, Operation& op, ui::Context& context) const override {
    content->operate(tree, node, op, context);
  }
  void accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const override {
    content->accessibility(tree, node, out);
  }
  void overlay(ui::Tree& tree, const ui::Node& node, ui::Context& context,
               std::vector<ui::Overlay<Msg>>& out) const override {
    content->overlay(tree, node, context, out);
  }
  std::optional<platform::CursorShape> mouse_interaction(const ui::Tree& tree, const ui::Node& node, Point p,
                                                         ui::Context& context) const override {
    return content->mouse_interaction(tree, node, p, context);
  }
};

// What the walk over the content finds: the editor and pop-up states and
// whether an input method is composing.
class Context final : public EditorFocus {
 public:
  bool composing = false;
  void custom(std::optional<WidgetId> id, const Rect& r, std::any state) override {
    if (auto* c = std::any_cast<Composing*>(&state); c && (*c)->composing) composing = true;
    EditorFocus::custom(id, r, std::move(state));
  }
};

using gui::ContentUpdate;

template <class Msg>
Outcome<Msg> update(const DefaultAction<Msg>& d, const platform::WindowEvent& event, const Walk& walk,
                    const ContentUpdate<Msg>& content, bool already_captured = false) {
  using namespace platform;
  const auto* key = std::get_if<KeyPress>(&event);
  const bool enter = key && key->key == LogicalKey{NamedKey::enter} && key->modifiers.none();
  if (!enter || !d.action) return content(event, already_captured);
  Context ctx;
  walk(ctx);
  if (key->repeat && !ctx.popup_open && !ctx.composing) {
    Outcome<Msg> out;
    out.captured = true;  // held Enter fires once; the content sees no repeats
    return out;
  }
  if (!ctx.popup_open && !ctx.editor_focused && !ctx.composing && !d.content_first) {
    if (already_captured) return content(event, true);
    Outcome<Msg> out;
    out.published.push_back(*d.action);
    out.capture();
    return out;
  }
  Outcome<Msg> out = content(event, already_captured);
  if (ctx.popup_open || ctx.composing || out.captured) return out;
  if (!key->repeat) out.published.push_back(*d.action);
  out.capture();
  return out;
}

template <class Msg>
Outcome<Msg> DefaultAction<Msg>::update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node,
                                        ui::Context& context, bool captured) const {
  const Walk walk = [&](Operation& op) { content->operate(tree, node, op, context); };
  const ContentUpdate<Msg> inner = [&](const platform::WindowEvent& e, bool c) {
    return content->update(tree, e, node, context, c);
  };
  return default_action::update(*this, event, walk, inner, captured);
}

}  // namespace rudivedava::gui::wrappers::default_action
