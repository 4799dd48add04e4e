#pragma once
// Scroll areas that move with the arrow keys, Page Up/Down, Home and End
// when nothing inside took the key, and bodies that, pinned, take only the
// height their content uses.

#include <cmath>
#include <optional>
#include <vector>

#include "gui/platform/shell.hpp"
#include "gui/widget/operation.hpp"

namespace rudivedava::gui::widgets::keyboard_scroll {

template <class Msg>
struct KeyboardScroll {
  WidgetId target = 0;
  bool when_focused = false;  // only while something inside has focus
  bool from_end = false;      // the target measures offsets from its end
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

}  // namespace rudivedava::gui::widgets::keyboard_scroll

namespace rudivedava::gui::widgets::pinned_body {

// The height of a body: unpinned, the content's own; pinned, no more than
// the lowest bottom edge of its children (0 without children).
float height(bool pinned, float content_height, const std::vector<Rect>& children);

}  // namespace rudivedava::gui::widgets::pinned_body
