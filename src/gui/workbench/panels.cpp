// The window's body around its stage: the animated panel, drawer and
// toolbar sizes, and what the toolbar and activity drawer show.
#include <algorithm>

#include <fmt/format.h>

#include "gui/features/layout/view.hpp"
#include "gui/format/format.hpp"
#include "gui/workbench/workbench.hpp"
#include "gui/time_format/time_format.hpp"

namespace rudivedava::gui {

namespace {

std::string actor_text(const session::SessionActor& actor) {
  return fmt::format("{} · {}", actor.name.empty() ? actor.id : actor.name,
                     actor.kind == session::ActorKind::agent ? "AI agent" : "Human");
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
  features::layout::ActivityModel m;
  // Newest first; the camera asked about is marked.
  constexpr std::size_t kShown = 200;
  for (auto it = snapshot.activity.rbegin(); it != snapshot.activity.rend() && m.lines.size() < kShown; ++it) {
    const auto& a = *it;
    const std::int64_t at = static_cast<std::int64_t>(a.finished_at_ms.value_or(a.submitted_at_ms));
    features::layout::ActivityLine line;
    line.id = a.id;
    line.time = time_format::format_local(at).value_or(time_format::timestamp_text());
    line.head = a.label;
    if (a.camera) {
      const std::string camera = format::camera_label(families.get(), *a.camera);
      if (line.head.find(camera) == std::string::npos) line.head += " · " + camera;
    }
    line.state = fmt::format("{} · {}", features::activity_log::frames_text(a), actor_text(a.actor));
    line.failed = a.state == session::activity::ActivityState::failed;
    line.detail = a.detail;
    line.marked = layout.activity_camera && a.camera == layout.activity_camera;
    m.lines.push_back(std::move(line));
  }
  m.copied = features::copied_and_dismissed::activity_log_copied(copied_and_dismissed, now);
  return features::layout::activity_panel(m, palette);
}

}  // namespace rudivedava::gui
