// The storage limits in the window: their update on the window's context.
#include "gui/features/storage_limits/storage_limits.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

Task Workbench::storage_limits_message(const features::storage_limits::Msg& m) {
  return deliver<msg::StorageLimits>(features::storage_limits::update(*storage_limits, m, limits_context(*this), now));
}

features::storage_limits::Context limits_context(const Workbench& w) {
  return {w.prefs, w.panel_sections.storage_open, w.now, motion(w)};
}

}  // namespace rudivedava::gui
