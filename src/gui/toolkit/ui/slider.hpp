#pragma once
// A horizontal slider over 0..1: a rail with the part before the handle in
// the accent colour and a round white handle. Dragging publishes each new
// position (snapped to its step) and the release publishes the release
// message. It takes the pointer only and has no accessibility node of its
// own: the control that holds it (a button carrying the label, value and
// steps) speaks for it.

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::ui {

struct SliderLook {
  float rail_width = 4, rail_radius = 2;
  Color before, after;  // the rail before and after the handle
  float handle_radius = 7;
  Color handle{1, 1, 1, 1};
  Color handle_border;
  float handle_border_width = 1;
};

// The rail in the accent and border colours; the handle's ring in the
// accent where the palette has a coloured accent and text that is neither
// pure white nor pure black, else black and twice as wide (increased
// contrast and grey-accent palettes). The handle grows while dragged.
inline SliderLook slider_style(const Theme& theme, bool dragging) {
  const Palette& p = Palette::from(theme);
  SliderLook look;
  look.before = p.accent;
  look.after = p.border;
  look.handle_radius = dragging ? 8 : 7;
  auto pure = [](Color c, float v) { return c.r == v && c.g == v && c.b == v && c.a == 1; };
  const Color a = p.accent;
  const bool coloured = std::max({a.r, a.g, a.b}) - std::min({a.r, a.g, a.b}) > 0.05f;
  if (coloured && !pure(p.text, 1) && !pure(p.text, 0)) {
    look.handle_border = p.accent;
    look.handle_border_width = 1;
  } else {
    look.handle_border = {0, 0, 0, 1};
    look.handle_border_width = 2;
  }
  return look;
}

struct SliderState {
  bool dragging = false;
  std::optional<double> last;  // the position last published in this drag
};

template <class Msg>
class Slider final : public Widget<Msg> {
 public:
  using ChangeFn = std::function<Msg(double)>;
  Slider(double value, ChangeFn on_change) : value_(value), on_change_(std::move(on_change)) {}
  double step = 0.001;
  float height = 16;
  Length width = Length::fill();
  std::optional<Msg> on_release;

  std::type_index tag() const override { return typeid(SliderState); }
  std::any make_state() const override { return SliderState{}; }
  Node layout(Tree&, const Limits& limits, Context&) const override {
    const Size s = limits.resolve(width, Length::fixed(height), {0, height});
    return {{0, 0, s.width, s.height}, {}};
  }

  // The position under x: the handle's centre travels between its radius
  // from either end.
  double position_at(const Rect& b, float x) const {
    const float r = 7;
    const float travel = b.width - 2 * r;
    double p = travel > 0 ? (x - b.x - r) / travel : 0;
    p = std::clamp(p, 0.0, 1.0);
    if (step > 0) p = std::clamp(std::round(p / step) * step, 0.0, 1.0);
    return p;
  }

  void draw(const Tree& tree, const Node& node, Context& context, platform::Renderer& r) const override {
    const auto& s = std::any_cast<const SliderState&>(tree.state);
    const SliderLook look = slider_style(context.theme, s.dragging);
    const Rect& b = node.bounds;
    const double v = std::isfinite(value_) ? std::clamp(value_, 0.0, 1.0) : 0.0;
    const float travel = std::max(0.0f, b.width - 14);
    const float cx = b.x + 7 + static_cast<float>(v) * travel;
    const float cy = b.y + b.height / 2;
    const Rect rail{b.x, cy - look.rail_width / 2, b.width, look.rail_width};
    r.fill_rect(rail, look.after, look.rail_radius);
    if (cx > b.x) r.fill_rect({b.x, rail.y, cx - b.x, rail.height}, look.before, look.rail_radius);
    platform::Shape handle;
    handle.circle = platform::Circle{{cx, cy}, look.handle_radius};
    handle.fill = look.handle;
    handle.stroke = platform::Stroke{look.handle_border, look.handle_border_width};
    r.draw_shape(handle);
  }

  Outcome<Msg> update(Tree& tree, const platform::WindowEvent& e, const Node& node, Context&,
                      bool captured) const override {
    auto& s = std::any_cast<SliderState&>(tree.state);
    Outcome<Msg> out;
    out.captured = captured;
    auto move_to = [&](float x) {
      const double p = position_at(node.bounds, x);
      if (s.last && *s.last == p) return;
      s.last = p;
      if (on_change_) out.published.push_back(on_change_(p));
    };
    if (const auto* press = std::get_if<platform::ButtonPressed>(&e)) {
      if (captured || press->button != platform::MouseButton::left || !node.bounds.contains({press->x, press->y}))
        return out;
      s.dragging = true;
      s.last.reset();
      move_to(press->x);
      out.capture();
    } else if (const auto* move = std::get_if<platform::PointerMoved>(&e)) {
      if (!s.dragging) return out;
      move_to(move->x);
      out.capture();
    } else if (const auto* release = std::get_if<platform::ButtonReleased>(&e)) {
      if (!s.dragging || release->button != platform::MouseButton::left) return out;
      s.dragging = false;
      s.last.reset();
      if (on_release) out.published.push_back(*on_release);
      out.capture();
    }
    return out;
  }

  std::optional<platform::CursorShape> mouse_interaction(const Tree& tree, const Node& node, Point pointer,
                                                         Context&) const override {
    const auto& s = std::any_cast<const SliderState&>(tree.state);
    if (s.dragging) return platform::CursorShape::grabbing;
    if (node.bounds.contains(pointer)) return platform::CursorShape::grab;
    return std::nullopt;
  }

 private:
  double value_;
  ChangeFn on_change_;
};

}  // namespace rudivedava::gui::ui
