/*
 * Hands out widget ids and accessibility node numbers from two separate atomic counters; both
 * start at 1, leaving FocusRecord's default 0 unissued.
 */
#include "gui/toolkit/records/widget.hpp"

#include <atomic>

namespace rudivedava::gui {

WidgetId next_widget_id() {
  static std::atomic<WidgetId> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

namespace accessibility {
std::uint64_t next_node_number() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace accessibility

}  // namespace rudivedava::gui
