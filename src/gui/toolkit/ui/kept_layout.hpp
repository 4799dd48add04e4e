#pragma once
// The layout of kept content (ui::Kept), from its second layout on, taken
// again while nothing it was laid out from changed: the same elements (the
// key they were made by), the same room, shaper, theme and scroll window,
// and no event, widget operation or layer above the window that reached
// the content's states since (a frame's redraw event and a walk that only
// reads reach them only as said below). A layout that asked for a redraw
// or moved its scroll area is never taken again: it follows the clock or
// converges over passes.
//
// Its drawing is kept too, by a renderer that records (the window's
// frame): a pass that took the layout again, where nothing reached the
// states since the last drawing, draws the content at the same place
// under the same viewport, text colour, theme, shaper, translation, clip,
// scale and layer holding the keyboard (or none), appends the commands that drawing recorded instead of walking
// the content. A drawing that asked for a redraw, a new view pass or the
// input method's area (a caret, an animation) is never kept.
//
// Once kept, the element's own node holds no children: the content's node
// stays in the state, placed where the element stands when a walk first
// reaches it there, so a pass that takes the layout again copies no node
// tree. Before that (the first layout of new elements, or one not settled)
// the node holds the content's as any other.

#include <any>
#include <string_view>
#include <type_traits>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "gui/toolkit/ui/kept.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::ui {

template <class Msg>
class KeptLayout final : public Widget<Msg> {
 public:
  // `key` is the key `content` was made by.
  KeptLayout(std::uint64_t key, Element<Msg> content) : key_(key), content_(std::move(content)) {}
  // The owner keeps `key` over many passes (content made again only when
  // what it shows changes): the first layout of new elements is kept, and
  // the drawing of that pass too, instead of laying out and drawing them
  // all again on the next.
  bool lasting = false;
  // The content is laid out as though no scroll area were around it: a
  // list's row, whose inputs do not include which part of the list shows,
  // is then not laid out again when the list scrolls.
  bool unscrolled = false;

  std::type_index tag() const override { return typeid(KeptLayoutState); }
  std::any make_state() const override { return KeptLayoutState{}; }
  std::span<const Element<Msg>> children() const override { return Widget<Msg>::only_child(content_); }

  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    auto& s = std::any_cast<KeptLayoutState&>(tree.state);
    if (tree.children.empty()) return {};
    const std::optional<Rect> window = unscrolled ? std::nullopt : context.scroll_window;
    if (s.laid && !s.touched && s.key == key_ && s.content == content_.get() && same(s.limits, limits) &&
        s.shaper == &context.shaper && s.theme == &context.theme && s.scroll_window == window) {
      s.taken = true;
      return own_node(*s.laid);
    }
    // Laying out may move the states the drawing followed.
    s.taken = false;
    s.drawn.reset();
    s.found.clear();
    s.quiet_frame = s.layerless = false;
    // What the content asks of the pass, seen apart from what came before.
    const auto redraw = std::exchange(context.next_redraw, std::nullopt);
    const float shift = std::exchange(context.scroll_shift, 0.0f);
    const bool rebuild = std::exchange(context.rebuild_wanted, false);
    const std::optional<Rect> around = std::exchange(context.scroll_window, window);
    Node child = content_->layout(tree.children[0], limits, context);
    context.scroll_window = around;
    const bool settled = !context.next_redraw && context.scroll_shift == 0 && !context.rebuild_wanted;
    if (redraw) context.redraw_at(*redraw);
    context.scroll_shift += shift;
    context.rebuild_wanted = context.rebuild_wanted || rebuild;
    // Kept from the second layout of the same elements on: content made
    // anew on every pass (a window whose every change makes it again) would
    // pay for placing a copy of its node that is never taken.
    const bool again = s.key == key_ && s.content == content_.get();
    s.laid.reset();
    s.placed.reset();
    Node node = own_node(child);
    if (settled && (again || lasting)) s.laid = std::move(child);
    else node.children.push_back(std::move(child));
    // The node drawn is then the kept one, as on a pass that takes it.
    s.taken = lasting && s.laid.has_value();
    s.touched = false;
    s.key = key_;
    s.content = content_.get();
    s.limits = limits;
    s.shaper = &context.shaper;
    s.theme = &context.theme;
    s.scroll_window = window;
    return node;
  }

  void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& renderer) const override {
    const auto& s = std::any_cast<const KeptLayoutState&>(tree.state);
    // A layer holds states of the content and may change them past this
    // element; nothing is kept from the time one showed to the next layout.
    const bool settled_states = s.taken && !s.touched;
    if (settled_states && s.drawn && s.drawn->key == key_ && s.drawn->content == content_.get() &&
        s.drawn->at == node.bounds && s.drawn->viewport == context.viewport &&
        s.drawn->text_color == context.text_color && s.drawn->theme == &context.theme &&
        s.drawn->shaper == &context.shaper && s.drawn->keyboard_elsewhere == context.keyboard_elsewhere &&
        renderer.append_recording(s.drawn->run))
      return;
    s.drawn.reset();
    const auto start = settled_states ? renderer.start_recording() : std::nullopt;
    Drawn drawn{nullptr,        key_,           content_.get(), node.bounds, context.viewport, context.text_color,
                &context.theme, &context.shaper, context.keyboard_elsewhere};
    // What the content asks of the pass, seen apart from what came before.
    const auto redraw = std::exchange(context.next_redraw, std::nullopt);
    const bool rebuild = std::exchange(context.rebuild_wanted, false);
    const auto ime = context.input_method_area;
    if (const Node* c = content_node(tree, node); c && context.visible(c->bounds))
      content_->draw(tree.children[0], *c, context, renderer);
    const bool settled = !context.next_redraw && !context.rebuild_wanted && context.input_method_area == ime;
    if (redraw) context.redraw_at(*redraw);
    context.rebuild_wanted = context.rebuild_wanted || rebuild;
    if (!start || !settled) return;
    drawn.run = renderer.recording_since(*start);
    if (drawn.run) s.drawn = std::move(drawn);
  }

  // Whatever reaches the states may change them: the next layout and
  // drawing are made. A frame's redraw event changes states only where a
  // widget steps an animation (it asked for the redraw, so nothing of it
  // was kept), gives a message back or takes the focus back (which asks
  // for a redraw): a frame that did neither leaves them as they were.
  // A frame over states that nothing reached since a frame that changed
  // nothing, at the same node and with nothing asking for the clock, would
  // change nothing either: the content is not walked for it.
  Outcome<Msg> update(Tree& tree, const platform::WindowEvent& event, const Node& node, Context& context,
                      bool captured) const override {
    auto& s = std::any_cast<KeptLayoutState&>(tree.state);
    const bool frame = std::holds_alternative<platform::RedrawRequested>(event);
    if (frame && s.quiet_frame && settled(s)) {
      Outcome<Msg> none;
      none.captured = captured;
      return none;
    }
    if (!frame) reached(tree);
    Outcome<Msg> out;
    out.captured = captured;
    if (const Node* c = content_node(tree, node))
      merge(out, content_->update(tree.children[0], event, *c, context, captured));
    if (frame && (out.redraw || out.captured || !out.published.empty())) reached(tree);
    else if (frame) s.quiet_frame = true;
    return out;
  }
  // A walk that only reads leaves the states as they were, unless the walk
  // before it may have left accessibility actions, which widgets carry out
  // on the next walk of any kind.
  // Such a walk over states that nothing reached since this pass took the
  // layout finds what it found there the last time: a walk that can take
  // its findings so is handed them instead of walking the content.
  void operate(Tree& tree, const Node& node, Operation& op, Context& context) const override {
    auto& s = std::any_cast<KeptLayoutState&>(tree.state);
    const bool reads = op.reads_only() && !s.actions_may_wait;
    if (!reads) reached(tree);
    s.actions_may_wait = !op.reads_only();
    const Node* c = content_node(tree, node);
    if (!c) return;
    if (!reads || !s.taken || s.touched) {
      content_->operate(tree.children[0], *c, op, context);
      return;
    }
    for (const auto& f : s.found)
      if (op.join(f)) return;
    std::any aside = op.set_aside();
    content_->operate(tree.children[0], *c, op, context);
    if (!aside.has_value()) return;
    if (s.found.size() == kFindingsKept) s.found.erase(s.found.begin());
    s.found.push_back(op.found_since(std::move(aside)));
  }
  // A layer holds the states it shows and takes events past this element.
  // Settled content that showed none shows none while nothing reaches it.
  void overlay(Tree& tree, const Node& node, Context& context, std::vector<Overlay<Msg>>& out) const override {
    auto& s = std::any_cast<KeptLayoutState&>(tree.state);
    if (s.layerless && settled(s)) return;
    const std::size_t before = out.size();
    if (const Node* c = content_node(tree, node)) content_->overlay(tree.children[0], *c, context, out);
    if (out.size() != before) reached(tree);
    else s.layerless = true;
  }
  void accessibility(const Tree& tree, const Node& node, std::vector<platform::Node>& out) const override {
    if (const Node* c = content_node(tree, node)) content_->accessibility(tree.children[0], *c, out);
  }
  std::optional<platform::CursorShape> mouse_interaction(const Tree& tree, const Node& node, Point pointer,
                                                         Context& context) const override {
    if (const Node* c = content_node(tree, node)) return content_->mouse_interaction(tree.children[0], *c, pointer, context);
    return std::nullopt;
  }

 private:
  static bool same(const Limits& a, const Limits& b) { return a.min == b.min && a.max == b.max; }
  // The last drawing kept, and what it was drawn from beside the states.
  struct Drawn {
    std::shared_ptr<const platform::Recording> run;
    std::uint64_t key = 0;
    const void* content = nullptr;
    Rect at;
    Rect viewport;
    std::optional<Color> text_color;
    const Theme* theme = nullptr;
    const platform::TextShaper* shaper = nullptr;
    bool keyboard_elsewhere = false;  // drawn under a layer that holds the keyboard
  };
  static Node own_node(const Node& content) { return {{0, 0, content.bounds.width, content.bounds.height}, {}}; }
  // The content's node where this element's `node` stands: the node's own
  // child, or the kept layout's placed there; none before a layout.
  const Node* content_node(const Tree& tree, const Node& node) const {
    if (!content_ || tree.children.empty()) return nullptr;
    if (!node.children.empty()) return &node.children[0];
    const auto& s = std::any_cast<const KeptLayoutState&>(tree.state);
    if (!s.laid) return nullptr;
    const Point at = node.bounds.position();
    if (!s.placed || !(s.placed_at == at)) {
      s.placed = *s.laid;
      place(*s.placed, at);
      s.placed_at = at;
    }
    return &*s.placed;
  }
  static void reached(Tree& tree) {
    auto& s = std::any_cast<KeptLayoutState&>(tree.state);
    s.touched = true;
    s.drawn.reset();
    s.found.clear();
    s.quiet_frame = s.layerless = false;
  }

  struct KeptLayoutState {
    // The content's node as its last layout gave it (relative positions),
    // when that layout may be taken again.
    std::optional<Node> laid;
    // The same placed where a walk last found this element: window
    // positions, made again only when the element stands elsewhere.
    mutable std::optional<Node> placed;
    mutable Point placed_at;
    bool touched = false;
    bool actions_may_wait = false;  // the last walk could leave actions behind
    // Since the last layout made and anything reached the states: a frame
    // changed nothing; a walk for layers found none.
    bool quiet_frame = false;
    bool layerless = false;
    std::uint64_t key = 0;
    // Elements that make rows as they lay out (a lazy column) hold what the
    // node shows: the very elements, not only equal ones.
    const void* content = nullptr;
    Limits limits;
    const platform::TextShaper* shaper = nullptr;
    const Theme* theme = nullptr;
    std::optional<Rect> scroll_window;
    // This pass's layout was the kept one: the node drawn is the one the
    // kept drawing was drawn at, once placed at the same place.
    bool taken = false;
    // Drawing reads the states without changing them; the drawing it
    // records is kept beside them.
    mutable std::optional<Drawn> drawn;
    // What walks that only read found in the content since the layout was
    // taken, a kind of walk each.
    std::vector<std::any> found;
  };
  static constexpr std::size_t kFindingsKept = 4;
  // This pass took the kept layout, nothing reached the states since, and
  // the last drawing was kept (it asked for no redraw: nothing follows the
  // clock).
  static bool settled(const KeptLayoutState& s) { return s.taken && !s.touched && s.drawn.has_value(); }
  std::uint64_t key_;
  Element<Msg> content_;
};

namespace kept_detail {

inline void add_bytes(std::uint64_t& h, const void* bytes, std::size_t size) {
  h = sys::fnv1a_64(std::string_view(static_cast<const char*>(bytes), size), h);
}

template <class T>
void add(std::uint64_t& h, const T& input) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    const std::string_view text = input;
    h = sys::fnv1a_64(text, h);
    h = sys::fnv1a_64(std::string_view("\0", 1), h);  // "ab","c" apart from "a","bc"
  } else if constexpr (std::is_floating_point_v<T>) {
    // By its bits: values that print alike but differ (0 and -0) only
    // cost a row made again.
    add_bytes(h, &input, sizeof input);
  } else if constexpr (std::is_same_v<T, Color>) {
    add(h, input.r), add(h, input.g), add(h, input.b), add(h, input.a);
  } else if constexpr (requires { input.has_value(); *input; }) {  // an optional
    add(h, input.has_value());
    if (input) add(h, *input);
  } else if constexpr (requires { input.size(); input.begin(); input.end(); }) {  // a list
    add(h, input.size());  // {"a"},{} apart from {},{"a"}
    for (const auto& item : input) add(h, item);
  } else {
    static_assert(std::is_trivially_copyable_v<T> && std::has_unique_object_representations_v<T>,
                  "inputs are texts, numbers, colours, optionals or vectors of them, or plain values whose bytes "
                  "are their value");
    add_bytes(h, &input, sizeof input);
  }
}

}  // namespace kept_detail

// The key of a part of a view made from `inputs` alone (a list row from its
// record): equal inputs give equal keys. Apart from fresh_key's small
// numbers, as a named widget's identifier is.
template <class... Inputs>
std::uint64_t key_of(const Inputs&... inputs) {
  std::uint64_t h = sys::kFnv1aOffset;
  (kept_detail::add(h, inputs), ...);
  return h | (1ull << 63);
}

// Content made, laid out and drawn again only when its key changes, as
// iced's `lazy` keeps a subtree: a list's row that showed the same record
// keeps its elements, its node and its drawing, and a pass lays out only
// the rows whose records changed. `key` stands for everything `make` reads
// (key_of its inputs), which part of a list shows being none of them;
// states reached by an event or an operation are laid out again as any kept
// layout's.
template <class Msg, class Make>
Element<Msg> lazy(std::uint64_t key, Make make) {
  return kept<Msg>(key, [key, make = std::move(make)] {
    auto content = std::make_unique<KeptLayout<Msg>>(key, make());
    content->lasting = true;
    content->unscrolled = true;
    return content;
  });
}

}  // namespace rudivedava::gui::ui
