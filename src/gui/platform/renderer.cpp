/*
 * Finds a shape's bounding rectangle by growing four extremes point by point, then widening it by
 * half the stroke's width.
 */
#include "gui/platform/renderer.hpp"

#include <algorithm>
#include <limits>

namespace rudivedava::gui::platform {

Rect Shape::extent() const {
  // The extremes start inverted, so the first point sets all four; with no point at all, l stays
  // above r.
  float l = std::numeric_limits<float>::infinity(), t = l, r = -l, b = -l;
  auto take = [&](Point p) {
    l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
  };
  if (circle) {
    take({circle->center.x - circle->radius, circle->center.y - circle->radius});
    take({circle->center.x + circle->radius, circle->center.y + circle->radius});
  } else {
    for (const auto& c : contours)
      for (auto p : c.points) take(p);
  }
  if (l > r) return {0, 0, -1, -1};  // nothing to draw
  const float pad = stroke ? stroke->width / 2 : 0;
  return {l - pad, t - pad, r - l + 2 * pad, b - t + 2 * pad};
}

}  // namespace rudivedava::gui::platform
