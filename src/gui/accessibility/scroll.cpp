/*
 * Gathers scroll areas during a walk over the widgets and, at the first widget with the target
 * identifier, scrolls the last-met area whose content holds it, so an area has to be reported
 * before the widgets inside it.
 */
#include "gui/accessibility/scroll.hpp"

#include <algorithm>

namespace rudivedava::gui::accessibility::scroll {

// With a view of 50 starting at 100, a widget of length 20 at 170 ends at 190, 40 past the edge at
// 150, so the offset grows by 40, or less if max_offset comes first.
float offset_showing(float start, float length, float view, float extent, float offset, float max_offset) {
  float to = offset;
  if (start < view || length > extent) to += start - view;
  else if (start + length > view + extent) to += start + length - (view + extent);
  return std::clamp(to, 0.0f, std::max(0.0f, max_offset));
}

void Locate::scrollable(std::optional<WidgetId> id, const Rect& viewport, Size content, Point offset,
                        const std::function<void(Point)>& scroll_to) {
  if (!located_) areas_.push_back({id, viewport, content, offset, scroll_to});
}

void Locate::found(std::optional<WidgetId> id, const Rect& r) {
  if (located_ || id != target_) return;
  located_ = true;
  // The innermost area whose content holds the widget; an area is not
  // around itself.
  const Point centre = r.center();
  for (auto a = areas_.rbegin(); a != areas_.rend(); ++a) {
    if (a->id == id) continue;
    // Scrolling moves the content against the offset: a viewport at x 10 scrolled by 30 has its
    // content starting at -20.
    const Rect content{a->viewport.x - a->offset.x, a->viewport.y - a->offset.y, a->content.width, a->content.height};
    if (!content.contains(centre)) continue;
    const Point to{offset_showing(r.x, r.width, a->viewport.x, a->viewport.width, a->offset.x,
                                  a->content.width - a->viewport.width),
                   offset_showing(r.y, r.height, a->viewport.y, a->viewport.height, a->offset.y,
                                  a->content.height - a->viewport.height)};
    if (to.x != a->offset.x || to.y != a->offset.y) a->scroll_to(to);
    return;
  }
}

}  // namespace rudivedava::gui::accessibility::scroll
