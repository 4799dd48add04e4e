#pragma once
// A scroll area: a viewport onto content taller (or wider) than the room it
// has, scrolled by the wheel, by dragging its scroll bars and by widget
// operations (keyboard scrolling, snapping to the start). Content outside the
// viewport is neither drawn nor given the pointer. The scroll bars follow the
// scroll-area style: with overlay scroll bars they show only while the
// pointer is over the area.

#include <algorithm>
#include <cmath>

#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::ui {

enum class ScrollDirection : std::uint8_t { vertical, horizontal, both };

// Offered to operations once the walk has left a scroll area's content, so
// that those keeping the areas around a widget know which they are inside.
struct ScrollLeft {};

struct ScrollState {
  Point offset;         // from the content's start, whole pixels when drawn
  Size content;         // the content's size at the last layout
  Size viewport;        // the viewport's size at the last layout
  std::optional<Point> pointer;  // window position while over the area
  enum class Bar : std::uint8_t { none, vertical, horizontal };
  Bar dragging = Bar::none;
  float grab = 0;       // where on the thumb the drag took hold
  std::uint64_t node_number = accessibility::next_node_number();

  Point max_offset() const {
    return {std::max(0.0f, content.width - viewport.width), std::max(0.0f, content.height - viewport.height)};
  }
  // Moves to an offset from the start, kept inside the content; true when it moved.
  bool scroll_to(Point to) {
    const Point max = max_offset();
    const Point clamped{std::clamp(to.x, 0.0f, max.x), std::clamp(to.y, 0.0f, max.y)};
    const bool moved = !(clamped == offset);
    offset = clamped;
    return moved;
  }
  // The offset the content is drawn at: whole pixels, halves away from zero.
  Point drawn() const { return {std::round(offset.x), std::round(offset.y)}; }
};

template <class Msg>
class Scrollable final : public Widget<Msg> {
 public:
  using StyleFn = std::function<style::ScrollStyle(const Theme&, style::ScrollStatus)>;
  explicit Scrollable(Element<Msg> content) : content_(std::move(content)) {}

  std::optional<WidgetId> id;
  ScrollDirection direction = ScrollDirection::vertical;
  Length width = Length::fill(), height = Length::fill();
  // Offsets handed to the area by operations count from its end (a log
  // that stays at its newest line).
  bool anchor_end = false;
  StyleFn style = style::scrollbar;
  float bar_width = 10;   // the bar's hit area along the edge
  float thumb_width = 6;  // the drawn thumb, centred in the bar
  float wheel_line = 40;  // pixels per wheel notch

  std::type_index tag() const override { return typeid(ScrollState); }
  std::any make_state() const override { return ScrollState{}; }
  std::span<const Element<Msg>> children() const override { return this->only_child(content_); }

  Node layout(Tree& tree, const Limits& limits, Context& context) const override {
    auto& s = std::any_cast<ScrollState&>(tree.state);
    const bool v = direction != ScrollDirection::horizontal, h = direction != ScrollDirection::vertical;
    Limits inner{{0, 0}, {h ? unbounded : limits.max.width, v ? unbounded : limits.max.height}};
    // The content sees where it shows: the room it will have, else the
    // viewport of the last layout.
    auto room = [](Length l, float max, float last) {
      return l.kind == Length::Kind::fixed ? std::min(l.pixels, max) : std::isfinite(max) ? max : last;
    };
    const auto window_before = context.scroll_window;
    const float shift_before = context.scroll_shift;
    context.scroll_window = Rect{s.offset.x, s.offset.y, room(width, limits.max.width, s.viewport.width),
                                 room(height, limits.max.height, s.viewport.height)};
    context.scroll_shift = 0;
    Node content = content_->layout(tree.children[0], inner, context);
    if (v) s.offset.y += context.scroll_shift;
    context.scroll_window = window_before;
    context.scroll_shift = shift_before;
    const Size outer = limits.resolve(width, height, content.bounds.size());
    s.content = content.bounds.size();
    s.viewport = outer;
    s.scroll_to(s.offset);  // a shrunk content pulls the offset back in
    content.bounds.x = content.bounds.y = 0;
    Node node{{0, 0, outer.width, outer.height}, {}};
    node.children.push_back(std::move(content));
    return node;
  }

  void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& r) const override {
    const auto& s = std::any_cast<const ScrollState&>(tree.state);
    const Rect view = node.bounds;
    const Point o = s.drawn();
    r.push_clip(view);
    r.push_translate({-o.x, -o.y});
    const Rect saved = context.viewport;
    context.viewport = saved.intersected(view).translated(o);
    if (!context.viewport.empty()) content_->draw(tree.children[0], node.children[0], context, r);
    context.viewport = saved;
    r.pop_translate();
    draw_bars(s, view, Palette::from(context.theme), context, r);
    r.pop_clip();
  }

  Outcome<Msg> update(Tree& tree, const platform::WindowEvent& event, const Node& node, Context& context,
                      bool captured) const override {
    using namespace platform;
    auto& s = std::any_cast<ScrollState&>(tree.state);
    const Rect view = node.bounds;
    Outcome<Msg> out;
    out.captured = captured;
    const auto status_before = status(s, view);

    // Pointer positions, as the content sees them: scrolled, and nowhere
    // while outside the viewport (a hidden row is never hovered).
    auto inside = [&](float x, float y) { return view.contains({x, y}); };
    auto content_point = [&](float x, float y) -> Point {
      if (!inside(x, y)) return {-1e9f, -1e9f};
      return {x + s.drawn().x, y + s.drawn().y};
    };

    if (const auto* move = std::get_if<PointerMoved>(&event)) {
      s.pointer = inside(move->x, move->y) ? std::optional<Point>(Point{move->x, move->y}) : std::nullopt;
      if (s.dragging != ScrollState::Bar::none) {
        drag_to(s, view, {move->x, move->y});
        out.capture();
        return out;
      }
      const Point p = content_point(move->x, move->y);
      merge(out, content_->update(tree.children[0], PointerMoved{p.x, p.y}, node.children[0], context, captured));
    } else if (std::holds_alternative<PointerLeft>(event)) {
      s.pointer.reset();
      merge(out, content_->update(tree.children[0], event, node.children[0], context, captured));
    } else if (const auto* press = std::get_if<ButtonPressed>(&event)) {
      const auto bar = bar_at(s, view, {press->x, press->y});
      if (!captured && press->button == MouseButton::left && bar != ScrollState::Bar::none) {
        start_drag(s, view, bar, {press->x, press->y});
        out.capture();
        return out;
      }
      ButtonPressed moved = *press;
      const Point p = content_point(press->x, press->y);
      moved.x = p.x;
      moved.y = p.y;
      merge(out, content_->update(tree.children[0], moved, node.children[0], context, captured));
    } else if (const auto* release = std::get_if<ButtonReleased>(&event)) {
      if (s.dragging != ScrollState::Bar::none && release->button == MouseButton::left) {
        s.dragging = ScrollState::Bar::none;
        out.capture();
        return out;
      }
      ButtonReleased moved = *release;
      const Point p = content_point(release->x, release->y);
      moved.x = p.x;
      moved.y = p.y;
      merge(out, content_->update(tree.children[0], moved, node.children[0], context, captured));
    } else if (const auto* wheel = std::get_if<WheelScrolled>(&event)) {
      merge(out, content_->update(tree.children[0], event, node.children[0], context, captured));
      // An inner scroll area that moved takes the wheel; one at its end lets
      // it through to the area around it.
      if (!out.captured && s.pointer) {
        const float unit = wheel->pixels ? 1.0f : wheel_line;
        Point to = s.offset;
        const bool v = direction != ScrollDirection::horizontal, h = direction != ScrollDirection::vertical;
        if (v) to.y -= wheel->dy * unit;
        if (h) to.x -= (v ? wheel->dx : (wheel->dx != 0 ? wheel->dx : wheel->dy)) * unit;
        if (s.scroll_to(to)) out.capture();
      }
    } else {
      merge(out, content_->update(tree.children[0], event, node.children[0], context, captured));
    }
    if (status(s, view) != status_before) out.redraw = true;
    return out;
  }

  // The content's node where it shows, scrolled by `offset`: the laid-out
  // node itself at the start (most areas, every walk), a shifted copy else.
  template <class F>
  static void shown_at(const Node& content, Point offset, F&& walk) {
    if (offset.x == 0 && offset.y == 0) walk(content);
    else walk(shifted(content, {-offset.x, -offset.y}));
  }

  void operate(Tree& tree, const Node& node, Operation& op, Context& context) const override {
    auto& s = std::any_cast<ScrollState&>(tree.state);
    const bool end = anchor_end;
    op.scrollable(id, node.bounds, s.content, s.offset, [&s, end](Point to) {
      if (end) to.y = s.max_offset().y - to.y;
      s.scroll_to(to);
    });
    op.container(id, node.bounds);
    shown_at(node.children[0], s.drawn(), [&](const Node& n) { content_->operate(tree.children[0], n, op, context); });
    ScrollLeft left;
    op.custom(id, node.bounds, &left);
  }

  void accessibility(const Tree& tree, const Node& node, std::vector<platform::Node>& out) const override {
    const auto& s = std::any_cast<const ScrollState&>(tree.state);
    platform::Node area;
    area.id = s.node_number;
    area.role = platform::Role::scroll_view;
    area.bounds = node.bounds;
    shown_at(node.children[0], s.drawn(),
             [&](const Node& n) { content_->accessibility(tree.children[0], n, area.children); });
    out.push_back(std::move(area));
  }

  void overlay(Tree& tree, const Node& node, Context& context, std::vector<Overlay<Msg>>& out) const override {
    const auto& s = std::any_cast<const ScrollState&>(tree.state);
    shown_at(node.children[0], s.drawn(), [&](const Node& n) { content_->overlay(tree.children[0], n, context, out); });
  }

  std::optional<platform::CursorShape> mouse_interaction(const Tree& tree, const Node& node, Point pointer,
                                                         Context& context) const override {
    const auto& s = std::any_cast<const ScrollState&>(tree.state);
    if (!node.bounds.contains(pointer)) return std::nullopt;
    if (bar_at(s, node.bounds, pointer) != ScrollState::Bar::none) return platform::CursorShape::arrow;
    const Point o = s.drawn();
    return content_->mouse_interaction(tree.children[0], node.children[0], {pointer.x + o.x, pointer.y + o.y},
                                       context);
  }

  // Where the thumbs sit (window positions); empty when that bar is not needed.
  Rect vertical_thumb(const ScrollState& s, const Rect& view) const {
    if (direction == ScrollDirection::horizontal || s.content.height <= view.height) return {};
    const float track = view.height;
    const float length = std::max(20.0f, track * view.height / s.content.height);
    const float max = s.max_offset().y;
    const float at = max > 0 ? (track - length) * s.offset.y / max : 0;
    return {view.right() - bar_width, view.y + at, bar_width, length};
  }
  Rect horizontal_thumb(const ScrollState& s, const Rect& view) const {
    if (direction == ScrollDirection::vertical || s.content.width <= view.width) return {};
    const float track = view.width;
    const float length = std::max(20.0f, track * view.width / s.content.width);
    const float max = s.max_offset().x;
    const float at = max > 0 ? (track - length) * s.offset.x / max : 0;
    return {view.x + at, view.bottom() - bar_width, length, bar_width};
  }

 private:
  style::ScrollStatus status(const ScrollState& s, const Rect& view) const {
    using K = style::ScrollStatus::Kind;
    if (s.dragging != ScrollState::Bar::none) return {K::dragged, s.dragging == ScrollState::Bar::vertical};
    if (s.pointer) return {K::hovered, bar_at(s, view, *s.pointer) == ScrollState::Bar::vertical};
    return {K::idle, false};
  }

  ScrollState::Bar bar_at(const ScrollState& s, const Rect& view, Point p) const {
    if (!view.contains(p)) return ScrollState::Bar::none;
    const Rect v = vertical_thumb(s, view);
    if (!v.empty() && p.x >= view.right() - bar_width) return ScrollState::Bar::vertical;
    const Rect h = horizontal_thumb(s, view);
    if (!h.empty() && p.y >= view.bottom() - bar_width) return ScrollState::Bar::horizontal;
    return ScrollState::Bar::none;
  }

  void start_drag(ScrollState& s, const Rect& view, ScrollState::Bar bar, Point p) const {
    s.dragging = bar;
    const Rect thumb = bar == ScrollState::Bar::vertical ? vertical_thumb(s, view) : horizontal_thumb(s, view);
    const float along = bar == ScrollState::Bar::vertical ? p.y - thumb.y : p.x - thumb.x;
    const float length = bar == ScrollState::Bar::vertical ? thumb.height : thumb.width;
    // A press beside the thumb brings the thumb's middle under the pointer.
    s.grab = along >= 0 && along <= length ? along : length / 2;
    drag_to(s, view, p);
  }

  void drag_to(ScrollState& s, const Rect& view, Point p) const {
    if (s.dragging == ScrollState::Bar::vertical) {
      const Rect thumb = vertical_thumb(s, view);
      const float room = view.height - thumb.height;
      if (room > 0) s.scroll_to({s.offset.x, (p.y - s.grab - view.y) / room * s.max_offset().y});
    } else if (s.dragging == ScrollState::Bar::horizontal) {
      const Rect thumb = horizontal_thumb(s, view);
      const float room = view.width - thumb.width;
      if (room > 0) s.scroll_to({(p.x - s.grab - view.x) / room * s.max_offset().x, s.offset.y});
    }
  }

  void draw_bars(const ScrollState& s, const Rect& view, const Palette&, Context& context,
                 platform::Renderer& r) const {
    const style::ScrollStyle look = style(context.theme, status(s, view));
    auto bar = [&](const style::Rail& rail, Rect thumb, bool vertical) {
      if (thumb.empty()) return;
      const Rect track = vertical ? Rect{thumb.x, view.y, bar_width, view.height}
                                  : Rect{view.x, thumb.y, view.width, bar_width};
      if (rail.background) r.fill_rect(track, *rail.background, rail.border.radius);
      if (rail.border.width > 0) r.stroke_rect(track, {rail.border.color, rail.border.width, rail.border.radius});
      const float inset = (bar_width - thumb_width) / 2;
      const Rect drawn = vertical ? Rect{thumb.x + inset, thumb.y + inset, thumb_width, thumb.height - 2 * inset}
                                  : Rect{thumb.x + inset, thumb.y + inset, thumb.width - 2 * inset, thumb_width};
      if (rail.scroller.a > 0) r.fill_rect(drawn, rail.scroller, rail.scroller_radius);
    };
    bar(look.vertical, vertical_thumb(s, view), true);
    bar(look.horizontal, horizontal_thumb(s, view), false);
  }

  Element<Msg> content_;
};

}  // namespace rudivedava::gui::ui
