// What the menus read of the window, and the in-window bar's messages.
#include "gui/features/capture_panel/capture_panel.hpp"
#include "gui/features/connect_bar/connect_bar.hpp"
#include "gui/features/destinations/destinations.hpp"
#include "gui/features/discovery/discovery.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/measurements/measurements.hpp"
#include "gui/features/picture_tools/picture_tools.hpp"
#include "gui/features/resources/resources.hpp"
#include "gui/features/settings_window/settings_window.hpp"
#include "gui/features/setups/setups.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/features/sign_in/sign_in.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/features/video_panel/video_panel.hpp"
#include "gui/workbench/workbench.hpp"

#include <utility>

#include "gui/workbench/menus/native.hpp"
#include "gui/platform/global_menu.hpp"
#include "gui/toolkit/ui/kept.hpp"

namespace rudivedava::gui {

// Gathers what the menus show from the features' states and changes none of them. The caller
// supplies the list of awaited operations, and the callers here declare it ahead of the returned
// Window so that it outlives it.
menus::Window Workbench::menus_window(std::vector<menus::Pending>& awaited) const {
  using menus::OperationKind;
  // The list is rebuilt from nothing on each call, so a reused vector keeps no operation that has
  // since ended.
  awaited.clear();
  if (discovery->searching) awaited.push_back({.kind = OperationKind::discover, .user = discovery->user_search});
  if (discovery->scanning) awaited.push_back({.kind = OperationKind::network_scan});
  for (const auto& camera : capture_panel->capturing) awaited.push_back({.kind = OperationKind::capture, .camera = camera});
  for (const auto& camera : capture_panel->scheduling)
    awaited.push_back({.kind = OperationKind::schedule, .camera = camera});
  // One list holds both directions, told apart by the start flag: an entry with start false is
  // shown as a stop awaited for its camera. The video panel's entries below work the same way.
  for (const auto& s : features_column->streams)
    awaited.push_back({.kind = s.start ? OperationKind::start : OperationKind::stop, .camera = s.camera});
  for (const auto& a : features_column->auto_under_way) awaited.push_back({.kind = OperationKind::exposure, .camera = a.camera});
  for (const auto& w : features_column->writes)
    awaited.push_back({.kind = OperationKind::set, .setting = w.change.feature, .camera = w.change.camera});
  for (const auto& camera : features_column->reading) awaited.push_back({.kind = OperationKind::features, .camera = camera});
  for (const auto& v : video_panel->under_way)
    awaited.push_back({.kind = v.start ? OperationKind::forward : OperationKind::stop_forward, .camera = v.camera});
  const auto* camera = selected_camera();
  // Only the selected camera is asked about, unlike the lists above, which give an entry for each
  // camera they hold.
  if (camera && features::connect_bar::disconnecting(*connect_bar, camera->info.id))
    awaited.push_back({.kind = OperationKind::disconnect, .camera = camera->info.id});

  const auto& history = features_column->history;
  menus::Window w{.snapshot = snapshot};
  w.connected = camera;
  w.capabilities = [this](const types::CameraInfo& info) { return capabilities(*this, info); };
  w.awaited = awaited;
  w.actor = actor.id;
  // The sheets the menus keep their own items for.
  w.sign_in = sign_in->sheet.has_value();
  w.guide = guide_sheet->open;
  // True only while the settings are shown inside this window; once they have a window of their
  // own, settings_window_focused speaks for them.
  w.settings_shown = settings->shown && !settings_window;
  w.network_report = discovery->network_open;
  w.resources = resources->open;
  w.update_sheet = update_checks->open;
  w.setups = setups->sheet.open;
  w.analytics = measurements->sheet.open;
  w.quick_command = assistant_panel_open(*this);
  w.settings_window_focused = settings_window && sheets->last_focused_window == settings_window;
  w.closing = closing != host::Closing::no;
  w.close_confirmation = features::sheets::prompting(*sheets);
  w.text_focus = menu_bar.field_focused;
  w.undo_label = offered_step(*this, true);
  w.redo_label = offered_step(*this, false);
  w.capture_destinations = pickers->capture.manager_open;
  w.recording_destinations = pickers->recording.manager_open;
  w.destinations_job = features::destinations::busy(pickers->capture) || features::destinations::busy(pickers->recording);
  // An open editor's form history is what Undo and Redo take back.
  if (pickers->capture.editor || pickers->recording.editor) {
    // Both labels are replaced together, so Undo and Redo always speak of the same history. The
    // steps offered above are dropped even when the form has none to give.
    w.undo_label = next_step_text(*this, true);
    w.redo_label = next_step_text(*this, false);
  }
  // Holds while the feature history still has work to finish or a replay is set; either one is
  // enough.
  w.undo_replaying = !history.idle() || features_column->replay.has_value();
  w.sidebar_visible = sidebar_visible(*this);
  w.inspector_visible = inspector_visible(*this);
  w.activity_shown = layout->activity_open;
  // The panel is set only with a camera selected: 0 for the capture tab and 1 for any other.
  if (camera) w.panel = prefs.tab == prefs::Tab::capture ? 0 : 1;
  w.picture = stage->picture.stage_frame.has_value();
  w.zoom_to_fit = stage->zoom.fit;
  w.zoom = stage->zoom.scale;
  w.histogram = features::picture_tools::histogram_shown(*picture_tools);
  w.focus_region = features::picture_tools::focus_shown(*picture_tools);
  w.image_only = layout->image_only;
  w.full_screen = full_screen;
  w.announced_update = update_checks->shared->announced;
  return w;
}

bool menus_covered(const Workbench& w) {
  // The menus' sheet flags are the open sheets': read without building
  // what else the menus read, as every update asks twice.
  return sheet_covers(w);
}

// Does nothing without a platform menu, or while no window of the program has the focus. Passing
// items spares building them again; with null, bar_menus makes its own from the same facts.
void Workbench::sync_global_menu(const std::vector<menus::Menu>* items) const {
  auto* global = platform::global_menu();
  if (!global || !layout->focused || !layout->focused_window) return;
  std::vector<menus::Pending> awaited;
  const menus::Window facts = menus_window(awaited);
  menus::native::sync(*global, *layout->focused_window,
                      items ? menus::desktop::bar_menus(menu_bar, facts, *items) : menus::desktop::bar_menus(menu_bar, facts));
}

std::vector<menus::Menu> Workbench::view_bar_menus(const menus::Window& facts) const {
  // Taken once: a later pass with no message between (a resize) makes them anew.
  std::optional<BarItems> made = std::exchange(bar_items_, std::nullopt);
  // The items are used only if the program's change count is still the one they were stamped with.
  // Otherwise they are dropped, already taken out of bar_items_, and built anew from the facts.
  if (made && made->made_at == ui::program_changes())
    return menus::desktop::bar_menus(menu_bar, facts, std::move(made->items));
  return menus::desktop::bar_menus(menu_bar, facts);
}

// A short path for messages that touch only the menu bar. True means the message is fully handled
// and out holds its task; false means nothing was changed and the caller must run the whole
// update.
bool Workbench::menu_bar_alone(const Message& message, Task& out) {
  // A message addressed to another window is not for this bar; one without an address is taken as
  // this window's.
  if (const auto* f = message.get<msg::ForWindow>(); f && f->window != window) return false;
  const auto* b = unwrapped(message).get<msg::MenuBar>();
  if (!b || !std::holds_alternative<menus::desktop::Event>(b->msg) || closing != host::Closing::no) return false;
  // While anything moves the clock must go on, for the content as for the rest.
  if (animating()) return false;
  std::vector<menus::Pending> awaited;
  const menus::Window facts = menus_window(awaited);
  // Made once for the update, the global menu and this pass's view.
  std::vector<menus::Menu> items = menus::desktop_items(facts);
  // The update runs on a copy, so when a command turns out to be chosen the copy is dropped and
  // the whole update can handle the same event from the untouched menu_bar.
  menus::desktop::State next = menu_bar;
  auto u = menus::desktop::update(next, b->msg, facts, items);
  // A chosen command acts on the window: the whole update performs it.
  if (u.said.command) return false;
  // From here the message is accepted, and there is no further return of false.
  menu_bar = std::move(next);
  ++window_changes_;
  // Nothing a sheet counts changed, so the bar is neither reset nor are the
  // window's accessible actions offered afresh; the global menu follows.
  sync_global_menu(&items);
  kept_content_.vouch(true, only_window, other_settings_window);
  // The items are moved away here, so the global menu has to be synced from them first. The stamp
  // is the change count at this point, which view_bar_menus compares before using them.
  bar_items_ = BarItems{ui::program_changes(), std::move(items)};
  out = lifted<msg::MenuBar>(std::move(u.task));
  return true;
}

// The full path works on menu_bar directly and handles every message of the bar, including the
// choices that menu_bar_alone turns down.
Task Workbench::menu_bar_message(const menus::desktop::Msg& m) {
  std::vector<menus::Pending> awaited;
  auto u = menus::desktop::update(menu_bar, m, menus_window(awaited));
  Task t = lifted<msg::MenuBar>(std::move(u.task));
  // A chosen command is not performed here: it is routed on as a MenuCommand, the same message
  // that edit_label and ends_merging read, while the bar's own task is returned.
  if (u.said.command) route_next(msg::MenuCommand{u.said.command->kind, u.said.command->payload});
  return t;
}

}  // namespace rudivedava::gui
