// The window's body around its stage: the animated panel, drawer and
// toolbar sizes, and what the toolbar and activity drawer show.
#include <algorithm>

#include <fmt/format.h>

#include "gui/capture/pieces.hpp"
#include "gui/features/layout/view.hpp"
#include "gui/format/format.hpp"
#include "gui/workbench/workbench.hpp"
#include "gui/time_format/time_format.hpp"

namespace rudivedava::gui {

bool Workbench::animating() const {
  const Motion m = motion();
  for (const AnimatedValue* v : {&discovery.welcome_anim, &settings.keys_anim})
    if (is_animating(*v, now, m)) return true;
  if (features::notices::animating(notices, notices_context())) return true;
  if (features::sheets::animating(sheets, now, m)) return true;
  if (features::layout::animating(layout, now, m)) return true;
  if (features::guide_sheet::animating(guide_sheet, now, m)) return true;
  if (features::picture_tools::animating(picture_tools, now, m)) return true;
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
  features::sheets::retarget(sheets, open_sheets(), now, m);
  features::guide_sheet::retarget(guide_sheet, now, m);
}


ui::Element<Message> Workbench::toolbar(const Palette& palette) const {
  const auto* camera = selected_camera();
  features::layout::ToolbarModel m;
  m.sidebar_shown = sidebar_visible();
  m.scanner = camera && camera->info.profile.kind == camera_profile::CameraKind::document_scanner;
  m.capture_free = camera && !features::capture_panel::capturing(capture_panel, selection);
  m.capture_all = snapshot.cameras.size() > 1;
  m.activity_open = layout.activity_open;
  m.alert = activity_log.alert;
  return features::layout::toolbar(m, palette);
}

ui::Element<Message> Workbench::activity_panel(const Palette& palette) const {
  // A camera the session knows reads as its model and address (or serial
  // number); any other as its id, its sign-in part hidden.
  const auto camera_text = [this](const std::string& id) -> std::optional<std::string> {
    for (const auto& c : snapshot.cameras)
      if (c.info.id == id)
        return fmt::format("{} {}", c.info.model, format::camera_title(families.get(), c.info.address, c.info.serial));
    return std::nullopt;
  };
  auto m = features::layout::activity_model(snapshot, camera_text, own_actors(), layout.activity_camera);
  m.copied = features::copied_and_dismissed::activity_log_copied(copied_and_dismissed, now);
  m.spinner_phase = capture::spinner_index(now, video_panel.spinner_origin, screenshot_run.has_value());
  return features::layout::activity_panel(m, palette);
}

}  // namespace rudivedava::gui
