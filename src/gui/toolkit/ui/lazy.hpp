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
#include <map>
#include <unordered_map>

#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/ui/widgets.hpp"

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

    // Where every row sits with the heights known so far. A row at the
    // place it had at the last layout has the height it had then; only rows
    // that moved are looked up by key. The rows kept wherever they are and
    // the focused one are noted on the way: every other row is made only
    // when it lies around the window.
    std::vector<float>& height = s.last_heights;
    std::vector<float>& top = s.top;
    const bool same_estimate = s.last_estimate == estimate;
    const std::size_t known = same_estimate ? std::min(s.last_keys.size(), n) : 0;
    // Rows from `dirty` on start elsewhere than at the last layout.
    std::size_t dirty = s.last_padding == padding ? n : 0;
    s.last_keys.resize(n);
    s.last_gaps.resize(n);
    height.resize(n);
    top.resize(n);
    std::vector<std::size_t> pinned;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t key = rows_[i].key;
      if (rows_[i].keep || (s.focused && *s.focused == key)) pinned.push_back(i);
      if (i >= known || s.last_gaps[i] != rows_[i].gap) {
        s.last_gaps[i] = rows_[i].gap;
        dirty = std::min(dirty, i);
      }
      if (i < known && s.last_keys[i] == key) continue;
      s.last_keys[i] = key;
      const auto it = s.heights.find(key);
      height[i] = it == s.heights.end() ? estimate : it->second;
      dirty = std::min(dirty, i);
    }
    float total = 0;
    // Places the rows from `dirty` on after those before it.
    auto place_rows = [&] {
      float at = dirty == 0 ? padding : top[dirty - 1] + height[dirty - 1];
      for (std::size_t i = dirty; i < n; ++i) {
        if (i > 0) at += rows_[i].gap;
        top[i] = at;
        at += height[i];
      }
      total = (n > 0 ? top[n - 1] + height[n - 1] : padding) + padding;
      dirty = n;
    };
    place_rows();

    const bool every = !window || !std::isfinite(window->height) || !std::isfinite(window->y);
    // Rows follow one another (gaps and heights are never negative), so the
    // rows reaching below a line and those starting above one are found by
    // halving.
    auto first_ending_past = [&](float y, bool inclusive) {
      std::size_t lo = 0, hi = n;
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const float end = top[mid] + height[mid];
        if (inclusive ? end >= y : end > y) hi = mid;
        else lo = mid + 1;
      }
      return lo;
    };
    auto first_starting_past = [&](float y) {
      return static_cast<std::size_t>(std::upper_bound(top.begin(), top.end(), y) - top.begin());
    };
    // The first row reaching into the window, and where it was.
    const std::size_t anchor = every ? n : first_ending_past(window->y, false);
    const float anchor_top = anchor < n ? top[anchor] : 0;
    float shift = 0;
    // The rows [first, last) around the window.
    auto range = [&]() -> std::pair<std::size_t, std::size_t> {
      if (every) return {0, n};
      const float margin = window->height;
      const std::size_t first = first_ending_past(window->y + shift - margin, true);
      return {first, std::max(first, first_starting_past(window->bottom() + shift + margin))};
    };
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

    struct Made {
      Element<Msg> element;
      Tree state;
      Node node;
    };
    std::map<std::size_t, Made> made;
    auto make_row = [&](std::size_t i) {
      Made m;
      if (auto b = before.find(i); b != before.end() && b->second) m.element = std::move(b->second);
      else m.element = make_(i);
      if (!m.element) m.element = std::make_unique<Space<Msg>>(Length::fixed(0), Length::fixed(0));
      if (auto st = states.find(rows_[i].key); st != states.end()) m.state = std::move(st->second);
      Widget<Msg>::match(m.state, *m.element);
      m.element->diff(m.state);
      m.node = m.element->layout(m.state, row_limits, context);
      if (height[i] != m.node.bounds.height) dirty = std::min(dirty, i);
      height[i] = m.node.bounds.height;
      s.heights[rows_[i].key] = height[i];
      made.emplace(i, std::move(m));
    };
    // Rows measured anew move those below them, so the window may reach
    // rows not made yet: a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
      bool more = false;
      const auto [first, last] = range();
      // The rows around the window and the pinned ones, in order.
      std::size_t i = first;
      auto p = pinned.begin();
      while (i < last || p != pinned.end()) {
        std::size_t at;
        if (p != pinned.end() && (i >= last || *p < i)) {
          at = *p++;
        } else {
          at = i++;
          if (p != pinned.end() && *p == at) ++p;
        }
        if (made.contains(at)) continue;
        make_row(at);
        more = true;
      }
      if (!more) break;
      place_rows();  // from the first row measured anew
      if (anchor < n) shift = top[anchor] - anchor_top;
    }

    // What the rows made cover without a gap around the window.
    s.covered_top = -unbounded;
    s.covered_bottom = unbounded;
    if (!every) {
      std::size_t first = n, last = 0;
      for (const auto& [i, m] : made)
        if (in_range(i)) {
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
    node.children.reserve(made.size());
    float widest = 0;
    for (auto& [i, m] : made) {
      Node child = std::move(m.node);
      child.move_by({padding, top[i]});
      widest = std::max(widest, child.bounds.width);
      node.children.push_back(std::move(child));
      made_.push_back(std::move(m.element));
      made_index_.push_back(i);
      s.made.push_back(rows_[i].key);
      tree.children.push_back(std::move(m.state));
    }
    // Heights of rows gone from the list are forgotten once they outnumber it.
    if (s.heights.size() > 2 * n + 64) {
      std::unordered_map<std::uint64_t, float> kept;
      for (std::size_t i = 0; i < n; ++i)
        if (auto it = s.heights.find(rows_[i].key); it != s.heights.end()) kept.emplace(*it);
      s.heights = std::move(kept);
    }
    if (s.focused && std::find(s.made.begin(), s.made.end(), *s.focused) == s.made.end()) s.focused.reset();
    s.last_estimate = estimate;
    s.last_padding = padding;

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
    // Where each row started and the room above it: rows that did not move
    // are not placed again.
    std::vector<float> top;
    std::vector<float> last_gaps;
    float last_padding = -1;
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
