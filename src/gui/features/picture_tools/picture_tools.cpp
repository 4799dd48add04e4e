/*
 * Runs the tools as a loop between the window and a measuring thread. Frames go out through
 * note_frame as they come, or through measure_latest and sample_focus when a message needs the
 * newest one at once; the throttle in the state decides whether a measurement is due.
 * take_measurements brings the results back into the state, and model draws from there. update and
 * put_back_tools both work the switches, so a tool's flags and its animation have to change
 * together. tools_view and put_back_tools are a pair: what one writes by position the other reads
 * by position.
 */
#include "gui/features/picture_tools/picture_tools.hpp"

#include <cmath>

#include <fmt/format.h>

#include "gui/features/features_column/feature_editor.hpp"
#include "gui/scopes/region_editor.hpp"
#include "gui/scopes/tools.hpp"
#include "gui/values/values.hpp"
#include "match/match.hpp"

namespace rudivedava::gui::features::picture_tools {

namespace {

// Kinds are excluded by name, so a kind added to the enum has the tools until it is listed here.
bool scopeless(camera_profile::CameraKind kind) {
  using K = camera_profile::CameraKind;
  return kind == K::line_scan || kind == K::depth || kind == K::thermal;
}

// The worker is made at the first measurement submitted, so a window whose tools stay closed has
// none. It is held by a shared pointer, so copies of the state made after that share one worker.
scopes::MeasureWorker& worker(State& state) {
  if (!state.worker) state.worker = std::make_shared<scopes::MeasureWorker>();
  return *state.worker;
}

// Gives a frame only when there is something to measure: no camera, no session, an empty answer
// and an exception from the session all come back as none, so a failed fetch skips a measurement
// instead of failing the message being handled.
std::optional<session::LatestFrame> latest(const Context& context) {
  if (!context.selected || !context.session) return std::nullopt;
  try {
    auto frame = context.session->latest_frame(context.selected->info.id);
    if (!frame || !frame->frame) return std::nullopt;
    return frame;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Measures the newest frame for the tools asked for; the other keeps its throttle.
void measure_latest(State& state, const Context& context, bool exposure, bool focus) {
  const auto frame = latest(context);
  if (!frame) return;
  // The asking is done on a copy in which the tool not wanted counts as closed. With both tools
  // open and only exposure wanted, the copy has focus_open false, so the request leaves focus out.
  auto throttle = state.throttle;
  throttle.exposure_open = exposure && state.throttle.exposure_open;
  throttle.focus_open = focus && state.throttle.focus_open;
  throttle.focus_region = state.focus_track.region;
  if (auto ask = throttle.note_frame(*frame->frame, context.now, false)) {
    // Only what was really asked for is written back. Copying the whole throttle back would close
    // the other tool, since the copy may have its flag turned off.
    if (ask->exposure)
      state.throttle.exposure_frame = throttle.exposure_frame, state.throttle.exposure_at = context.now;
    if (ask->focus) state.throttle.focus_frame = throttle.focus_frame, state.throttle.focus_at = context.now;
    worker(state).submit(frame->frame, *ask);
  }
}

// Works on the state's own throttle, unlike measure_latest, so the frame and time it notes count
// for the frames that follow. The interval is the caller's: kFocusEvery while a drag goes on, zero
// when it ends.
void sample_focus(State& state, const Context& context, std::chrono::nanoseconds interval) {
  if (!offered(context)) return;
  const auto frame = latest(context);
  if (!frame) return;
  state.throttle.focus_region = state.focus_track.region;
  if (auto ask = state.throttle.sample_focus(*frame->frame, context.now, interval))
    worker(state).submit(frame->frame, *ask);
}

// Keeps the switch, the throttle's flag and the animation in step. The scores are left alone, so a
// caller that wants them to start again clears the track itself.
void set_focus(State& state, bool open, const Context& context) {
  state.focus_open = open;
  state.throttle.focus_open = open;
  animate_to(state.focus_region_anim, context.now, open ? 1 : 0, context.motion);
}

}  // namespace

void tools_view(const State& state, local_history::Snapshot& into) {
  const auto& t = state.focus_track;
  into.exposure_scope_open = state.throttle.exposure_open;
  into.focus_scope_open = state.focus_open;
  into.focus_region = {t.region.x, t.region.y, t.region.width, t.region.height};
  into.focus_metric = static_cast<std::uint8_t>(t.metric);
  auto& peak = into.focus_peak;
  // The snapshot passed in may hold earlier samples, so they are emptied before the new ones are
  // added.
  peak.samples.clear();
  for (const auto& s : t.samples) peak.samples.push_back({s.laplacian, s.tenengrad, s.brenner, s.variance});
  peak.peaks = t.peak;
  peak.peak = t.selected_peak();
  peak.reached = t.peaks_reached;
  // The order matters here and in the samples above: put_back_tools reads flags[0] as at_peak and
  // flags[1] as focus_region_shown.
  peak.flags = {t.at_peak, t.focus_region_shown};
}

// Only fields that differ between the two snapshots are touched, so state changed elsewhere is not
// overwritten by a step that did not concern it. The measurements wanted are gathered in two flags
// and made once at the end, when the region and switches have their final values.
void put_back_tools(State& state, const local_history::Snapshot& from, const local_history::Snapshot& to,
                    bool keeps_history, const Context& context) {
  auto& track = state.focus_track;
  bool measure_exposure = false, measure_focus = false;
  if (from.focus_scope_open != to.focus_scope_open) {
    set_focus(state, to.focus_scope_open, context);
    track.clear();
    track.peaks_reached = 0;
    measure_focus = to.focus_scope_open;
  }
  // An index outside the metrics list is passed over and the current metric stays.
  if (from.focus_metric != to.focus_metric && to.focus_metric < scopes::kMetrics.size())
    track.select_metric(scopes::kMetrics[to.focus_metric]);
  if (from.focus_region != to.focus_region) {
    const auto& r = to.focus_region;
    track.region = {r[0], r[1], r[2], r[3]};
    track.clear();
    track.peaks_reached = 0;
    // With the measured frame forgotten, the same picture can be measured again for the new
    // region, which matters when no newer frame is coming.
    state.throttle.focus_frame.reset();
    measure_focus = measure_focus || state.focus_open;
  }
  if (from.exposure_scope_open != to.exposure_scope_open) {
    state.throttle.exposure_open = to.exposure_scope_open;
    animate_to(state.histogram_anim, context.now, to.exposure_scope_open ? 1 : 0, context.motion);
    if (!to.exposure_scope_open) state.exposure.reset();
    measure_exposure = to.exposure_scope_open;
  }
  // This has to come after the branches above, since they clear the track and would wipe the
  // scores put back. Scores taken of another camera stay out, as they mean nothing for the picture
  // now shown.
  const auto shown = context.selected ? std::optional<std::string>(context.selected->info.id) : std::nullopt;
  if (keeps_history && to.active_camera == shown) {
    const auto& peak = to.focus_peak;
    track.samples.clear();
    for (const auto& s : peak.samples) track.samples.push_back({s[0], s[1], s[2], s[3]});
    track.peak = peak.peaks;
    track.peaks_reached = peak.reached;
    track.at_peak = peak.flags[0];
    track.focus_region_shown = peak.flags[1];
    // A reset left pending by an earlier drag must not fall on the scores just restored.
    track.reset_pending = false;
  }
  if (measure_exposure || measure_focus) measure_latest(state, context, measure_exposure, measure_focus);
}

// With no camera selected the tools count as offered, so their switches still work.
bool offered(const Context& context) { return !context.selected || !scopeless(context.selected->info.profile.kind); }
bool histogram_shown(const State& state) { return state.throttle.exposure_open; }
bool focus_shown(const State& state) { return state.focus_open; }

bool animating(const State& state, Instant now, const Motion& motion) {
  for (const AnimatedValue* v : {&state.histogram_anim, &state.focus_region_anim, &state.flash_anim})
    if (is_animating(*v, now, motion)) return true;
  return false;
}

// The task returned is empty in all cases; only ExposureFeature can add an event, and only when
// the selected camera has an exposure feature to name.
Update update(State& state, const Msg& message, const Context& context) {
  return match::match(
      message,
      [&](const ToggleHistogram&) -> Update {
        if (!offered(context)) return {};
        state.throttle.exposure_open = !state.throttle.exposure_open;
        animate_to(state.histogram_anim, context.now, state.throttle.exposure_open ? 1 : 0, context.motion);
        if (state.throttle.exposure_open) measure_latest(state, context, true, false);
        else state.exposure.reset();
        return {};
      },
      [&](const ToggleFocusRegion&) -> Update {
        if (!offered(context)) return {};
        set_focus(state, !state.focus_open, context);
        state.focus_track.clear();
        if (state.focus_open) measure_latest(state, context, false, true);
        return {};
      },
      [&](const RegionDragged& m) -> Update {
        state.focus_track.region = {m.region.x, m.region.y, m.region.width, m.region.height};
        // Scores of the old region are marked for reset rather than cleared here, so the track is
        // not emptied by each step of a drag.
        if (state.focus_track.count() > 0) state.focus_track.reset_pending = true;
        // The region moved: the frame measured before no longer counts, its time does.
        state.throttle.focus_frame.reset();
        sample_focus(state, context, scopes::kFocusEvery);
        return {};
      },
      [&](const RegionCleared&) -> Update {
        // Forgetting the time as well as the frame lets the first step of the drag be measured
        // without waiting out the interval since the last one.
        state.throttle.focus_frame.reset();
        state.throttle.focus_at.reset();
        return {};
      },
      [&](const RegionDone&) -> Update {
        // The zero interval gets the final region measured even if the last step of the drag fell
        // inside kFocusEvery.
        sample_focus(state, context, std::chrono::nanoseconds(0));
        return {};
      },
      [&](const FocusMetric& m) -> Update {
        if (m.metric < scopes::kMetrics.size()) state.focus_track.select_metric(scopes::kMetrics[m.metric]);
        return {};
      },
      [&](const ResetFocusTrack&) -> Update {
        state.focus_track.clear();
        measure_latest(state, context, false, true);
        return {};
      },
      [&](const ExposureFeature&) -> Update {
        if (!context.selected) return {};
        if (const auto name = features::features_column::exposure_feature_names(*context.selected->features))
          return Update{{}, {ShowFeature{std::string(*name)}}};
        return {};
      },
      [&](const CameraShown& m) -> Update {
        // The camera being left has its switch stored before anything changes. Say A is shown with
        // focus closed and microscope B appears for the first time: A is stored closed and B
        // opens. Going back to A stores B as open and closes the region. A new camera that is no
        // microscope takes over the current switch, and with no camera the switch stays as it is.
        if (state.shown_camera) state.focus_by_camera[*state.shown_camera] = state.focus_open;
        state.shown_camera = m.camera;
        bool open = state.focus_open;
        if (m.camera) {
          const auto [decided, first] = state.focus_by_camera.try_emplace(*m.camera, m.microscope || state.focus_open);
          open = decided->second;
        }
        // The measurements were of the camera before.
        state.exposure.reset();
        state.focus_track.clear();
        set_focus(state, open, context);
        return {};
      },
      [&](const CaptureSaved& m) -> Update {
        state.flash_camera = m.camera;
        // The jump to full strength comes first, so a second capture during a fade flashes fully
        // again.
        state.flash_anim.jump(1);
        animate_to(state.flash_anim, context.now, 0, context.motion);
        return {};
      });
}

void note_frame(State& state, const types::SharedFrame& frame, bool throttled, const Context& context) {
  if (!frame || (!state.throttle.exposure_open && !state.throttle.focus_open)) return;
  // The switches stay open while the camera has no tools; only the measurements are dropped, so
  // the tools carry on when a camera that has them is shown.
  if (!offered(context)) {
    state.exposure.reset();
    state.focus_track.clear();
    return;
  }
  // The region in focus_track is the one that edits change; the throttle's is a copy and is
  // brought up to date before it is asked.
  state.throttle.focus_region = state.focus_track.region;
  if (auto ask = state.throttle.note_frame(*frame, context.now, throttled)) worker(state).submit(frame, *ask);
}

void take_measurements(State& state) {
  if (!state.worker) return;
  for (auto& m : state.worker->take()) {
    // Results arrive later than they were asked for, so the switch is looked at again: one that
    // comes in after its tool was closed must not fill the state anew.
    if (m.exposure_asked && state.throttle.exposure_open) state.exposure = m.exposure;
    if (m.focus_asked && m.sharpness && state.throttle.focus_open) state.focus_track.push(*m.sharpness);
  }
}

// The switches are written even without a frame; what is drawn over the picture needs the frame's
// size and is left out then.
void model(const State& state, const Context& context, const Picture& picture, gui::stage::Model& m) {
  m.scopes_offered = offered(context);
  m.histogram_shown = state.throttle.exposure_open;
  m.focus_region_shown = state.focus_open;
  const auto* f = picture.frame;
  if (!f) return;
  const Size image{static_cast<float>(f->frame_width), static_cast<float>(f->frame_height)};
  const std::optional<float> shown =
      picture.zoom.fit
          ? std::nullopt
          : std::optional<float>(camera_view::displayed_zoom(picture.zoom, f->frame_width, f->frame_height));
  const std::optional<std::string> selection =
      context.selected ? std::optional<std::string>(context.selected->info.id) : std::nullopt;
  // The flash marks every camera's picture, the tools only some.
  const float flash = animated_value(state.flash_anim, context.now, context.motion);
  // This stands before the check on scopes_offered so that cameras without the tools flash too. A
  // flash meant for one camera shows only while that camera is selected.
  if (flash > 0.001f && (!state.flash_camera || state.flash_camera == selection))
    m.flash = gui::stage::Flash{shown, image, flash, !context.motion.reduce_motion};
  if (!m.scopes_offered) return;
  const float histogram = animated_value(state.histogram_anim, context.now, context.motion);
  const float focus = animated_value(state.focus_region_anim, context.now, context.motion);
  // The fade decides, not the switch, so a tool just closed is still drawn until its animation has
  // run out.
  if (focus > 0.01f) {
    scopes::RegionEditor e;
    const auto latest = state.focus_track.latest();
    const float peak = state.focus_track.selected_peak();
    e.label = latest ? fmt::format("{}  {}%", compact_number(*latest), scopes::peak_share(*latest, peak))
                     : std::string(scopes::metric_name(state.focus_track.metric));
    e.zoom = shown;
    e.region = state.focus_track.region;
    e.image_size = image;
    e.opacity = focus;
    m.region_editor = std::move(e);
  }
  if (histogram > 0.01f || focus > 0.01f) {
    scopes::ToolsModel t;
    t.exposure = state.exposure;
    // This is a pointer into the state, not a copy, so the model must not outlive the state it was
    // made from.
    t.focus = &state.focus_track;
    if (context.selected)
      if (auto name = features::features_column::exposure_feature_names(*context.selected->features))
        t.exposure_noun = std::string(features::features_column::exposure_noun(*name));
    t.histogram_fade = histogram;
    t.focus_fade = focus;
    t.available = picture.available;
    m.tools_width = scopes::compact(t.available) ? 244 : 284;
    m.tools = std::move(t);
  }
}

// Nothing is measured here; with a tool open, the frames passed to note_frame bring the first
// results.
void start_open(State& state, bool exposure, bool focus) {
  state.throttle.exposure_open = exposure;
  state.focus_open = state.throttle.focus_open = focus;
  state.histogram_anim.jump(exposure ? 1 : 0);
  state.focus_region_anim.jump(focus ? 1 : 0);
}

void scene_open_focus(State& state) {
  state.focus_open = state.throttle.focus_open = true;
  state.focus_region_anim.jump(1);
}

void scene_open_histogram(State& state) {
  state.throttle.exposure_open = true;
  state.histogram_anim.jump(1);
}

void scene_close_tools(State& state) { start_open(state, false, false); }

// The value goes straight in as the flash's strength, 1 being where a real capture starts, and no
// fade is begun here.
void scene_flash(State& state, std::optional<std::string> camera, float left) {
  state.flash_camera = std::move(camera);
  state.flash_anim.jump(left);
}

}  // namespace rudivedava::gui::features::picture_tools
