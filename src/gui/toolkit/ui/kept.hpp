#pragma once
// Content made once and kept across view passes while its maker says it is
// the same: a pass that changes only what lies beside it (a menu over the
// window) then makes neither the content's elements again nor matches its
// states to new ones. The content is laid out on every pass as any other,
// so what its widget states or the room say is always followed; only the
// making and the matching are saved.
//
// The key says what the content was made from: equal keys promise equal
// content, so the owner takes a fresh key (`fresh_key`) whenever anything
// the content reads may have changed. Whether it may have is for the owner
// to decide; `program_changes` counts the calls on this thread that may
// change a program (each message it is handed, each failure reported to
// it), so an owner can tell that nothing but what it vouches for happened
// since it made the content.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::ui {

// A key never handed out before in this process.
std::uint64_t fresh_key();

// The program calls on this thread that may have changed the program's
// state, counted by the loop before each one.
std::uint64_t program_changes();
void note_program_change();

// The node of an element whose one child its state holds: the child's own,
// the element as large as it.
template <class Msg>
Node layout_held(std::span<const Element<Msg>> held, Tree& tree, const Limits& limits, Context& context) {
  Node node;
  if (held.empty() || tree.children.empty()) return node;
  Node child = held[0]->layout(tree.children[0], limits, context);
  node.bounds = {0, 0, child.bounds.width, child.bounds.height};
  node.children.push_back(std::move(child));
  return node;
}

template <class Msg>
class Kept final : public Widget<Msg> {
 public:
  using MakeFn = std::function<Element<Msg>()>;
  // `make` is called at the diff when the state holds no content of `key`.
  Kept(std::uint64_t key, MakeFn make) : key_(key), make_(std::move(make)) {}

  std::type_index tag() const override { return typeid(KeptState); }
  std::any make_state() const override { return KeptState{}; }
  std::span<const Element<Msg>> children() const override {
    if (!content_ || !*content_) return {};
    return {content_, 1};
  }
  void diff(Tree& tree) const override {
    auto& s = std::any_cast<KeptState&>(tree.state);
    if (s.content && s.key == key_) {
      // The states already follow these very elements.
      content_ = s.content.get();
      return;
    }
    // Made anew: the old content goes, its states are matched to the new
    // elements as any others (focus and scroll positions stay).
    s.content = std::make_shared<Element<Msg>>(make_());
    s.key = key_;
    content_ = s.content.get();
    Widget<Msg>::diff_children(tree, children());
  }
  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    return layout_held(children(), tree, limits, context);
  }

 private:
  struct KeptState {
    std::uint64_t key = 0;
    // Shared only so the state stays copyable; one tree owns it.
    std::shared_ptr<Element<Msg>> content;
  };
  std::uint64_t key_;
  MakeFn make_;
  // The content this pass walks: the state's, set at the diff.
  mutable const Element<Msg>* content_ = nullptr;
};

template <class Msg>
Element<Msg> kept(std::uint64_t key, typename Kept<Msg>::MakeFn make) {
  return std::make_unique<Kept<Msg>>(key, std::move(make));
}

}  // namespace rudivedava::gui::ui
