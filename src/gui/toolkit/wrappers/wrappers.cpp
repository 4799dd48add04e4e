#include <algorithm>

#include "gui/toolkit/wrappers/default_action.hpp"
#include "gui/toolkit/wrappers/keyboard_scroll.hpp"
#include "gui/toolkit/wrappers/radio_group.hpp"
#include "gui/toolkit/wrappers/wrappers.hpp"

namespace rudivedava::gui::wrappers {
namespace keyboard_scroll {

std::optional<Step> step(platform::NamedKey key, Size viewport, Size content, Point offset) {
  using platform::NamedKey;
  const float max_x = std::max(content.width - viewport.width, 0.0f);
  const float max_y = std::max(content.height - viewport.height, 0.0f);
  const float page = std::max(viewport.height - 32, 32.0f);
  Point next = offset;
  switch (key) {
    case NamedKey::arrow_down: if (max_y <= 0) return std::nullopt; next.y += 32; break;
    case NamedKey::arrow_up: if (max_y <= 0) return std::nullopt; next.y -= 32; break;
    case NamedKey::arrow_right: if (max_x <= 0) return std::nullopt; next.x += 32; break;
    case NamedKey::arrow_left: if (max_x <= 0) return std::nullopt; next.x -= 32; break;
    case NamedKey::page_down: if (max_y <= 0) return std::nullopt; next.y += page; break;
    case NamedKey::page_up: if (max_y <= 0) return std::nullopt; next.y -= page; break;
    case NamedKey::home:
      if (max_y > 0) next.y = 0;
      else if (max_x > 0) next.x = 0;
      else return std::nullopt;
      break;
    case NamedKey::end:
      if (max_y > 0) next.y = max_y;
      else if (max_x > 0) next.x = max_x;
      else return std::nullopt;
      break;
    default: return std::nullopt;
  }
  next.x = std::clamp(next.x, 0.0f, max_x);
  next.y = std::clamp(next.y, 0.0f, max_y);
  return Step{next, !(next == offset)};
}

void Scroll::scrollable(std::optional<WidgetId> id, const Rect& viewport, Size content, Point offset,
                        const std::function<void(Point)>& scroll_to) {
  if (id != target_) return;
  auto s = step(key_, viewport.size(), content, offset);
  if (!s) return;
  handled = true;
  changed = s->changed;
  Point to = s->offset;
  if (from_end_) to.y = std::max(content.height - viewport.height, 0.0f) - to.y;
  scroll_to(to);
}

}  // namespace keyboard_scroll

namespace pinned_body {

float height(bool pinned, float content_height, const std::vector<Rect>& children) {
  if (!pinned) return content_height;
  float bottom = 0;
  for (const auto& c : children) bottom = std::max(bottom, c.bottom());
  if (std::isnan(content_height)) return bottom;
  return std::min(content_height, bottom);
}

}  // namespace pinned_body
}  // namespace rudivedava::gui::wrappers
