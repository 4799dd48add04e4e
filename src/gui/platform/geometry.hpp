#pragma once
// The small value types every layer of the workbench draws and lays out with:
// logical pixels as floats, colours as linear 0..1 components.

#include <algorithm>
#include <cstdint>
#include <optional>

namespace rudivedava::gui {

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  float width = 0;
  float height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;

  float right() const { return x + width; }
  float bottom() const { return y + height; }
  Point position() const { return {x, y}; }
  Size size() const { return {width, height}; }
  Point center() const { return {x + width / 2, y + height / 2}; }
  // Edges are half-open: a point on the right or bottom edge is outside.
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < right() && p.y < bottom(); }
  Rect shrunk(float by) const { return {x + by, y + by, std::max(0.0f, width - 2 * by), std::max(0.0f, height - 2 * by)}; }
  Rect translated(Point d) const { return {x + d.x, y + d.y, width, height}; }
  bool intersects(const Rect& o) const { return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom(); }
  // The overlap of two rectangles; an empty one (at this one's corner) when they do not overlap.
  Rect intersected(const Rect& o) const {
    const float l = std::max(x, o.x), t = std::max(y, o.y);
    const float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    if (r <= l || b <= t) return {x, y, 0, 0};
    return {l, t, r - l, b - t};
  }
  // The smallest rectangle holding both; an empty one adds nothing.
  Rect united(const Rect& o) const {
    if (o.width <= 0 || o.height <= 0) return *this;
    if (width <= 0 || height <= 0) return o;
    const float l = std::min(x, o.x), t = std::min(y, o.y);
    return {l, t, std::max(right(), o.right()) - l, std::max(bottom(), o.bottom()) - t};
  }
  bool empty() const { return width <= 0 || height <= 0; }
};

// The room between a box's edge and its content: above and below, and at
// the sides. One number is the same all round. Something laid over a box's
// left end (a field's leading icon) gives that side its own room;
// `horizontal` is then the right side's.
struct Padding {
  float vertical = 5, horizontal = 5;
  std::optional<float> left_side;  // none: `horizontal`
  constexpr Padding() = default;
  constexpr Padding(float all) : vertical(all), horizontal(all) {}  // NOLINT(google-explicit-constructor)
  constexpr Padding(float v, float h) : vertical(v), horizontal(h) {}
  constexpr Padding(float v, float left, float right) : vertical(v), horizontal(right), left_side(left) {}
  constexpr float left() const { return left_side.value_or(horizontal); }
  constexpr float right() const { return horizontal; }
  constexpr float sides() const { return left() + right(); }
  friend bool operator==(const Padding&, const Padding&) = default;
};

// sRGB colour with straight alpha, each component 0..1.
struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;
  friend bool operator==(const Color&, const Color&) = default;

  static constexpr Color rgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b, float a = 1.0f) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a};
  }
  constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
};

}  // namespace rudivedava::gui
