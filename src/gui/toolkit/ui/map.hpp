#pragma once
// A view with its own message type inside a view of another: Map<A, B> wraps
// an Element<A> and turns every message it publishes into a B. It has no
// state or node of its own: its tag, state, layout, drawing, accessibility
// nodes, layers above the window and pointer shape are its content's, on the
// content's own tree node, so wrapping a view in a map changes nothing but
// the type of what it publishes. Widget operations pass through too; the
// accessibility records they meet are handed on converted, so a screen
// reader's click publishes the mapped message as the pointer's does.

#include <any>
#include <concepts>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "gui/toolkit/records/widget.hpp"

namespace rudivedava::gui::ui {

// Passes every callback of a walk over an A-typed view on to the operation
// over the B-typed view around it; accessibility records reach it converted.
template <class A, class B>
class MapOperation final : public Operation {
 public:
  using Convert = std::function<B(A)>;
  MapOperation(Operation& outer, std::shared_ptr<const Convert> convert)
      : outer_(outer), convert_(std::move(convert)) {}
  MapOperation(Operation& outer, Convert convert)
      : MapOperation(outer, std::make_shared<const Convert>(std::move(convert))) {}

  bool reads_only() const override { return outer_.reads_only(); }
  std::any set_aside() override { return outer_.set_aside(); }
  std::any found_since(std::any aside) override { return outer_.found_since(std::move(aside)); }
  bool join(const std::any& found) override { return outer_.join(found); }
  void container(std::optional<WidgetId> id, const Rect& r) override { outer_.container(id, r); }
  void focusable(std::optional<WidgetId> id, const Rect& r, Focusable& f) override { outer_.focusable(id, r, f); }
  void text_input(std::optional<WidgetId> id, const Rect& r) override { outer_.text_input(id, r); }
  void text(std::optional<WidgetId> id, const Rect& r, std::string_view t) override { outer_.text(id, r, t); }
  void scrollable(std::optional<WidgetId> id, const Rect& v, Size c, Point o,
                  const std::function<void(Point)>& to) override {
    outer_.scrollable(id, v, c, o, to);
  }
  void custom(std::optional<WidgetId> id, const Rect& r, std::any state) override {
    auto* inner = std::any_cast<accessibility::Record<A>*>(&state);
    if (!inner) {
      outer_.custom(id, r, std::move(state));
      return;
    }
    accessibility::Record<A>& from = **inner;
    auto& to = converted_.emplace_back();
    to.node_number = from.node_number;
    to.widget_id = from.widget_id;
    to.node = from.node;
    to.active = from.active;
    to.addressable = from.addressable;
    to.pending_action = from.pending_action;
    to.pending_selection = from.pending_selection;
    to.native = from.native;
    if (from.click) to.click = (*convert_)(*from.click);
    if (from.increment_message) to.increment_message = (*convert_)(*from.increment_message);
    if (from.decrement_message) to.decrement_message = (*convert_)(*from.decrement_message);
    to.set_value = converted(from.set_value);
    to.replace_selection = converted(from.replace_selection);
    outer_.custom(id, r, &to);
    // A request the bridge left on the converted record is the widget's to
    // carry out.
    from.pending_action = to.pending_action;
    from.pending_selection = to.pending_selection;
  }

 private:
  using Handler = std::function<std::optional<A>(const std::string&)>;
  std::shared_ptr<std::function<std::optional<B>(const std::string&)>> converted(
      const std::shared_ptr<Handler>& inner) const {
    if (!inner) return nullptr;
    return std::make_shared<std::function<std::optional<B>(const std::string&)>>(
        [inner, convert = convert_](const std::string& v) -> std::optional<B> {
          if (auto m = (*inner)(v)) return (*convert)(std::move(*m));
          return std::nullopt;
        });
  }

  Operation& outer_;
  std::shared_ptr<const Convert> convert_;
  std::deque<accessibility::Record<B>> converted_;  // stable addresses for the walk
};

template <class A, class B>
class Map final : public Widget<B> {
 public:
  using Convert = std::function<B(A)>;
  Map(Element<A> content, std::shared_ptr<const Convert> convert)
      : content_(std::move(content)), convert_(std::move(convert)) {}
  Map(Element<A> content, Convert convert)
      : Map(std::move(content), std::make_shared<const Convert>(std::move(convert))) {}

  std::type_index tag() const override { return content_->tag(); }
  WidgetId identity() const override { return content_->identity(); }
  KeyboardProbe keyboard_probe() const override { return content_->keyboard_probe(); }
  std::any make_state() const override { return content_->make_state(); }
  // The content's children are A elements: a map lists none and does every
  // step that would walk them itself.
  void diff(Tree& tree) const override { content_->diff(tree); }
  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    return content_->layout(tree, limits, context);
  }
  void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& r) const override {
    content_->draw(tree, node, context, r);
  }
  Outcome<B> update(Tree& tree, const platform::WindowEvent& event, const Node& node, Context& context,
                    bool captured) const override {
    Outcome<A> in = content_->update(tree, event, node, context, captured);
    Outcome<B> out;
    out.captured = in.captured;
    out.redraw = in.redraw;
    out.published.reserve(in.published.size());
    for (auto& m : in.published) out.published.push_back((*convert_)(std::move(m)));
    return out;
  }
  void operate(Tree& tree, const Node& node, Operation& op, Context& context) const override {
    MapOperation<A, B> mapped(op, convert_);
    content_->operate(tree, node, mapped, context);
  }
  void accessibility(const Tree& tree, const Node& node, std::vector<platform::Node>& out) const override {
    content_->accessibility(tree, node, out);
  }
  // Each layer of the content shows mapped the same way, on its own state.
  void overlay(Tree& tree, const Node& node, Context& context, std::vector<Overlay<B>>& out) const override {
    std::vector<Overlay<A>> layers;
    content_->overlay(tree, node, context, layers);
    for (auto& layer : layers) out.push_back({std::make_unique<Map>(std::move(layer.element), convert_), layer.tree});
  }
  std::optional<platform::CursorShape> mouse_interaction(const Tree& tree, const Node& node, Point pointer,
                                                         Context& context) const override {
    return content_->mouse_interaction(tree, node, pointer, context);
  }

 private:
  Element<A> content_;
  std::shared_ptr<const Convert> convert_;
};

// The element whose messages pass through `convert`: map(feature::view(s),
// [](feature::Msg m) { return Message(std::move(m)); }). Takes any widget
// pointer, so a view can map a button or column it just made; an empty
// pointer maps to an empty element.
template <class W, class F>
  requires std::derived_from<W, Widget<typename W::message_type>>
Element<std::decay_t<std::invoke_result_t<F&, typename W::message_type>>> map(std::unique_ptr<W> content, F convert) {
  using A = typename W::message_type;
  using B = std::decay_t<std::invoke_result_t<F&, A>>;
  if (!content) return nullptr;  // a view that shows nothing maps to nothing
  return std::make_unique<Map<A, B>>(Element<A>(std::move(content)), std::function<B(A)>(std::move(convert)));
}

}  // namespace rudivedava::gui::ui
