#pragma once
// Scroll areas that move with the arrow keys, Page Up/Down, Home and End
// when nothing inside took the key, and bodies that, pinned, take only the
// height their content uses.

#include <cmath>
#include <optional>
#include <vector>

#include "gui/platform/shell.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/records/operation.hpp"

namespace rudivedava::gui::wrappers::keyboard_scroll {

struct KeyboardScrollState;

template <class Msg>
struct KeyboardScroll final : ui::Widget<Msg> {
  KeyboardScroll() = default;
  KeyboardScroll(WidgetId t, ui::Element<Msg> c) : target(t), content(std::move(c)) {}
  KeyboardScroll(WidgetId t, bool focused, bool end) : target(t), when_focused(focused), from_end(end) {}
  WidgetId target = 0;
  ui::Element<Msg> content;
  bool when_focused = false;  // only while something inside has focus
  bool from_end = false;      // the target measures offsets from its end

  std::type_index tag() const override;
  std::any make_state() const override;
  std::span<const ui::Element<Msg>> children() const override { return this->only_child(content); }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    ui::Node child = content->layout(tree.children[0], limits, context);
    ui::Node node{{0, 0, child.bounds.width, child.bounds.height}, {}};
    child.bounds.x = child.bounds.y = 0;
    node.children.push_back(std::move(child));
    return node;
  }
  Outcome<Msg> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node, ui::Context& context,
                      bool captured) const override;
  void operate(ui::Tree& tree, const ui::Node& node, Operation& op, ui::Context& context) const override;
};

struct KeyboardScrollState {
  bool window_focused = true;
};

// Offered to operations so the accessibility bridge knows which scroll area
// the keys drive.
struct Target {
  WidgetId target = 0;
  bool from_end = false;
};

struct Step {
  Point offset;  // clamped, measured from the start
  bool changed = false;
};

// The new offset for a key, or none when the key does not scroll this area.
std::optional<Step> step(platform::NamedKey key, Size viewport, Size content, Point offset);

class Focus final : public Operation {
 public:
  bool found = false;
  void focusable(std::optional<WidgetId>, const Rect&, Focusable& f) override {
    if (f.is_focused()) found = true;
  }
};

class Scroll final : public Operation {
 public:
  Scroll(WidgetId target, platform::NamedKey key, bool from_end) : target_(target), key_(key), from_end_(from_end) {}
  bool handled = false;
  bool changed = false;
  void scrollable(std::optional<WidgetId> id, const Rect& viewport, Size content, Point offset,
                  const std::function<void(Point)>& scroll_to) override;

 private:
  WidgetId target_;
  platform::NamedKey key_;
  bool from_end_;
};

// Runs after the content's own update, with what the content did.
template <class Msg>
Outcome<Msg> update(const KeyboardScroll<Msg>& area, KeyboardScrollState& state, const platform::WindowEvent& event,
                    const Walk& content, Outcome<Msg> from_content) {
  using namespace platform;
  if (std::holds_alternative<FocusGained>(event)) state.window_focused = true;
  if (std::holds_alternative<FocusLost>(event)) state.window_focused = false;
  const auto* key = std::get_if<KeyPress>(&event);
  if (!key || !state.window_focused || from_content.captured || !key->modifiers.none()) return from_content;
  const auto* named = std::get_if<NamedKey>(&key->key);
  if (!named) return from_content;
  switch (*named) {
    case NamedKey::arrow_down: case NamedKey::arrow_up: case NamedKey::arrow_left: case NamedKey::arrow_right:
    case NamedKey::home: case NamedKey::end: case NamedKey::page_down: case NamedKey::page_up: break;
    default: return from_content;
  }
  if (area.when_focused) {
    Focus focus;
    content(focus);
    if (!focus.found) return from_content;
  }
  Scroll scroll(area.target, *named, area.from_end);
  content(scroll);
  if (scroll.handled) from_content.captured = true;
  if (scroll.changed) from_content.redraw = true;
  return from_content;
}

template <class Msg>
void operate(const KeyboardScroll<Msg>& area, const Rect& bounds, const Walk& content, Operation& operation) {
  Target target{area.target, area.from_end};
  operation.custom(std::nullopt, bounds, &target);
  content(operation);
}

template <class Msg>
std::type_index KeyboardScroll<Msg>::tag() const {
  return typeid(KeyboardScrollState);
}
template <class Msg>
std::any KeyboardScroll<Msg>::make_state() const {
  return KeyboardScrollState{};
}
template <class Msg>
Outcome<Msg> KeyboardScroll<Msg>::update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node,
                                         ui::Context& context, bool captured) const {
  auto from_content = content->update(tree.children[0], event, node.children[0], context, captured);
  const Walk walk = [&](Operation& op) { content->operate(tree.children[0], node.children[0], op, context); };
  return keyboard_scroll::update(*this, std::any_cast<KeyboardScrollState&>(tree.state), event, walk,
                                 std::move(from_content));
}
template <class Msg>
void KeyboardScroll<Msg>::operate(ui::Tree& tree, const ui::Node& node, Operation& op, ui::Context& context) const {
  const Walk walk = [&](Operation& inner) { content->operate(tree.children[0], node.children[0], inner, context); };
  keyboard_scroll::operate(*this, node.bounds, walk, op);
}

}  // namespace rudivedava::gui::wrappers::keyboard_scroll

namespace rudivedava::gui::wrappers::pinned_body {

// The height of a body: unpinned, the content's own; pinned, no more than
// the lowest bottom edge of its children (0 without children).
float height(bool pinned, float content_height, const std::vector<Rect>& children);

// A body that fills the height it gets, or, pinned, takes only what its
// content uses.
template <class Msg>
struct PinnedBody final : ui::Widget<Msg> {
  PinnedBody(ui::Element<Msg> c, bool p) : content(std::move(c)), pinned(p) {}
  ui::Element<Msg> content;
  bool pinned = false;
  std::span<const ui::Element<Msg>> children() const override { return this->only_child(content); }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    ui::Node child = content->layout(tree.children[0], {{0, 0}, limits.max}, context);
    child.bounds.x = child.bounds.y = 0;
    if (pinned) {
      std::vector<Rect> kids;
      for (const auto& c : child.children) kids.push_back(c.bounds);
      child.bounds.height = pinned_body::height(true, child.bounds.height, kids);
    }
    ui::Node node{child.bounds, {}};
    node.children.push_back(std::move(child));
    return node;
  }
};

}  // namespace rudivedava::gui::wrappers::pinned_body
