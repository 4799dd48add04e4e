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
#include "gui/widget/widget.hpp"

namespace rudivedava::gui::button {

using StyleFn = std::function<style::ButtonStyle(const Theme&, style::ButtonStatus)>;

template <class Msg>
struct Button {
  // The inner button: its content and look.
  platform::ShapedLine content;
  float padding = 6;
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
};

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
};

// A disabled button loses its focus and remembers to take it back.
template <class Msg>
void diff(const Button<Msg>& button, ButtonState<Msg>& state) {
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

// Background, border and centred content of the inner button.
void draw_inner(const style::ButtonStyle& look, const platform::ShapedLine& content, const Rect& bounds,
                platform::Renderer& renderer);
// The ring of a focused button; filled faintly while Space is held.
void draw_focus_ring(const Theme& theme, bool space_armed, const Rect& bounds, platform::Renderer& renderer);

template <class Msg>
void draw(const Button<Msg>& button, const ButtonState<Msg>& state, const Theme& theme, const Rect& bounds,
          platform::Renderer& renderer) {
  draw_inner(button.style(theme, status(button, state)), button.content, bounds, renderer);
  if (state.focused && state.window_focused && button.enabled())
    draw_focus_ring(theme, state.space_armed, bounds, renderer);
}

// The size of the inner button: content plus padding.
Size size_of(const platform::ShapedLine& content, float padding);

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
  state.record.active = state.focused;
  state.record.click = button.on_press;
  const bool on = button.enabled();
  state.record.increment_message = on ? button.on_increment : std::nullopt;
  state.record.decrement_message = on ? button.on_decrement : std::nullopt;
  state.record.set_value = on ? button.set_value : nullptr;
  state.focus.widget_id = state.record.widget_id;
  state.focus.enabled = on;
  return {&state.focus, &state.record, on, state.record.widget_id, bounds};
}

// The focusable callback of a widget operation.
template <class Msg>
void focus(ButtonState<Msg>& state) { state.focused = true; }
template <class Msg>
void unfocus(ButtonState<Msg>& state) { state.focused = false; }

}  // namespace rudivedava::gui::button
