// The window's toolbar: what it reads of the window at each pass, and its
// view (panels.cpp holds the body around the stage).
#include <algorithm>

#include <fmt/format.h>

#include "gui/features/activity_log/activity_log.hpp"
#include "gui/features/capture_panel/capture_panel.hpp"
#include "gui/features/capture_panel/view/tags.hpp"
#include "gui/features/client_activity/client_activity.hpp"
#include "gui/features/destinations/destinations.hpp"
#include "gui/features/discovery/discovery.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/measurements/measurements.hpp"
#include "gui/features/notices/notices.hpp"
#include "gui/features/resources/resources.hpp"
#include "gui/features/video_panel/video_panel.hpp"
#include "gui/format/format.hpp"
#include "gui/network/health.hpp"
#include "gui/time_format/time_format.hpp"
#include "gui/toolbar/toolbar_view.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/workbench/workbench.hpp"
#include "storage/writer.hpp"

namespace rudivedava::gui {

namespace {

// What the toolbar tells of an operation the window awaits.
toolbar::Pending toolbar_pending(const menus::Pending& p) {
  using menus::OperationKind;
  using jobs::JobKind;
  toolbar::Pending t;
  t.camera = p.camera;
  t.all_cameras = !p.camera;
  // An operation that names no setting leaves this text empty.
  t.feature = p.setting.value_or("");
  // There is no default case: a kind added to OperationKind needs its own line here, or t.kind
  // keeps the value Pending starts with.
  switch (p.kind) {
    case OperationKind::discover: t.kind = JobKind::discover; break;
    case OperationKind::network_scan: t.kind = JobKind::network_scan; break;
    case OperationKind::disconnect: t.kind = JobKind::disconnect; break;
    case OperationKind::start: t.kind = JobKind::start; break;
    case OperationKind::stop: t.kind = JobKind::stop; break;
    case OperationKind::capture: t.kind = JobKind::capture; break;
    // Both exposure kinds share auto_control; only manual_exposure becomes manual, so the toolbar
    // cannot tell the first two apart.
    case OperationKind::auto_exposure:
    case OperationKind::exposure: t.kind = JobKind::auto_control; break;
    case OperationKind::manual_exposure: t.kind = JobKind::manual; break;
    case OperationKind::features: t.kind = JobKind::features; break;
    case OperationKind::schedule: t.kind = JobKind::schedule; break;
    case OperationKind::forward: t.kind = JobKind::forward; break;
    case OperationKind::stop_forward: t.kind = JobKind::stop_forward; break;
    case OperationKind::set: t.kind = JobKind::set; break;
    case OperationKind::set_many: t.kind = JobKind::set_many; break;
    case OperationKind::apply_setup: t.kind = JobKind::apply_setup; break;
  }
  // The window's forwards are the video panel's recordings.
  t.recording = t.kind == JobKind::forward || t.kind == JobKind::stop_forward;
  // Only discovery and the scan go to no camera in particular.
  t.all_cameras = !p.camera && t.kind != JobKind::discover && t.kind != JobKind::network_scan;
  return t;
}

// The folder a relative next file lies under, the home folder written "~".
std::string toolbar_base() {
  // The error code form of current_path does not throw for a folder that was removed or cannot be
  // read; the plain words below stand in for the path then.
  std::error_code ec;
  const auto here = std::filesystem::current_path(ec);
  if (ec) return "the current folder";
  // The parent of the capture root serves as the home folder that is shortened.
  return home_relative_text(here, storage::capture_root().parent_path());
}



// Everything the toolbar reads of the window at this pass.
toolbar::Model toolbar_model(const Workbench& w) {
  toolbar::Model m;
  const stage::Animations a = layout_animations(w);
  m.window_width = w.layout->window_size.width;
  m.left_open = a.sidebar;
  m.right_open = a.features;
  m.now = w.now;
  m.animation_start = w.video_panel->spinner_origin;
  m.screenshot = w.screenshot_run.has_value();
  m.reduce_motion = motion(w).reduce_motion;
  m.sidebar = sidebar_visible(w);
  // Clamped to zero before the cast to unsigned: a clock 5 ms before the epoch would otherwise
  // become 18446744073709551611 instead of 0.
  m.wall_ms = static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(w.wall_clock().utc.time_since_epoch()).count()));
  const auto* camera = Inside::selected_camera(w);
  // Without a selected camera m.camera stays unset, and the welcome warnings near the end are
  // filled instead.
  if (camera) {
    toolbar::Camera c;
    c.id = camera->info.id;
    c.scanner = capabilities(w, camera->info).document_scanner;
    if (camera->forwarding) c.output = source_display_text(*camera->forwarding);
    c.since_ms = camera->forwarding_since_ms;
    // Converted only when an end is set, so a forward without one leaves until_ms as it starts.
    if (camera->forwarding_until_ms) c.until_ms = static_cast<std::int64_t>(*camera->forwarding_until_ms);
    c.summary = fmt::format("{} · {}", camera->info.transport.display(),
                            camera_display_name(w.families.get(), camera->info));
    c.stats = camera->transport;
    if (camera->transport) c.health_warnings = camera->transport->notes;
    // The hint weighs this camera's id, address and scan ability against the last network scan and
    // the other cameras; whether it has stalled comes from the same check the status strip's
    // records feed.
    c.connection = network::connection_hint(
        {camera->info.id, camera->info.address, capabilities(w, camera->info).network_scan},
        w.snapshot.network_scan, w.snapshot.cameras, stalled(w, *camera));
    m.camera = std::move(c);
  }
  // menus_window is called for what it appends to awaited; the menu state it returns is not needed
  // here.
  std::vector<menus::Pending> awaited;
  (void)Inside::menus_window(w, awaited);
  for (const auto& p : awaited) m.pending.push_back(toolbar_pending(p));
  // A batch capture is not tied to one camera, so it is added by hand as one entry for all
  // cameras, besides what the menus report.
  if (w.capture_panel->batch) m.pending.push_back({.kind = jobs::JobKind::capture, .all_cameras = true});
  if (const auto& last = w.capture_panel->last_capture) m.saved = toolbar::Model::Saved{last->camera, last->saved_at};
  const capture::PanelModel cm = Inside::capture_model(w);
  // Made once from the capture model and used twice below, so the problem's wording and the marked
  // empty tag follow the same tags.
  const CaptureTags tags = capture::capture_tags(cm);
  // The tag help only rewords a problem that exists: with no command problem it is not asked for,
  // and where it has nothing to say the problem's own text stays.
  if (auto problem = capture::command_problem(cm)) m.capture_problem = tag_field_help(cm.output, tags).value_or(*problem);
  m.preview = cm.next_file;
  m.empty_tag = first_missing_tag(cm.output, tags);
  m.base = toolbar_base();
  m.destination = w.pickers->capture.selected;
  m.open_destinations = Message(msg::CaptureDestinations{::rudivedava::gui::destinations::Manage{}});
  m.quick_command = {assistant_msg(features::assistant::ShowPanel{true}), assistant_panel_open(w)};
  // The closure owns the progress, moved into it, so the view can draw it after this function has
  // returned. Its float argument is not used.
  if (auto a = assistant_progress(w))
    m.assistant = [a = std::move(*a)](const Palette& p, float) { return toolbar::assistant_progress(a, p); };
  // Each of these pairs holds the message a button sends and whether its sheet is open already.
  m.resources = {resources_msg(features::resources::Open{true}), w.resources->open};
  m.analytics = {analytics_msg(features::analytics_sheet::ShowAnalytics{true}), w.measurements->sheet.open};
  if (auto other = other_participant_line(w))
    m.other_activity = toolbar::OtherActivity{other->text, other->tooltip};
  m.others_acted = w.client_activity->unseen;
  m.others_mark = animated_value(w.client_activity->client_activity_fade, w.now, motion(w));
  // An undetermined level leaves resources_status unset, so the view can tell "not known yet" from
  // a real level.
  if (const auto status = resources_status(w); status.level != features::resources::Level::Undetermined)
    m.resources_status = std::pair{static_cast<std::uint8_t>(status.level), status.text};
  m.activity_open = w.layout->activity_open;
  m.unseen = w.activity_log->alert;
  // The flag picks the direction: true asks for the step to undo, false for the one to redo.
  m.history.undo = offered_step(w, true);
  m.history.redo = offered_step(w, false);
  // True while the history still works on a step or a replay is held, either of which is enough.
  m.history.replaying = !w.features_column->history.idle() || w.features_column->replay.has_value();
  if (w.notices->shown) {
    // Starts without a thumbnail; one is added below only when the notice's detail equals the last
    // capture's path, so an unrelated notice does not carry that picture.
    toolbar::Toast t{*w.notices->shown, animated_value(w.notices->fade, w.now, motion(w)), std::nullopt};
    // A capture's notice names the file whose picture the window made.
    if (const auto& last = w.capture_panel->last_capture; last && t.notice.detail == last->path) t.thumbnail = last->thumbnail;
    m.toast = std::move(t);
  }
  // The welcome model is built only when no camera is selected; a model without issues gives an
  // empty text.
  if (!camera) m.welcome_warnings = Inside::welcome_model(w).issues.value_or("");
  m.sheet_open = menus_covered(w);
  m.network_report_open = w.discovery->network_open;
  return m;
}

}  // namespace

// The model is gathered afresh on each call and the view is given only it and the palette, so
// whatever the toolbar is to show has to be added to toolbar_model first.
ui::Element<Message> Workbench::toolbar(const Palette& palette) const {
  return toolbar::view(toolbar_model(*this), palette);
}

}  // namespace rudivedava::gui
