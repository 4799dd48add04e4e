#include "gui/runtime/accessibility/scroll.hpp"

#include <algorithm>
#include <cmath>

namespace rudivedava::gui::accessibility::scroll {

namespace {

// The offset along one axis that shows [at, at + length) in an area at
// [start, start + extent) scrolled by `offset`.
float showing(float at, float length, float start, float extent, float offset) {
  const float inside = at - start;  // where the widget is in the area now
  if (length > extent || inside < 0) return std::floor(offset + inside);
  if (inside + length > extent) return std::ceil(offset + inside + length - extent);
  return offset;
}

}  // namespace

std::vector<Point> offsets_showing(Rect target, const std::vector<Frame>& frames) {
  std::vector<Point> out;
  for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
    float x = showing(target.x, target.width, f->bounds.x, f->bounds.width, f->offset.x);
    float y = showing(target.y, target.height, f->bounds.y, f->bounds.height, f->offset.y);
    x = std::min(std::max(0.0f, f->content.width - f->bounds.width), std::max(0.0f, x));
    y = std::min(std::max(0.0f, f->content.height - f->bounds.height), std::max(0.0f, y));
    // The widget moves with the area, into the next one out.
    target.x -= x - f->offset.x;
    target.y -= y - f->offset.y;
    out.push_back({x, f->from_end ? std::max(0.0f, f->content.height - f->bounds.height - y) : y});
  }
  return out;
}

}  // namespace rudivedava::gui::accessibility::scroll
