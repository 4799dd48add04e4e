#include "gui/toolkit/button/button.hpp"

#include <cmath>

namespace rudivedava::gui::button {

bool is_named(const platform::LogicalKey& key, platform::NamedKey named) {
  const auto* k = std::get_if<platform::NamedKey>(&key);
  return k != nullptr && *k == named;
}

namespace {
// Rings and borders sit on whole pixels so they stay crisp.
Rect snapped(const Rect& r) {
  const float x = std::round(r.x), y = std::round(r.y);
  return {x, y, std::round(r.right()) - x, std::round(r.bottom()) - y};
}
}  // namespace

void draw_inner(const style::ButtonStyle& look, const Rect& bounds, platform::Renderer& renderer) {
  const Rect box = look.snap ? snapped(bounds) : bounds;
  if (look.background) renderer.fill_rect(box, *look.background, look.border.radius);
  if (look.border.width > 0)
    renderer.stroke_rect(box, {look.border.color, look.border.width, look.border.radius});
}

void draw_focus_ring(const Theme& theme, bool space_armed, const Rect& bounds, platform::Renderer& renderer) {
  const style::Border ring = style::focus_ring(theme);
  // The ring lies outside the button, a gap away: on a filled button its
  // colour (the fill a little darker) would not show against the fill.
  const float out = kFocusRingOffset + ring.width;
  const Rect box = snapped({bounds.x - out, bounds.y - out, bounds.width + 2 * out, bounds.height + 2 * out});
  if (space_armed) renderer.fill_rect(box, ring.color.with_alpha(0.12f), ring.radius);
  renderer.stroke_rect(box, {ring.color, ring.width, ring.radius});
}


}  // namespace rudivedava::gui::button
