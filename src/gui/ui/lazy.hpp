#pragma once
// A long column that makes only the rows that can show: those in its scroll
// area's window and one window's height above and below it, the rows it is
// told to keep wherever they are, and the row that holds the keyboard focus.
// Every other row is room of its last measured height (the estimate until
// it was made once), so the scroll area's content size, thumb and offsets
// are those of the whole list. When rows above the window measure anew the
// area moves with them, so what shows stays put. Drawing past the rows made
// asks the runtime for a new view pass before the frame is shown. Meant as
// a scroll area's content; anywhere else every row is made.

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "gui/ui/ui.hpp"
#include "gui/ui/widgets.hpp"

namespace rudivedava::gui::ui {

template <class Msg>
class LazyColumn final : public Widget<Msg> {
 public:
  struct Row {
    std::uint64_t key = 0;  // the row's identity across passes: its state and height follow it
    float gap = 0;          // room above it (none above the first)
    bool keep = false;      // made wherever it is
  };
  using MakeFn = std::function<Element<Msg>(std::size_t)>;

  LazyColumn(std::vector<Row> rows, MakeFn make) : rows_(std::move(rows)), make_(std::move(make)) {}
  float padding = 0;
  float estimate = 40;  // the height of a row never made

  std::type_index tag() const override { return typeid(LazyState); }
  std::any make_state() const override { return LazyState{}; }
  std::span<const Element<Msg>> children() const override { return made_; }
  // The rows are made at layout, once the window is known.
  void diff(Tree&) const override {}

  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    auto& s = std::any_cast<LazyState&>(tree.state);
    const std::size_t n = rows_.size();
    const std::optional<Rect> window = context.scroll_window;
    const float shift_before = context.scroll_shift;
    context.scroll_window.reset();  // the rows' own scroll areas say their own

    const bool bounded = std::isfinite(limits.max.width);
    const Limits row_limits{{0, 0}, {bounded ? std::max(0.0f, limits.max.width - 2 * padding) : unbounded, unbounded}};

    // Where every row sits with the heights known so far.
    std::vector<float> height(n), top(n);
    // A row at the place it had at the last layout has the height it had
    // then; only rows that moved are looked up by key.
    const bool same_estimate = s.last_estimate == estimate;
    for (std::size_t i = 0; i < n; ++i) {
      if (same_estimate && i < s.last_keys.size() && s.last_keys[i] == rows_[i].key) {
        height[i] = s.last_heights[i];
        continue;
      }
      const auto it = s.heights.find(rows_[i].key);
      height[i] = it == s.heights.end() ? estimate : it->second;
    }
    float total = 0;
    auto place_rows = [&] {
      float at = padding;
      for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) at += rows_[i].gap;
        top[i] = at;
        at += height[i];
      }
      total = at + padding;
    };
    place_rows();

    const bool every = !window || !std::isfinite(window->height) || !std::isfinite(window->y);
    // The first row reaching into the window, and where it was.
    std::size_t anchor = n;
    float anchor_top = 0;
    if (!every)
      for (std::size_t i = 0; i < n; ++i)
        if (top[i] + height[i] > window->y) {
          anchor = i;
          anchor_top = top[i];
          break;
        }
    float shift = 0;
    auto in_range = [&](std::size_t i) {
      if (every) return true;
      const float margin = window->height;
      return top[i] + height[i] >= window->y + shift - margin && top[i] <= window->bottom() + shift + margin;
    };

    // The rows made before (a second layout in one pass keeps them), and
    // the states of the rows of the last pass by key.
    std::unordered_map<std::size_t, Element<Msg>> before;
    for (std::size_t k = 0; k < made_.size() && k < made_index_.size(); ++k)
      before.emplace(made_index_[k], std::move(made_[k]));
    std::unordered_map<std::uint64_t, Tree> states;
    for (std::size_t k = 0; k < s.made.size() && k < tree.children.size(); ++k)
      states.emplace(s.made[k], std::move(tree.children[k]));

    std::vector<Element<Msg>> element(n);
    std::vector<Tree> state(n);
    std::vector<std::optional<Node>> laid(n);
    auto wanted = [&](std::size_t i) {
      return rows_[i].keep || (s.focused && *s.focused == rows_[i].key) || in_range(i);
    };
    // Rows measured anew move those below them, so the window may reach
    // rows not made yet: a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
      bool more = false;
      for (std::size_t i = 0; i < n; ++i) {
        if (laid[i] || !wanted(i)) continue;
        more = true;
        if (auto b = before.find(i); b != before.end() && b->second) element[i] = std::move(b->second);
        else element[i] = make_(i);
        if (!element[i]) element[i] = std::make_unique<Space<Msg>>(Length::fixed(0), Length::fixed(0));
        if (auto st = states.find(rows_[i].key); st != states.end()) state[i] = std::move(st->second);
        if (state[i].tag != element[i]->tag()) state[i] = Widget<Msg>::fresh(*element[i]);
        element[i]->diff(state[i]);
        laid[i] = element[i]->layout(state[i], row_limits, context);
        height[i] = laid[i]->bounds.height;
        s.heights[rows_[i].key] = height[i];
      }
      if (!more) break;
      place_rows();
      if (anchor < n) shift = top[anchor] - anchor_top;
    }

    // What the rows made cover without a gap around the window.
    s.covered_top = -unbounded;
    s.covered_bottom = unbounded;
    if (!every) {
      std::size_t first = n, last = 0;
      for (std::size_t i = 0; i < n; ++i)
        if (in_range(i) && laid[i]) {
          first = std::min(first, i);
          last = i;
        }
      if (first < n) {
        if (first > 0) s.covered_top = top[first];
        if (last + 1 < n) s.covered_bottom = top[last] + height[last];
      } else if (n > 0) {
        s.covered_top = s.covered_bottom = 0;  // nothing made: any drawing asks again
      }
    }

    made_.clear();
    made_index_.clear();
    s.made.clear();
    tree.children.clear();
    Node node;
    float widest = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!laid[i]) continue;
      Node child = std::move(*laid[i]);
      child.move_by({padding, top[i]});
      widest = std::max(widest, child.bounds.width);
      node.children.push_back(std::move(child));
      made_.push_back(std::move(element[i]));
      made_index_.push_back(i);
      s.made.push_back(rows_[i].key);
      tree.children.push_back(std::move(state[i]));
    }
    // Heights of rows gone from the list are forgotten once they outnumber it.
    if (s.heights.size() > 2 * n + 64) {
      std::unordered_map<std::uint64_t, float> kept;
      for (std::size_t i = 0; i < n; ++i)
        if (auto it = s.heights.find(rows_[i].key); it != s.heights.end()) kept.emplace(*it);
      s.heights = std::move(kept);
    }
    if (s.focused && std::find(s.made.begin(), s.made.end(), *s.focused) == s.made.end()) s.focused.reset();
    s.last_keys.resize(n);
    for (std::size_t i = 0; i < n; ++i) s.last_keys[i] = rows_[i].key;
    s.last_heights = height;
    s.last_estimate = estimate;

    context.scroll_window = window;
    context.scroll_shift = shift_before + (every ? 0 : shift);
    const Size outer = limits.resolve(bounded ? Length::fill() : Length::shrink(), Length::shrink(),
                                      {widest + 2 * padding, total});
    node.bounds = {0, 0, outer.width, outer.height};
    return node;
  }

  void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& r) const override {
    const auto& s = std::any_cast<const LazyState&>(tree.state);
    const Rect shown = context.viewport.intersected(node.bounds);
    if (!shown.empty() && (shown.y - node.bounds.y < s.covered_top || shown.bottom() - node.bounds.y > s.covered_bottom))
      context.rebuild_wanted = true;
    Widget<Msg>::draw(tree, node, context, r);
  }

  Outcome<Msg> update(Tree& tree, const platform::WindowEvent& event, const Node& node, Context& context,
                      bool captured) const override {
    auto out = Widget<Msg>::update(tree, event, node, context, captured);
    if (std::holds_alternative<platform::ButtonPressed>(event) || std::holds_alternative<platform::KeyPress>(event))
      note_focus(tree, node, context);
    return out;
  }

  void operate(Tree& tree, const Node& node, Operation& op, Context& context) const override {
    Widget<Msg>::operate(tree, node, op, context);
    note_focus(tree, node, context);
  }

  // The keys of the rows made at the last layout, in order.
  static const std::vector<std::uint64_t>& made_keys(const Tree& tree) {
    return std::any_cast<const LazyState&>(tree.state).made;
  }

 private:
  struct LazyState {
    std::unordered_map<std::uint64_t, float> heights;  // measured, by key
    std::vector<std::uint64_t> made;                   // the keys of tree.children, in order
    std::optional<std::uint64_t> focused;              // the row holding the keyboard focus
    float covered_top = 0, covered_bottom = 0;         // own coordinates; open at the list's ends
    // The rows of the last layout in order, with the heights they had.
    std::vector<std::uint64_t> last_keys;
    std::vector<float> last_heights;
    float last_estimate = -1;
  };

  // Which made row holds the focus: kept made while it does, wherever it is.
  void note_focus(Tree& tree, const Node& node, Context& context) const {
    struct Probe final : Operation {
      bool focused = false;
      void focusable(std::optional<WidgetId>, const Rect&, Focusable& f) override { focused = focused || f.is_focused(); }
    };
    auto& s = std::any_cast<LazyState&>(tree.state);
    s.focused.reset();
    for (std::size_t k = 0; k < made_.size() && k < tree.children.size() && k < node.children.size(); ++k) {
      Probe probe;
      made_[k]->operate(tree.children[k], node.children[k], probe, context);
      if (probe.focused) {
        s.focused = s.made[k];
        return;
      }
    }
  }

  std::vector<Row> rows_;
  MakeFn make_;
  mutable std::vector<Element<Msg>> made_;
  mutable std::vector<std::size_t> made_index_;
};

}  // namespace rudivedava::gui::ui
