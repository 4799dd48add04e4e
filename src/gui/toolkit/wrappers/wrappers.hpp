#pragma once
// Transparent wrappers: PointerOnly keeps keys and the wheel from its
// content (a slider that follows drags but never the wheel); Mapped and
// AccessibleMap are the toolkit's map of a sub-view with its own message
// type.

#include <memory>

#include "gui/platform/shell.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/records/operation.hpp"

namespace rudivedava::gui::wrappers {

// Whether the wrapped content sees the event: key presses and wheel turns
// stay unclaimed for the widgets around it.
inline bool pointer_only_passes(const platform::WindowEvent& event) {
  return !std::holds_alternative<platform::KeyPress>(event) && !std::holds_alternative<platform::WheelScrolled>(event);
}

// A sub-view's walk with its records converted to the outer view's type.
template <class Inner, class Outer>
using AccessibleMap = ui::MapOperation<Inner, Outer>;

// Lets its content be worked with the pointer only: key presses and wheel
// turns stay unclaimed for the widgets around it.
template <class Msg>
struct PointerOnly final : ui::Widget<Msg> {
  explicit PointerOnly(ui::Element<Msg> c) : content(std::move(c)) {}
  ui::Element<Msg> content;
  std::span<const ui::Element<Msg>> children() const override { return this->only_child(content); }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    ui::Node child = content->layout(tree.children[0], limits, context);
    ui::Node node{{0, 0, child.bounds.width, child.bounds.height}, {}};
    child.bounds.x = child.bounds.y = 0;
    node.children.push_back(std::move(child));
    return node;
  }
  Outcome<Msg> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node, ui::Context& context,
                      bool captured) const override {
    if (!pointer_only_passes(event)) {
      Outcome<Msg> out;
      out.captured = captured;
      return out;
    }
    return content->update(tree.children[0], event, node.children[0], context, captured);
  }
};

// A sub-view with its own message type inside a view.
template <class Inner, class Outer>
using Mapped = ui::Map<Inner, Outer>;

}  // namespace rudivedava::gui::wrappers
