// The storage limits in the window: their update on the window's context,
// and the preferences and section they change kept; the question before
// deleting takes the focus to its Cancel, and gives it back once answered.
#include "gui/workbench/workbench.hpp"

#include "gui/features/storage_limits/panel.hpp"
#include "gui/toolkit/records/operation.hpp"

namespace rudivedava::gui {

Task Workbench::storage_limits_message(const features::storage_limits::Msg& m) {
  auto u = features::storage_limits::update(storage_limits, m, limits_context(), now);
  if (u.prefs) {
    prefs.quota_gib = u.prefs->quota_gib;
    prefs.quota_files = u.prefs->quota_files;
    prefs.quota_action = std::move(u.prefs->quota_action);
    prefs.retention_enabled = u.prefs->retention_enabled;
    prefs.retention_days = u.prefs->retention_days;
  }
  if (u.open) panel_sections.storage_open = *u.open;
  if (u.focus) return Task::operation([id = ui::named_id(*u.focus)] { return std::make_unique<FocusById>(id); });
  return {};
}

}  // namespace rudivedava::gui
