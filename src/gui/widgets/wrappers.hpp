/*
 * Forwards layout, events and accessibility walks to one wrapped widget, changing just what has to
 * differ on the way. Both wrappers keep the content's state in tree.children[0] and its layout in
 * node.children[0], so the node given to update must come from their own layout. PointerOnly stops
 * some events before the content sees them. Mapped passes events down unchanged and converts what
 * comes back: published messages, overlay layers and, through an AccessibleMap around the
 * operation, accessibility records.
 */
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
#include "gui/ui/ui.hpp"
#include "gui/widget/operation.hpp"

namespace rudivedava::gui::widgets {

// Whether the wrapped content sees the event: key presses and wheel turns
// stay unclaimed for the widgets around it.
inline bool pointer_only_passes(const platform::WindowEvent& event) {
  // Lists what is withheld, not what is let through: an event type added to the variant later
  // reaches the content unless it is named here too.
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
    // The pointer form of any_cast gives null on a mismatch instead of throwing, and matches the
    // exact type: a state that is not a pointer to a Record of Inner goes on untouched.
    auto* inner = std::any_cast<accessibility::Record<Inner>*>(&state);
    if (!inner) {
      outer_.custom(id, r, std::move(state));
      return;
    }
    accessibility::Record<Inner>& from = **inner;
    // A deque that grows at its end leaves earlier elements where they are, so pointers already
    // handed to the outer operation stay valid; a vector could move them. The records last as long
    // as this object, which is one operate call.
    auto& to = converted_.emplace_back();
    // Records of Inner and of Outer are unrelated types, so the fields are copied one by one. A
    // field added to the record has to be added here too, or the outer operation sees its default.
    to.node_number = from.node_number;
    to.widget_id = from.widget_id;
    to.node = from.node;
    to.active = from.active;
    to.addressable = from.addressable;
    to.pending_action = from.pending_action;
    to.pending_selection = from.pending_selection;
    to.native = from.native;
    // Ready-made messages are converted on each walk, whether or not an action follows, so the
    // conversion can run far more often than messages are published.
    if (from.click) to.click = convert_(*from.click);
    if (from.increment_message) to.increment_message = convert_(*from.increment_message);
    if (from.decrement_message) to.decrement_message = convert_(*from.decrement_message);
    to.set_value = converted(from.set_value);
    to.replace_selection = converted(from.replace_selection);
    // Passed by pointer so that the operation can write to the record during the call. Copying the
    // two pending fields back works both ways: an action it set reaches the sub-view's record, and
    // one it cleared is cleared there too.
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
    // A local copy, so that the lambda does not reach through this object: the handler is shared
    // and may be called after the walk, when the AccessibleMap is gone. The captured shared
    // pointer keeps the inner handler alive likewise.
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

// Lets its content be worked with the pointer only: key presses and wheel
// turns stay unclaimed for the widgets around it.
template <class Msg>
struct PointerOnly final : ui::Widget<Msg> {
  explicit PointerOnly(ui::Element<Msg> c) : content(std::move(c)) {}
  ui::Element<Msg> content;
  std::span<const ui::Element<Msg>> children() const override { return this->only_child(content); }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    ui::Node child = content->layout(tree.children[0], limits, context);
    // The wrapper takes the content's size and puts the content at its own origin: a child laid
    // out at 8, 4 with size 200 by 30 gives a wrapper of 0, 0, 200, 30 and a child at 0, 0.
    ui::Node node{{0, 0, child.bounds.width, child.bounds.height}, {}};
    child.bounds.x = child.bounds.y = 0;
    node.children.push_back(std::move(child));
    return node;
  }
  Outcome<Msg> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node, ui::Context& context,
                      bool captured) const override {
    if (!pointer_only_passes(event)) {
      // The content is not called at all, and the captured flag goes back as it came, so an event
      // nobody had claimed is still unclaimed afterwards.
      Outcome<Msg> out;
      out.captured = captured;
      return out;
    }
    return content->update(tree.children[0], event, node.children[0], context, captured);
  }
};

// A sub-view with its own message type inside a view: what it publishes is
// converted to the outer type, and so are the messages its accessibility
// records publish for actions. Its layers above the window too.
template <class Inner, class Outer>
class Mapped final : public ui::Widget<Outer> {
 public:
  using Convert = std::function<Outer(const Inner&)>;
  Mapped(ui::Element<Inner> content, Convert convert)
      : content_(std::shared_ptr<ui::Widget<Inner>>(content.release())), convert_(std::move(convert)) {}

  void diff(ui::Tree& tree) const override {
    // The child slot has to exist before the content is compared with it, and the other methods
    // index children[0] without a check, so diff comes before them.
    tree.children.resize(1);
    ui::diff(tree.children[0], *content_);
  }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    ui::Node child = content_->layout(tree.children[0], limits, context);
    ui::Node node{{0, 0, child.bounds.width, child.bounds.height}, {}};
    child.bounds.x = child.bounds.y = 0;
    node.children.push_back(std::move(child));
    return node;
  }
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    content_->draw(tree.children[0], node.children[0], context, r);
  }
  Outcome<Outer> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node, ui::Context& context,
                        bool captured) const override {
    return converted(content_->update(tree.children[0], event, node.children[0], context, captured));
  }
  void operate(ui::Tree& tree, const ui::Node& node, Operation& op, ui::Context& context) const override {
    AccessibleMap<Inner, Outer> adapted(op, convert_);
    content_->operate(tree.children[0], node.children[0], adapted, context);
  }
  void accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const override {
    content_->accessibility(tree.children[0], node.children[0], out);
  }
  void overlay(ui::Tree& tree, const ui::Node& node, ui::Context& context,
               std::vector<ui::Overlay<Outer>>& out) const override {
    // Layers are gathered in the inner type, then wrapped one by one in the same order: the Layer
    // takes over the element's widget, and the layer's tree goes on as it is.
    std::vector<ui::Overlay<Inner>> inner;
    content_->overlay(tree.children[0], node.children[0], context, inner);
    for (auto& layer : inner)
      out.push_back({std::make_unique<Layer>(std::shared_ptr<ui::Widget<Inner>>(layer.element.release()), convert_),
                     layer.tree});
  }
  std::optional<platform::CursorShape> mouse_interaction(const ui::Tree& tree, const ui::Node& node, Point p,
                                                         ui::Context& context) const override {
    return content_->mouse_interaction(tree.children[0], node.children[0], p, context);
  }

 private:
  Outcome<Outer> converted(Outcome<Inner> in) const {
    Outcome<Outer> out;
    out.captured = in.captured;
    out.redraw = in.redraw;
    for (auto& m : in.published) out.published.push_back(convert_(m));
    return out;
  }

  // A layer of the sub-view, on the layer's own state tree.
  class Layer final : public ui::Widget<Outer> {
   public:
    Layer(std::shared_ptr<ui::Widget<Inner>> inner, Convert convert) : inner_(std::move(inner)), convert_(std::move(convert)) {}
    // Tag and state are the inner widget's because the layer adds no tree level of its own: the
    // inner methods get this same tree and expect their own state in it.
    std::type_index tag() const override { return inner_->tag(); }
    std::any make_state() const override { return inner_->make_state(); }
    void diff(ui::Tree& tree) const override { ui::diff(tree, *inner_); }
    ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
      return inner_->layout(tree, limits, context);
    }
    void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
      inner_->draw(tree, node, context, r);
    }
    Outcome<Outer> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node,
                          ui::Context& context, bool captured) const override {
      // Layer has no Mapped to call converted() on, so it repeats that conversion; a field carried
      // over there has to be carried over here too.
      auto in = inner_->update(tree, event, node, context, captured);
      Outcome<Outer> out;
      out.captured = in.captured;
      out.redraw = in.redraw;
      for (auto& m : in.published) out.published.push_back(convert_(m));
      return out;
    }
    void operate(ui::Tree& tree, const ui::Node& node, Operation& op, ui::Context& context) const override {
      AccessibleMap<Inner, Outer> adapted(op, convert_);
      inner_->operate(tree, node, adapted, context);
    }
    void accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const override {
      inner_->accessibility(tree, node, out);
    }
    std::optional<platform::CursorShape> mouse_interaction(const ui::Tree& tree, const ui::Node& node, Point p,
                                                           ui::Context& context) const override {
      return inner_->mouse_interaction(tree, node, p, context);
    }

   private:
    std::shared_ptr<ui::Widget<Inner>> inner_;
    Convert convert_;
  };

  std::shared_ptr<ui::Widget<Inner>> content_;
  Convert convert_;
};

}  // namespace rudivedava::gui::widgets
