// The window's body around its stage: the animated panel, drawer and
// toolbar sizes, and what the toolbar and activity drawer show.
#include <algorithm>

#include <fmt/format.h>

#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/features/layout/layout_view.hpp"
#include "gui/network/health.hpp"
#include "gui/features/capture_panel/view/tags.hpp"
#include "gui/toolbar/toolbar_view.hpp"
#include "gui/format/format.hpp"
#include "storage/writer.hpp"
#include "gui/features/assistant/inputs.hpp"
#include "gui/workbench/workbench.hpp"
#include "gui/time_format/time_format.hpp"
#include "gui/toolkit/ui/map.hpp"

namespace rudivedava::gui {

namespace {

// What the toolbar tells of an operation the window awaits.
toolbar::Pending toolbar_pending(const menus::Pending& p) {
  using menus::OperationKind;
  using jobs::JobKind;
  toolbar::Pending t;
  t.camera = p.camera;
  t.all_cameras = !p.camera;
  t.feature = p.setting.value_or("");
  switch (p.kind) {
    case OperationKind::discover: t.kind = JobKind::discover; break;
    case OperationKind::network_scan: t.kind = JobKind::network_scan; break;
    case OperationKind::disconnect: t.kind = JobKind::disconnect; break;
    case OperationKind::start: t.kind = JobKind::start; break;
    case OperationKind::stop: t.kind = JobKind::stop; break;
    case OperationKind::capture: t.kind = JobKind::capture; break;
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
  std::error_code ec;
  const auto here = std::filesystem::current_path(ec);
  if (ec) return "the current folder";
  return home_relative_text(here, storage::capture_root().parent_path());
}

}  // namespace

bool Workbench::animating() const {
  const Motion m = motion();
  for (const AnimatedValue* v : {&discovery.welcome_anim, &settings.keys_anim})
    if (is_animating(*v, now, m)) return true;
  if (features::notices::animating(notices, notices_context())) return true;
  if (features::sheets::animating(sheets, now, m)) return true;
  if (features::layout::animating(layout, now, m)) return true;
  if (features::guide_sheet::animating(guide_sheet, now, m)) return true;
  if (features::picture_tools::animating(picture_tools, now, m)) return true;
  // The update check's spinner turns while the sheet or the Settings show
  // it, and its least showing time ends with a frame.
  if ((update_checks.open || settings.shown) && features::update_checks::checking_shown(update_checks, now) &&
      !screenshot_run)
    return true;
  // A refused address shakes its row and found cameras light up (not in
  // Efficient mode); a highlight may start a little later.
  if (!efficient()) {
    if (features::connect_bar::shaking(connect_bar, now)) return true;
    if (features::discovery::highlighting(discovery, now)) return true;
  }
  // The capture button's spinner turns while a capture runs.
  if (sidebar_visible() && features::capture_panel::capturing(capture_panel, selection)) return true;
  // So do the video panel's while a recording starts or stops.
  if (sidebar_visible() && (features::capture_panel::recording_all_for(capture_panel, selection) ||
                            features::video_panel::sent_for(video_panel, selection)))
    return true;
  // So does the mark of a command still running in the open activity panel.
  if (layout.activity_open && std::any_of(snapshot.activity.begin(), snapshot.activity.end(), [](const auto& a) {
        return features::activity_log::look_of(a) == features::activity_log::Look::running;
      }))
    return true;
  // The destinations sheet's spinner turns while a save or a folder test
  // runs, and a row just saved fades its highlight (a screenshot holds still).
  if (const auto* p = sheet_picker(); p && !screenshot_run) {
    if (p->editor && (p->editor->saving || p->editor->test_job)) return true;
    for (const auto& [name, at] : p->recent.changed_at)
      if (now >= at && now - at < p->recent.fade) return true;
  }
  return false;
}

stage::Animations Workbench::layout_animations() const {
  const Motion m = motion();
  stage::Animations a = features::layout::animations(layout, now, m);
  a.welcome = animated_value(discovery.welcome_anim, now, m);
  return a;
}

Size Workbench::stage_box(bool settled) const {
  const stage::Animations a = features::layout::animations(layout, now, motion(), settled);
  return stage::stage_size(layout.window_size, a, layout.image_only ? 0 : stream_watch::kStripHeight,
                           selected_camera() != nullptr);
}

void Workbench::retarget_layout(const session::CameraSnapshot* selected) {
  // Every pass comes here and mostly finds every target where it was: the
  // motion settings are read only for one that moved.
  std::optional<Motion> motion_now;
  const auto m = [&]() -> const Motion& {
    if (!motion_now) motion_now = motion();
    return *motion_now;
  };
  const auto retarget = [&](AnimatedValue& v, float target) {
    if (v.target() != target) animate_to(v, now, target, m());
  };
  const bool camera = selected != nullptr;
  features::layout::retarget(layout, layout_panels(), camera, now, m);
  retarget(discovery.welcome_anim, camera ? 0 : 1);
  features::sheets::retarget(sheets, sheet_covers(), now, m);
  features::guide_sheet::retarget(guide_sheet, now, m);
}


namespace {

// Everything the toolbar reads of the window at this pass.
toolbar::Model toolbar_model(const Workbench& w) {
  toolbar::Model m;
  const stage::Animations a = Inside::layout_animations(w);
  m.window_width = w.layout.window_size.width;
  m.left_open = a.sidebar;
  m.right_open = a.features;
  m.now = w.now;
  m.animation_start = w.video_panel.spinner_origin;
  m.screenshot = w.screenshot_run.has_value();
  m.reduce_motion = Inside::motion(w).reduce_motion;
  m.sidebar = Inside::sidebar_visible(w);
  m.wall_ms = static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(w.wall_clock().utc.time_since_epoch()).count()));
  const auto* camera = Inside::selected_camera(w);
  if (camera) {
    toolbar::Camera c;
    c.id = camera->info.id;
    c.scanner = Inside::capabilities(w, camera->info).document_scanner;
    if (camera->forwarding) c.output = source_display_text(*camera->forwarding);
    c.since_ms = camera->forwarding_since_ms;
    if (camera->forwarding_until_ms) c.until_ms = static_cast<std::int64_t>(*camera->forwarding_until_ms);
    c.summary = fmt::format("{} · {}", camera->info.transport.display(),
                            camera_display_name(w.families.get(), camera->info));
    c.stats = camera->transport;
    if (camera->transport) c.health_warnings = camera->transport->notes;
    c.connection = network::connection_hint(
        {camera->info.id, camera->info.address, Inside::capabilities(w, camera->info).network_scan},
        w.snapshot.network_scan, w.snapshot.cameras, Inside::stalled(w, *camera));
    m.camera = std::move(c);
  }
  std::vector<menus::Pending> awaited;
  (void)Inside::menus_window(w, awaited);
  for (const auto& p : awaited) m.pending.push_back(toolbar_pending(p));
  if (w.capture_panel.batch) m.pending.push_back({.kind = jobs::JobKind::capture, .all_cameras = true});
  if (const auto& last = w.capture_panel.last_capture) m.saved = toolbar::Model::Saved{last->camera, last->saved_at};
  const capture::PanelModel cm = Inside::capture_model(w);
  const CaptureTags tags = capture::capture_tags(cm);
  if (auto problem = capture::command_problem(cm)) m.capture_problem = tag_field_help(cm.output, tags).value_or(*problem);
  m.preview = cm.next_file;
  m.empty_tag = first_missing_tag(cm.output, tags);
  m.base = toolbar_base();
  m.destination = w.pickers.capture.selected;
  m.open_destinations = Message(msg::CaptureDestinations{::rudivedava::gui::destinations::Manage{}});
  m.quick_command = {assistant_msg(features::assistant::ShowPanel{true}), w.assistant.task_sheet_open};
  if (const auto& sheet = w.assistant.task_sheet; !w.assistant.task_sheet_open && sheet.task_on_view()) {
    const auto& used = sheet.status.totals;
    const auto& limits = sheet.limits;
    toolbar::AssistantProgress a{.rounds = used.rounds,
                                 .max_rounds = limits.max_rounds,
                                 .images = used.images,
                                 .max_images = limits.max_images,
                                 .captures = used.captures,
                                 .max_captures = limits.max_captures,
                                 .bytes = used.bytes,
                                 .max_bytes = limits.max_bytes,
                                 .elapsed_ms = sheet.clock.elapsed_ms + (sheet.clock.instant && w.now > *sheet.clock.instant
                                                                            ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(w.now - *sheet.clock.instant).count())
                                                                            : 0),
                                 .status = sheet.status.message,
                                 .approval = sheet.approval.has_value(),
                                 .show = assistant_msg(features::assistant::ShowPanel{true}),
                                 .stop = assistant_msg(features::assistant::task_input(features::assistant::tasks::input::Stop{}))};
    m.assistant = [a = std::move(a)](const Palette& p, float) { return toolbar::assistant_progress(a, p); };
  }
  m.resources = {resources_msg(features::resources::Open{true}), w.resources.open};
  m.analytics = {analytics_msg(features::analytics_sheet::ShowAnalytics{true}), w.measurements.sheet.open};
  if (auto other = Inside::other_participant_line(w))
    m.other_activity = toolbar::OtherActivity{other->text, other->tooltip};
  m.others_acted = w.client_activity.unseen;
  if (const auto status = Inside::resources_status(w); status.level != features::resources::Level::Undetermined)
    m.resources_status = std::pair{static_cast<std::uint8_t>(status.level), status.text};
  m.activity_open = w.layout.activity_open;
  m.unseen = w.activity_log.alert;
  m.history.undo = Inside::offered_step(w, true);
  m.history.redo = Inside::offered_step(w, false);
  m.history.replaying = !w.features_column.history.idle() || w.features_column.replay.has_value();
  if (w.notices.shown) {
    toolbar::Toast t{*w.notices.shown, animated_value(w.notices.fade, w.now, Inside::motion(w)), std::nullopt};
    // A capture's notice names the file whose picture the window made.
    if (const auto& last = w.capture_panel.last_capture; last && t.notice.detail == last->path) t.thumbnail = last->thumbnail;
    m.toast = std::move(t);
  }
  if (!camera) m.welcome_warnings = Inside::welcome_model(w).issues.value_or("");
  m.sheet_open = Inside::menus_covered(w);
  m.network_report_open = w.discovery.network_open;
  return m;
}

}  // namespace

ui::Element<Message> Workbench::toolbar(const Palette& palette) const {
  return toolbar::view(toolbar_model(*this), palette);
}

ui::Element<Message> Workbench::activity_panel(const Palette& palette) const {
  // A camera the session knows reads as its model and address (or serial
  // number); any other as its id, its sign-in part hidden.
  std::vector<std::pair<std::string, std::string>> cameras;
  for (const auto& c : snapshot.cameras)
    cameras.emplace_back(c.info.id, fmt::format("{} {}", c.info.model,
                                                format::camera_title(families.get(), c.info.address, c.info.serial)));
  // The rows are worked out as they come into view, from copies kept
  // while the session's lists stay the same.
  if (!activity_copy_ || *activity_copy_ != snapshot.activity)
    activity_copy_ = std::make_shared<const std::vector<session::activity::SessionActivity>>(snapshot.activity);
  const auto& badge = activity_log.last_pass;
  const session::log::LogList& logs = drawer_logs();
  auto keys = badge && badge->logs.shares(logs) ? activity_log.line_keys : nullptr;
  auto m = features::layout::activity_model(logs, std::move(keys), activity_copy_, std::move(cameras), own_actors(),
                                            layout.activity_camera);
  m.copied = features::copied_and_dismissed::activity_log_copied(copied_and_dismissed, now);
  m.spinner_phase = capture::spinner_index(now, video_panel.spinner_origin, screenshot_run.has_value());
  return ui::map(features::layout::activity_panel(m, palette), layout_msg);
}

}  // namespace rudivedava::gui
