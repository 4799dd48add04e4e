// The window's body around its stage: the animated panel, drawer and
// toolbar sizes, and what the activity drawer shows (toolbar.cpp builds the
// toolbar).
#include <algorithm>

#include <fmt/format.h>

#include "gui/features/activity_log/activity_log.hpp"
#include "gui/features/capture_panel/capture_panel.hpp"
#include "gui/features/client_activity/client_activity.hpp"
#include "gui/features/connect_bar/connect_bar.hpp"
#include "gui/features/copied_and_dismissed/copied_and_dismissed.hpp"
#include "gui/features/destinations/destinations.hpp"
#include "gui/features/discovery/discovery.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/layout/layout_view.hpp"
#include "gui/features/notices/notices.hpp"
#include "gui/features/picture_tools/picture_tools.hpp"
#include "gui/features/settings_window/settings_window.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/features/status_strip/status_strip.hpp"
#include "gui/features/storage_limits/storage_limits.hpp"
#include "gui/features/video_panel/video_panel.hpp"
#include "gui/format/format.hpp"
#include "gui/network/health.hpp"
#include "gui/time_format/time_format.hpp"
#include "gui/toolbar/toolbar_view.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/workbench/workbench.hpp"
#include "storage/writer.hpp"

namespace rudivedava::gui {


bool Workbench::animating() const {
  const Motion m = motion(*this);
  for (const AnimatedValue* v : {&discovery->welcome_anim, &settings->keys_anim, &video_panel->output_anim,
                                 &client_activity->client_activity_fade})
    if (is_animating(*v, now, m)) return true;
  if (features::notices::animating(*notices, notices_context(false))) return true;
  if (features::sheets::animating(*sheets, now, m)) return true;
  if (features::layout::animating(*layout, now, m)) return true;
  if (features::guide_sheet::animating(*guide_sheet, now, m)) return true;
  if (features::picture_tools::animating(*picture_tools, now, m)) return true;
  if (features::storage_limits::animating(*storage_limits, now, m)) return true;
  if (features::status_strip::animating(*status_strip, now, m)) return true;
  if (features::features_column::animating(*features_column, now, m)) return true;
  // The update check's spinner turns while the sheet or the Settings show
  // it, and its least showing time ends with a frame.
  if ((update_checks->open || settings->shown) && features::update_checks::checking_shown(*update_checks, now) &&
      !screenshot_run)
    return true;
  // A refused address shakes its row, found cameras light up and marked
  // features fade (not in Efficient mode, where no animation keeps the
  // window drawing); a highlight may start a little later.
  if (!efficient(*this)) {
    if (features::connect_bar::shaking(*connect_bar, now)) return true;
    if (features::discovery::highlighting(*discovery, now)) return true;
    // A feature's row marked by a jump to it, and a field whose write was
    // accepted, fade their marks.
    if (features::features_column::highlighting(*features_column, now) && !screenshot_run) return true;
  }
  // The capture button's spinner turns while a capture runs.
  if (sidebar_visible(*this) && features::capture_panel::capturing(*capture_panel, selection)) return true;
  // So do the video panel's while a recording starts or stops.
  if (sidebar_visible(*this) && (features::capture_panel::recording_all_for(*capture_panel, selection) ||
                            features::video_panel::sent_for(*video_panel, selection)))
    return true;
  // So does the mark of a command still running in the open activity panel.
  if (layout->activity_open && std::any_of(snapshot.activity.begin(), snapshot.activity.end(), [](const auto& a) {
        return features::activity_log::look_of(a) == features::activity_log::Look::running;
      }))
    return true;
  // The destinations sheet's spinner turns while a save or a folder test
  // runs, and a row just saved fades its highlight (a screenshot holds still).
  if (const auto* p = sheet_picker(*this); p && !screenshot_run) {
    if (p->editor && (p->editor->saving || p->editor->test_job)) return true;
    for (const auto& [name, at] : p->recent.changed_at)
      if (now >= at && now - at < p->recent.fade) return true;
  }
  return false;
}

stage::Animations layout_animations(const Workbench& w) {
  const Motion m = motion(w);
  stage::Animations a = features::layout::animations(*w.layout, w.now, m);
  a.welcome = animated_value(w.discovery->welcome_anim, w.now, m);
  return a;
}

Size Workbench::stage_box(bool settled) const {
  const stage::Animations a = features::layout::animations(*layout, now, motion(*this), settled);
  return stage::stage_size(layout->window_size, a, layout->image_only ? 0 : stream_watch::kStripHeight,
                           selected_camera() != nullptr);
}

void Workbench::retarget_layout(const session::CameraSnapshot* selected, bool covered) {
  // Every pass comes here and mostly finds every target where it was: the
  // motion settings are read only for one that moved.
  std::optional<Motion> motion_now;
  const auto m = [&]() -> const Motion& {
    if (!motion_now) motion_now = motion(*this);
    return *motion_now;
  };
  const auto retarget = [&](AnimatedValue& v, float target) {
    if (v.target() != target) animate_to(v, now, target, m());
  };
  const bool camera = selected != nullptr;
  features::layout::retarget(*layout, layout_panels(*this), camera, now, m);
  retarget(discovery->welcome_anim, camera ? 0 : 1);
  features::sheets::retarget(*sheets, covered, now, m);
  features::guide_sheet::retarget(*guide_sheet, now, m);
  features::video_panel::retarget(*video_panel, prefs, now, m);
  features::storage_limits::retarget(*storage_limits, panel_sections.storage_open, now, m);
  features::features_column::retarget(*features_column, now, m);
  features::client_activity::retarget(*client_activity, layout->activity_open, now, m);
  features::status_strip::retarget(
      *status_strip, camera && features::status_strip::alerting(features::status_strip::stream_health(*status_strip, health_context())),
      screenshot_run.has_value(), now, m);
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
  const auto& badge = activity_log->last_pass;
  const session::log::LogList& logs = drawer_logs();
  auto keys = badge && badge->logs.shares(logs) ? activity_log->line_keys : nullptr;
  auto m = features::layout::activity_model(logs, std::move(keys), activity_copy_, std::move(cameras),
                                            own_actors(*this), layout->activity_camera);
  m.copied = features::copied_and_dismissed::activity_log_copied(*copied_and_dismissed, now);
  m.spinner_phase = pieces::spinner_index(now, video_panel->spinner_origin, screenshot_run.has_value());
  return lifted<msg::Layout>(features::layout::activity_panel(m, palette));
}



}  // namespace rudivedava::gui
