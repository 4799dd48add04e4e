#pragma once
// Content that shows now and then, made from a few values (a menu opened,
// closed and opened again), remembered while it is away: when what it was
// made from comes back, its elements and their states come back with it,
// so the pass neither makes nor matches them again (and a kept layout
// inside takes its layout and drawing again). Equal values promise equal
// content.
//
// Only content that nothing changed while it showed is remembered: nothing
// but frames that asked for nothing and walks that only read reached it,
// and it showed no layer. States a pointer, a key or an action moved (a
// hovered row) never come back.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "gui/toolkit/ui/kept.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::ui {

template <class Msg, class From>
class Remembered final : public Widget<Msg> {
 public:
  using MakeFn = std::function<Element<Msg>()>;
  // `make` is called at the diff when neither the content showing nor one
  // remembered was made from `from`.
  Remembered(From from, MakeFn make) : from_(std::move(from)), make_(std::move(make)) {}

  // Contents remembered besides the one showing.
  static constexpr std::size_t kRemembered = 4;

  std::type_index tag() const override { return typeid(RememberedState); }
  std::any make_state() const override { return RememberedState{}; }
  std::span<const Element<Msg>> children() const override {
    if (!content_ || !*content_) return {};
    return {content_, 1};
  }
  void diff(Tree& tree) const override {
    auto& s = std::any_cast<RememberedState&>(tree.state);
    if (s.now && s.now->from == from_) {
      content_ = s.now->content.get();
      return;
    }
    if (s.now && s.now->unchanged && tree.children.size() == 1) {
      s.now->tree = std::move(tree.children[0]);
      s.away.insert(s.away.begin(), std::move(*s.now));
      if (s.away.size() > kRemembered) s.away.pop_back();
    }
    s.now.reset();
    tree.children.clear();
    const auto back = std::find_if(s.away.begin(), s.away.end(), [&](const Shown& a) { return a.from == from_; });
    if (back != s.away.end()) {
      // The states already follow these very elements.
      s.now = std::move(*back);
      s.away.erase(back);
      tree.children.push_back(std::move(s.now->tree));
      s.now->tree = {};
      content_ = s.now->content.get();
      return;
    }
    s.now = Shown{from_, std::make_shared<Element<Msg>>(make_()), {}, true};
    content_ = s.now->content.get();
    Widget<Msg>::diff_children(tree, children());
  }
  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    return layout_held(children(), tree, limits, context);
  }
  Outcome<Msg> update(Tree& tree, const platform::WindowEvent& event, const Node& node, Context& context,
                      bool captured) const override {
    auto out = Widget<Msg>::update(tree, event, node, context, captured);
    const bool quiet = std::holds_alternative<platform::RedrawRequested>(event) && !out.redraw &&
                       out.captured == captured && out.published.empty();
    if (!quiet) changed(tree);
    return out;
  }
  void operate(Tree& tree, const Node& node, Operation& op, Context& context) const override {
    if (!op.reads_only()) changed(tree);
    Widget<Msg>::operate(tree, node, op, context);
  }
  // A layer holds states of the content and takes events past it.
  void overlay(Tree& tree, const Node& node, Context& context, std::vector<Overlay<Msg>>& out) const override {
    const std::size_t before = out.size();
    Widget<Msg>::overlay(tree, node, context, out);
    if (out.size() != before) changed(tree);
  }

 private:
  struct Shown {
    From from;
    // Shared only so the state stays copyable; one tree owns it.
    std::shared_ptr<Element<Msg>> content;
    Tree tree;  // its states while away
    bool unchanged = true;
  };
  struct RememberedState {
    std::optional<Shown> now;
    std::vector<Shown> away;  // most recently shown first
  };
  static void changed(Tree& tree) {
    auto& s = std::any_cast<RememberedState&>(tree.state);
    if (s.now) s.now->unchanged = false;
  }
  From from_;
  MakeFn make_;
  // The content this pass walks: the state's, set at the diff.
  mutable const Element<Msg>* content_ = nullptr;
};

}  // namespace rudivedava::gui::ui
