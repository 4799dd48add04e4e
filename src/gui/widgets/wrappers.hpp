#pragma once
// Two transparent wrappers: PointerOnly keeps keys and the wheel from its
// content (a slider that follows drags but never the wheel), and
// AccessibleMap converts the accessibility records of a sub-view with its
// own message type to the outer view's type, so actions publish the
// converted messages.

#include <deque>
#include <functional>
#include <memory>

#include "gui/platform/shell.hpp"
#include "gui/widget/operation.hpp"

namespace rudivedava::gui::widgets {

// Whether the wrapped content sees the event: key presses and wheel turns
// stay unclaimed for the widgets around it.
inline bool pointer_only_passes(const platform::WindowEvent& event) {
  return !std::holds_alternative<platform::KeyPress>(event) && !std::holds_alternative<platform::WheelScrolled>(event);
}

// Passes every callback on; sub-view records reach the outer operation converted.
template <class Inner, class Outer>
class AccessibleMap final : public Operation {
 public:
  AccessibleMap(Operation& outer, std::function<Outer(const Inner&)> convert)
      : outer_(outer), convert_(std::move(convert)) {}

  void container(std::optional<WidgetId> id, const Rect& r) override { outer_.container(id, r); }
  void focusable(std::optional<WidgetId> id, const Rect& r, Focusable& f) override { outer_.focusable(id, r, f); }
  void text_input(std::optional<WidgetId> id, const Rect& r) override { outer_.text_input(id, r); }
  void scrollable(std::optional<WidgetId> id, const Rect& v, Size c, Point o,
                  const std::function<void(Point)>& to) override {
    outer_.scrollable(id, v, c, o, to);
  }
  void custom(std::optional<WidgetId> id, const Rect& r, std::any state) override {
    auto* inner = std::any_cast<accessibility::Record<Inner>*>(&state);
    if (!inner) {
      outer_.custom(id, r, std::move(state));
      return;
    }
    accessibility::Record<Inner>& from = **inner;
    auto& to = converted_.emplace_back();
    to.node_number = from.node_number;
    to.widget_id = from.widget_id;
    to.node = from.node;
    to.active = from.active;
    to.addressable = from.addressable;
    to.pending_action = from.pending_action;
    to.pending_selection = from.pending_selection;
    to.native = from.native;
    if (from.click) to.click = convert_(*from.click);
    if (from.increment_message) to.increment_message = convert_(*from.increment_message);
    if (from.decrement_message) to.decrement_message = convert_(*from.decrement_message);
    to.set_value = converted(from.set_value);
    to.replace_selection = converted(from.replace_selection);
    outer_.custom(id, r, &to);
    // An action the bridge left on the converted record belongs to the sub-view's.
    from.pending_action = to.pending_action;
    from.pending_selection = to.pending_selection;
  }

 private:
  using Handler = std::function<std::optional<Inner>(const std::string&)>;
  std::shared_ptr<std::function<std::optional<Outer>(const std::string&)>> converted(
      const std::shared_ptr<Handler>& inner) const {
    if (!inner) return nullptr;
    auto convert = convert_;
    return std::make_shared<std::function<std::optional<Outer>(const std::string&)>>(
        [inner, convert](const std::string& v) -> std::optional<Outer> {
          if (auto m = (*inner)(v)) return convert(*m);
          return std::nullopt;
        });
  }

  Operation& outer_;
  std::function<Outer(const Inner&)> convert_;
  std::deque<accessibility::Record<Outer>> converted_;  // stable addresses for the walk
};

}  // namespace rudivedava::gui::widgets
