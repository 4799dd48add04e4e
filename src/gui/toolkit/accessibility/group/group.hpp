#pragma once
// An accessible group around any element: a node of its own (a dialog, a
// confirmation, a panel) that holds the nodes of its content. Invisible:
// layout, drawing and events are the content's.

#include <cstdint>
#include <optional>
#include <string>

#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::accessibility::group {

// The group's node around its content's nodes. Never focusable: the
// controls inside it are.
platform::Node node(std::uint64_t id, platform::Role role, std::string label, bool modal, const Rect& bounds,
                    std::vector<platform::Node> content);

// What the group and the label share: the content's layout, drawing and
// events as they are, and a node number of the wrapper's own that stays
// while it stays in its place.
template <class Msg>
class Invisible : public ui::Widget<Msg> {
 public:
  // A node id kept by the view for content that comes and goes; without
  // one the wrapper's own.
  std::optional<std::uint64_t> id;

  std::type_index tag() const override { return typeid(State); }
  std::any make_state() const override { return State{}; }
  std::span<const ui::Element<Msg>> children() const override { return ui::Widget<Msg>::only_child(content_); }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    ui::Node child = content_->layout(tree.children[0], limits, context);
    ui::Node out{{0, 0, child.bounds.width, child.bounds.height}, {}};
    child.bounds.x = child.bounds.y = 0;
    out.children.push_back(std::move(child));
    return out;
  }

 protected:
  explicit Invisible(ui::Element<Msg> content) : content_(std::move(content)) {}
  std::uint64_t node_id(const ui::Tree& tree) const {
    return id.value_or(std::any_cast<const State&>(tree.state).node_number);
  }
  std::vector<platform::Node> content_nodes(const ui::Tree& tree, const ui::Node& n) const {
    std::vector<platform::Node> inside;
    content_->accessibility(tree.children[0], n.children[0], inside);
    return inside;
  }

 private:
  struct State {
    std::uint64_t node_number = next_node_number();
  };
  ui::Element<Msg> content_;
};

template <class Msg>
class Group final : public Invisible<Msg> {
 public:
  Group(ui::Element<Msg> content, platform::Role role, std::string label)
      : Invisible<Msg>(std::move(content)), role_(role), label_(std::move(label)) {}
  bool modal = false;
  std::string description;  // read after the label (what a picture shows)

  void accessibility(const ui::Tree& tree, const ui::Node& n, std::vector<platform::Node>& out) const override {
    out.push_back(group::node(this->node_id(tree), role_, label_, modal, n.bounds, this->content_nodes(tree, n)));
    out.back().description = description;
  }

 private:
  platform::Role role_;
  std::string label_;
};

template <class Msg>
ui::Element<Msg> group(ui::Element<Msg> content, platform::Role role, std::string label, bool modal = false) {
  auto g = std::make_unique<Group<Msg>>(std::move(content), role, std::move(label));
  g->modal = modal;
  return g;
}

}  // namespace rudivedava::gui::accessibility::group
