// The exposure tools and the focus region over the live picture, measured on
// their own thread, and the flash that marks a capture on the picture.
#include <cmath>

#include <fmt/format.h>

#include "gui/mod/workbench.hpp"

namespace rudivedava::gui {

namespace {

using namespace std::chrono_literals;

bool scopeless(camera_profile::CameraKind kind) {
  using K = camera_profile::CameraKind;
  return kind == K::line_scan || kind == K::depth || kind == K::thermal;
}

}  // namespace

bool Workbench::scopes_offered() const {
  const auto* c = selected_camera();
  return !c || !scopeless(c->info.profile.kind);
}

void Workbench::note_frame(const types::SharedFrame& frame, bool throttled) {
  if (!frame || (!scope_throttle.exposure_open && !scope_throttle.focus_open)) return;
  if (!scopes_offered()) {
    exposure_stats.reset();
    focus_track.clear();
    return;
  }
  scope_throttle.focus_region = focus_track.region;
  if (auto ask = scope_throttle.note_frame(*frame, now, throttled)) {
    if (!measure_worker) measure_worker = std::make_shared<scopes::MeasureWorker>();
    measure_worker->submit(frame, *ask);
  }
}

void Workbench::take_measurements() {
  if (!measure_worker) return;
  for (auto& m : measure_worker->take()) {
    if (m.exposure_asked && scope_throttle.exposure_open) exposure_stats = m.exposure;
    if (m.focus_asked && m.sharpness && scope_throttle.focus_open) focus_track.push(*m.sharpness);
  }
}

void Workbench::measure_latest(bool exposure, bool focus) {
  if (!selection) return;
  std::optional<session::LatestFrame> latest;
  try {
    latest = session->latest_frame(*selection);
  } catch (const std::exception&) {
    return;
  }
  if (!latest || !latest->frame) return;
  // Only the tools asked for: the other keeps its throttle.
  auto throttle = scope_throttle;
  throttle.exposure_open = exposure && scope_throttle.exposure_open;
  throttle.focus_open = focus && scope_throttle.focus_open;
  throttle.focus_region = focus_track.region;
  if (auto ask = throttle.note_frame(*latest->frame, now, false)) {
    if (ask->exposure) scope_throttle.exposure_frame = throttle.exposure_frame, scope_throttle.exposure_at = now;
    if (ask->focus) scope_throttle.focus_frame = throttle.focus_frame, scope_throttle.focus_at = now;
    if (!measure_worker) measure_worker = std::make_shared<scopes::MeasureWorker>();
    measure_worker->submit(latest->frame, *ask);
  }
}

void Workbench::sample_focus(std::chrono::nanoseconds interval) {
  if (!selection || !scopes_offered()) return;
  std::optional<session::LatestFrame> latest;
  try {
    latest = session->latest_frame(*selection);
  } catch (const std::exception&) {
    return;
  }
  if (!latest || !latest->frame) return;
  scope_throttle.focus_region = focus_track.region;
  if (auto ask = scope_throttle.sample_focus(*latest->frame, now, interval)) {
    if (!measure_worker) measure_worker = std::make_shared<scopes::MeasureWorker>();
    measure_worker->submit(latest->frame, *ask);
  }
}

void Workbench::flash_for(const std::optional<std::string>& camera) {
  flash_camera = camera;
  flash_anim.jump(1);
  animate_to(flash_anim, now, 0, motion());
}

Task Workbench::scope_message(const Message& m, bool& handled) {
  handled = true;
  if (m.is<msg::ToggleHistogram>()) {
    if (!scopes_offered()) return {};
    scope_throttle.exposure_open = !scope_throttle.exposure_open;
    animate_to(histogram_anim, now, scope_throttle.exposure_open ? 1 : 0, motion());
    if (scope_throttle.exposure_open) measure_latest(true, false);
    else exposure_stats.reset();
    return {};
  }
  if (m.is<msg::ToggleFocusRegion>()) {
    if (!scopes_offered()) return {};
    focus_scope_open = !focus_scope_open;
    scope_throttle.focus_open = focus_scope_open;
    focus_track.clear();
    animate_to(focus_region_anim, now, focus_scope_open ? 1 : 0, motion());
    if (focus_scope_open) measure_latest(false, true);
    return {};
  }
  if (const auto* r = m.get<msg::RegionDragged>()) {
    focus_track.region = {static_cast<float>(r->region.x), static_cast<float>(r->region.y),
                          static_cast<float>(r->region.width), static_cast<float>(r->region.height)};
    if (focus_track.count() > 0) focus_track.reset_pending = true;
    // The region moved: the frame measured before no longer counts, its time does.
    scope_throttle.focus_frame.reset();
    sample_focus(scopes::kFocusEvery);
    return {};
  }
  if (m.is<msg::RegionCleared>()) {
    scope_throttle.focus_frame.reset();
    scope_throttle.focus_at.reset();
    return {};
  }
  if (m.is<msg::RegionDone>()) {
    sample_focus(std::chrono::nanoseconds(0));
    return {};
  }
  if (const auto* f = m.get<msg::FocusMetric>()) {
    if (f->metric < scopes::kMetrics.size()) focus_track.select_metric(scopes::kMetrics[f->metric]);
    return {};
  }
  if (m.is<msg::ResetFocusTrack>()) {
    focus_track.clear();
    measure_latest(false, true);
    return {};
  }
  if (m.is<msg::ExposureFeature>()) {
    const auto* c = selected_camera();
    if (!c) return {};
    const auto name = inspector::exposure_feature_names(*c->features);
    if (!name) return {};
    // The feature's row comes into view with the Features column.
    feature_search.clear();
    return handle_message(msg::ShowCameraFeatures{}).join(Task::operation([id = ui::named_id(fmt::format(
                                                                               "feature:{}", *name))] {
      return std::make_unique<FocusById>(id);
    }));
  }
  handled = false;
  return {};
}

void Workbench::tools_model(stage::Model& m) const {
  m.scopes_offered = scopes_offered();
  m.histogram_shown = scope_throttle.exposure_open;
  m.focus_region_shown = focus_scope_open;
  const auto* f = picture.stage_frame ? &*picture.stage_frame : nullptr;
  if (!f) return;
  const Size image{static_cast<float>(f->frame_width), static_cast<float>(f->frame_height)};
  const std::optional<float> shown =
      zoom.fit ? std::nullopt : std::optional<float>(camera_view::displayed_zoom(zoom, f->frame_width, f->frame_height));
  // The flash marks every camera's picture, the tools only some.
  const float flash = animated_value(flash_anim, now, motion());
  if (flash > 0.001f && (!flash_camera || flash_camera == selection))
    m.flash = stage::Flash{shown, image, flash, !motion().reduce_motion};
  if (!m.scopes_offered) return;
  const float histogram = animated_value(histogram_anim, now, motion());
  const float focus = animated_value(focus_region_anim, now, motion());
  if (focus > 0.01f) {
    scopes::RegionEditor e;
    const auto latest = focus_track.latest();
    const float peak = focus_track.selected_peak();
    e.label = latest ? fmt::format("{}  {}%", scopes::format_score(*latest),
                                   peak > 0 ? static_cast<int>(std::lround(*latest / peak * 100)) : 0)
                     : std::string(scopes::metric_name(focus_track.metric));
    e.zoom = shown;
    e.region = focus_track.region;
    e.image_size = image;
    e.opacity = focus;
    m.region_editor = std::move(e);
  }
  if (histogram > 0.01f || focus > 0.01f) {
    scopes::ToolsModel t;
    t.exposure = exposure_stats;
    t.focus = &focus_track;
    if (const auto* c = selected_camera())
      if (auto name = inspector::exposure_feature_names(*c->features))
        t.exposure_noun = std::string(inspector::exposure_noun(*name));
    t.histogram_fade = histogram;
    t.focus_fade = focus;
    t.available = stage_box(false);
    m.tools_width = scopes::compact(t.available) ? 244 : 284;
    m.tools = std::move(t);
  }
}

}  // namespace rudivedava::gui
