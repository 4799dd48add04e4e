/*
 * Turns length wishes into sizes within limits, and shifts placed rectangles.
 */
#include "gui/ui/ui.hpp"

#include <algorithm>

namespace rudivedava::gui::ui {

Node Node::translated(Point by) const {
  Node out = *this;
  // Only this rectangle moves; the copied children keep their bounds.
  out.bounds = bounds.translated(by);
  return out;
}

Size Limits::resolve(Length width, Length height, Size content) const {
  auto one = [](Length l, float content_extent, float lo, float hi) {
    float v = l.kind == Length::Kind::fill ? hi : l.kind == Length::Kind::fixed ? l.pixels : content_extent;
    // std::clamp needs lo <= hi, so a minimum above the maximum wins.
    return std::clamp(v, lo, std::max(lo, hi));
  };
  return {one(width, content.width, min.width, max.width), one(height, content.height, min.height, max.height)};
}

Limits Limits::shrink(float by) const {
  // Both sides are taken: with by = 8, 100 becomes 84 and 10 becomes 0.
  auto less = [by](float v) { return std::max(0.0f, v - 2 * by); };
  return {{less(min.width), less(min.height)}, {less(max.width), less(max.height)}};
}

}  // namespace rudivedava::gui::ui
