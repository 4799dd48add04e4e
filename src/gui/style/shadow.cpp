#include "gui/style/shadow.hpp"

#include <algorithm>
#include <cmath>

namespace rudivedava::gui::style {

void draw_shadow(platform::Renderer& r, const Rect& box, const Shadow& shadow, float radius) {
  if (shadow.color.a <= 0.001f) return;
  const Rect at = box.translated(shadow.offset);
  if (shadow.blur <= 0) {
    r.fill_rect(at, shadow.color, radius);
    return;
  }
  // Rings out to half the blur on every side, each faint enough that all of
  // them laid over each other give the shadow's own alpha under the box; one
  // ring per 4 pixels of blur keeps the steps between them out of sight.
  const int rings = std::clamp(static_cast<int>(std::ceil(shadow.blur / 4)), 1, 12);
  const Color ring = shadow.color.with_alpha(1 - std::pow(1 - std::min(shadow.color.a, 1.0f), 1.0f / rings));
  for (int i = rings; i >= 1; --i) {
    const float grow = shadow.blur * static_cast<float>(i) / (2 * rings);
    r.fill_rect({at.x - grow, at.y - grow, at.width + 2 * grow, at.height + 2 * grow}, ring, radius + grow);
  }
}

}  // namespace rudivedava::gui::style
