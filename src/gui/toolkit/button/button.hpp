#pragma once
// The workbench's button, generic over the view's message type. The pointer
// presses it like any button; the keyboard activates it while it has focus
// (Enter on key-down, Space on key-up, Escape gives focus up); it draws its
// own focus ring and publishes itself to the accessibility tree.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/platform/renderer.hpp"
#include "gui/platform/shell.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/toolkit/records/widget.hpp"

namespace rudivedava::gui::button {

using StyleFn = std::function<style::ButtonStyle(const Theme&, style::ButtonStatus)>;

template <class Msg>
struct ButtonState;

template <class Msg>
struct Button final : ui::Widget<Msg> {
  Button() = default;
  explicit Button(ui::Element<Msg> c) : content(std::move(c)) {}

  // The inner button: its content (drawn in the style's text colour), the
  // room around it (above and below × each side; one number all round),
  // size and look.
  ui::Element<Msg> content;
  Padding padding = 6;
  ui::Length width = ui::Length::shrink(), height = ui::Length::shrink();
  StyleFn style = style::secondary;

  std::optional<Msg> on_press;  // enabled exactly when present
  std::optional<Msg> on_increment;
  std::optional<Msg> on_decrement;
  std::optional<std::string> label;
  std::optional<std::string> description;
  std::optional<std::string> value;
  std::optional<platform::NumericValue> numeric;
  std::optional<bool> toggled;
  std::optional<bool> selected;
  std::optional<bool> expanded;
  platform::Role role = platform::Role::button;
  std::optional<WidgetId> id;
  std::function<std::optional<std::vector<Msg>>(const platform::LogicalKey&, const platform::Modifiers&)> on_key;
  std::shared_ptr<std::function<std::optional<Msg>(const std::string&)>> set_value;

  bool enabled() const { return on_press.has_value(); }

  // The element steps (defined below the free functions they use).
  std::type_index tag() const override { return typeid(ButtonState<Msg>); }
  std::any make_state() const override { return ButtonState<Msg>{}; }
  std::span<const ui::Element<Msg>> children() const override { return this->only_child(content); }
  void diff(ui::Tree& tree) const override;
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override;
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override;
  Outcome<Msg> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node, ui::Context& context,
                      bool captured) const override;
  void operate(ui::Tree& tree, const ui::Node& node, Operation& op, ui::Context& context) const override;
  void accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const override;
  std::optional<platform::CursorShape> mouse_interaction(const ui::Tree& tree, const ui::Node& node, Point pointer,
                                                         ui::Context& context) const override;
};

// A button showing a text label (the usual case), drawn in the style's
// text colour.
template <class Msg>
std::unique_ptr<Button<Msg>> labelled(std::string text, platform::Font font = {platform::FontFamily::sans, 13,
                                                                                platform::FontWeight::medium}) {
  auto b = std::make_unique<Button<Msg>>(std::make_unique<ui::Text<Msg>>(text, font, nullptr));
  b->label = std::move(text);
  return b;
}

template <class Msg>
struct ButtonState {
  accessibility::Record<Msg> record = [] {
    accessibility::Record<Msg> r;
    r.node.role = platform::Role::button;
    return r;
  }();
  FocusRecord focus{record.widget_id, false, false};
  bool focused = false;
  bool space_armed = false;
  bool window_focused = true;
  // The inner button's pointer state.
  bool hovered = false;
  bool pressed = false;
  // The element the record was made from, until a diff brings another: a
  // walk over the same button at the same place copies none of its texts
  // and messages again (every frame walks every button).
  const void* recorded_for = nullptr;
};

// The record is made again from the new element; a disabled button loses
// its focus and remembers to take it back.
template <class Msg>
void diff(const Button<Msg>& button, ButtonState<Msg>& state) {
  state.recorded_for = nullptr;
  if (button.enabled()) return;
  if (state.focused) state.focus.return_focus = true;
  state.focused = false;
  state.space_armed = false;
  state.pressed = false;
}

bool is_named(const platform::LogicalKey& key, platform::NamedKey named);

template <class Msg>
Outcome<Msg> update(const Button<Msg>& button, ButtonState<Msg>& state, const platform::WindowEvent& event,
                    const Rect& bounds, bool already_captured = false) {
  using namespace platform;
  Outcome<Msg> out;
  out.captured = already_captured;
  if (std::holds_alternative<FocusGained>(event)) {
    state.window_focused = true;
    out.redraw = true;
    return out;
  }
  if (std::holds_alternative<FocusLost>(event)) {
    state.window_focused = false;
    state.space_armed = false;
    out.redraw = true;
    return out;
  }
  if (const auto* press = std::get_if<ButtonPressed>(&event)) {
    // Any press anywhere takes the keyboard focus from every button.
    if (state.focused) {
      state.focused = false;
      state.space_armed = false;
      out.redraw = true;
    }
    if (button.enabled() && !already_captured && press->button == MouseButton::left &&
        bounds.contains({press->x, press->y})) {
      state.pressed = true;
      out.captured = true;
      out.redraw = true;
    }
    return out;
  }
  if (const auto* key = std::get_if<KeyPress>(&event)) {
    const auto& m = key->modifiers;
    if (!state.focused || !state.window_focused || !button.enabled() || already_captured || m.control || m.alt ||
        m.logo)
      return out;
    if (button.on_key) {
      if (auto messages = button.on_key(key->key, m)) {
        out.published = std::move(*messages);
        out.capture();
        return out;
      }
    }
    if (is_named(key->key, NamedKey::enter)) {
      if (!key->repeat) out.published.push_back(*button.on_press);
      out.capture();
    } else if (is_named(key->key, NamedKey::space)) {
      state.space_armed = true;
      out.capture();
    } else if (is_named(key->key, NamedKey::escape)) {
      state.focused = false;
      state.space_armed = false;
      out.capture();
    }
    return out;
  }
  if (const auto* key = std::get_if<KeyRelease>(&event)) {
    if (is_named(key->key, NamedKey::space) && state.space_armed && !already_captured) {
      state.space_armed = false;
      if (state.focused && state.window_focused && button.enabled()) out.published.push_back(*button.on_press);
      out.capture();
    }
    return out;
  }
  // The inner button: hover, release over the button publishes.
  if (const auto* move = std::get_if<PointerMoved>(&event)) {
    const bool over = bounds.contains({move->x, move->y});
    if (over != state.hovered) out.redraw = true;
    state.hovered = over;
  } else if (std::holds_alternative<PointerLeft>(event)) {
    if (state.hovered) out.redraw = true;
    state.hovered = false;
  } else if (const auto* release = std::get_if<ButtonReleased>(&event)) {
    if (state.pressed && release->button == MouseButton::left) {
      state.pressed = false;
      out.redraw = true;
      if (button.enabled() && bounds.contains({release->x, release->y})) {
        out.published.push_back(*button.on_press);
        out.captured = true;
      }
    }
  }
  return out;
}

template <class Msg>
style::ButtonStatus status(const Button<Msg>& button, const ButtonState<Msg>& state) {
  if (!button.enabled()) return style::ButtonStatus::disabled;
  if (state.pressed && state.hovered) return style::ButtonStatus::pressed;
  if (state.hovered) return style::ButtonStatus::hovered;
  return style::ButtonStatus::idle;
}

// Background and border of the inner button.
void draw_inner(const style::ButtonStyle& look, const Rect& bounds, platform::Renderer& renderer);
// The gap between a button's bounds and its focus ring.
inline constexpr float kFocusRingOffset = 2;
// The ring of a focused button; filled faintly while Space is held.
void draw_focus_ring(const Theme& theme, bool space_armed, const Rect& bounds, platform::Renderer& renderer);

// The inner button and the ring; the content is the element's to draw.
template <class Msg>
void draw(const Button<Msg>& button, const ButtonState<Msg>& state, const Theme& theme, const Rect& bounds,
          platform::Renderer& renderer) {
  draw_inner(button.style(theme, status(button, state)), bounds, renderer);
  if (state.focused && state.window_focused && button.enabled())
    draw_focus_ring(theme, state.space_armed, bounds, renderer);
}

template <class Msg>
std::optional<platform::CursorShape> cursor(const Button<Msg>& button, const Rect& bounds, Point pointer) {
  if (button.enabled() && bounds.contains(pointer)) return platform::CursorShape::pointer;
  return std::nullopt;
}

// What a widget operation finds on the button, in the order it is offered.
template <class Msg>
struct Offered {
  const FocusRecord* focus = nullptr;
  const accessibility::Record<Msg>* record = nullptr;
  bool focusable = false;
  WidgetId id = 0;
  Rect bounds;
};

// Refreshes the accessibility and focus records and returns what the
// operation is offered.
template <class Msg>
Offered<Msg> operate(const Button<Msg>& button, ButtonState<Msg>& state, const Rect& bounds) {
  const bool on = button.enabled();
  // Walks may mark the record focused (a menu's current row): that part is
  // always made again.
  state.record.active = state.focused;
  state.focus.enabled = on;
  if (state.recorded_for == &button && state.record.node.bounds == bounds &&
      state.record.node.id == state.record.node_number) {
    state.record.node.focused = state.focused;
    return {&state.focus, &state.record, on, state.record.widget_id, bounds};
  }
  platform::Node node;
  node.id = state.record.node_number;
  node.role = button.role;
  node.label = button.label.value_or("Button");
  node.description = button.description.value_or("");
  node.value = button.value.value_or("");
  node.toggled = button.toggled;
  node.selected = button.selected;
  node.expanded = button.expanded;
  node.numeric = button.numeric;
  node.disabled = !button.enabled();
  node.focused = state.focused;
  node.bounds = bounds;
  if (button.enabled()) {
    node.actions = {platform::Action::click, platform::Action::focus};
    if (button.on_increment) node.actions.push_back(platform::Action::increment);
    if (button.on_decrement) node.actions.push_back(platform::Action::decrement);
    if (button.set_value) node.actions.push_back(platform::Action::set_value);
  }
  if (button.id) state.record.widget_id = *button.id;
  state.record.node = std::move(node);
  state.record.click = button.on_press;
  state.record.increment_message = on ? button.on_increment : std::nullopt;
  state.record.decrement_message = on ? button.on_decrement : std::nullopt;
  state.record.set_value = on ? button.set_value : nullptr;
  state.focus.widget_id = state.record.widget_id;
  state.recorded_for = &button;
  return {&state.focus, &state.record, on, state.record.widget_id, bounds};
}

// The focusable callback of a widget operation.
template <class Msg>
void focus(ButtonState<Msg>& state) { state.focused = true; }
template <class Msg>
void unfocus(ButtonState<Msg>& state) { state.focused = false; }

// The focusable callback's view of the state.
template <class Msg>
class ButtonFocus final : public Focusable {
 public:
  explicit ButtonFocus(ButtonState<Msg>& s) : s_(s) {}
  bool is_focused() const override { return s_.focused; }
  void focus() override { s_.focused = true; }
  void unfocus() override { s_.focused = false; }

 private:
  ButtonState<Msg>& s_;
};

template <class Msg>
void Button<Msg>::diff(ui::Tree& tree) const {
  ui::Widget<Msg>::diff_children(tree, children());
  button::diff(*this, std::any_cast<ButtonState<Msg>&>(tree.state));
}

template <class Msg>
ui::Node Button<Msg>::layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const {
  ui::Limits room = limits;
  if (width.kind == ui::Length::Kind::fixed) room.max.width = std::min(room.max.width, width.pixels);
  if (height.kind == ui::Length::Kind::fixed) room.max.height = std::min(room.max.height, height.pixels);
  ui::Node child;
  if (content) child = content->layout(tree.children[0], room.shrink(padding), context);
  const float sides = padding.sides(), above_below = 2 * padding.vertical;
  const Size outer = limits.resolve(width, height, {child.bounds.width + sides, child.bounds.height + above_below});
  // Centred in the room the padding leaves (the sides may differ).
  child.bounds.x = padding.left() + (outer.width - sides - child.bounds.width) / 2;
  child.bounds.y = (outer.height - child.bounds.height) / 2;
  ui::Node node{{0, 0, outer.width, outer.height}, {}};
  if (content) node.children.push_back(std::move(child));
  return node;
}

template <class Msg>
void Button<Msg>::draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const {
  const auto& s = std::any_cast<const ButtonState<Msg>&>(tree.state);
  const style::ButtonStatus now = status(*this, s);
  const auto look = style(context.theme, now);
  draw_inner(look, node.bounds, r);
  if (content) {
    const auto saved = context.text_color;
    const auto saved_status = context.control_status;
    context.text_color = look.text;
    context.control_status = now;
    content->draw(tree.children[0], node.children[0], context, r);
    context.text_color = saved;
    context.control_status = saved_status;
  }
  if (s.focused && s.window_focused && enabled() && !context.keyboard_elsewhere)
    draw_focus_ring(context.theme, s.space_armed, node.bounds, r);
}

template <class Msg>
Outcome<Msg> Button<Msg>::update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node,
                                 ui::Context& context, bool captured) const {
  // Content that works with the pointer itself (a slider in its shell)
  // takes the event first; the button then treats it as taken.
  if (content && !tree.children.empty() && !node.children.empty()) {
    auto inner = content->update(tree.children[0], event, node.children[0], context, captured);
    if (inner.captured && !captured) {
      auto& s = std::any_cast<ButtonState<Msg>&>(tree.state);
      if (s.focused && std::holds_alternative<platform::ButtonPressed>(event)) s.focused = false;
      return inner;
    }
  }
  return button::update(*this, std::any_cast<ButtonState<Msg>&>(tree.state), event, node.bounds, captured);
}

template <class Msg>
void Button<Msg>::operate(ui::Tree& tree, const ui::Node& node, Operation& op, ui::Context& context) const {
  auto& s = std::any_cast<ButtonState<Msg>&>(tree.state);
  const auto offered = button::operate(*this, s, node.bounds);
  op.custom(offered.id, node.bounds, &s.focus);
  op.custom(offered.id, node.bounds, &s.record);
  if (offered.focusable) {
    ButtonFocus<Msg> focusable(s);
    op.focusable(offered.id, node.bounds, focusable);
  }
  op.container(std::nullopt, node.bounds);
  if (content) content->operate(tree.children[0], node.children[0], op, context);
}

template <class Msg>
void Button<Msg>::accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const {
  const auto& s = std::any_cast<const ButtonState<Msg>&>(tree.state);
  platform::Node n = s.record.node;
  n.id = s.record.node_number;
  n.bounds = node.bounds;
  out.push_back(std::move(n));
}

template <class Msg>
std::optional<platform::CursorShape> Button<Msg>::mouse_interaction(const ui::Tree&, const ui::Node& node,
                                                                    Point pointer, ui::Context&) const {
  return button::cursor(*this, node.bounds, pointer);
}

}  // namespace rudivedava::gui::button
