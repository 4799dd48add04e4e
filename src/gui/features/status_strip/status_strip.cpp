/*
 * Keeps two maps keyed by camera id, frame-rate histories and liveness, and derives the strip's
 * model from them. Each SnapshotRead passed to update refreshes the maps; stall_age, stream_health
 * and model only read them, together with the window's facts in ViewContext. Health is worked out
 * first, because the model's freshness, reconnect message and live value depend on it, and the
 * layout comes last, because it measures what the model already holds. The alert fade in the same
 * state is moved by retarget in the header and only queried here.
 */
#include "gui/features/status_strip/status_strip.hpp"

#include <algorithm>

#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/timing/timing.hpp"
#include "match/match.hpp"
#include "media/url.hpp"

namespace rudivedava::gui::features::status_strip {

bool keeps_records(const State& state) { return !state.rate_histories.empty() || !state.liveness.empty(); }

bool watches(const State& state, const std::string& camera) { return state.liveness.contains(camera); }

// Rewrites last_frame_at so that each listed camera's last frame lies exactly its age before
// `now`. With an age of 3 s, a pass at 10 s stores 7 s and a pass at 12 s stores 9 s, so the age
// shown does not grow. An id without a record is skipped; none is created for it.
void hold_frame_ages(State& state, const std::map<std::string, std::chrono::nanoseconds>& ages, Instant now) {
  for (const auto& [id, age] : ages)
    if (auto it = state.liveness.find(id); it != state.liveness.end()) it->second.last_frame_at = now - age;
}

// Only stores the id. It takes effect at the next update that gets as far as update_liveness,
// which receives it.
void stall_fixture(State& state, const std::string& camera) { state.stalled_fixture_camera = camera; }

void update(State& state, const Msg& message, const Context& context) {
  match::match(message, [&](const SnapshotRead&) {
    const auto& cameras = context.snapshot.cameras;
    // Without records kept, only a streaming camera has anything to note.
    if (!keeps_records(state) &&
        std::none_of(cameras.begin(), cameras.end(), [](const session::CameraSnapshot& c) { return c.streaming; }))
      return;
    stream_watch::update_rates(state.rate_histories, cameras, context.now);
    stream_watch::update_liveness(state.liveness, cameras, context.now, state.stalled_fixture_camera);
    // Has to follow update_liveness, so that the held age has the last word on last_frame_at.
    if (!context.held_ages.empty()) hold_frame_ages(state, context.held_ages, context.now);
  });
}

std::optional<stream_watch::Duration> stall_age(const State& state, const session::CameraSnapshot& camera, Instant now,
                                                bool pending) {
  // A camera without a record has no stall age. Returning here also means its features are never
  // dereferenced.
  const auto it = state.liveness.find(camera.info.id);
  if (it == state.liveness.end()) return std::nullopt;
  const auto watch = stream_watch::watch_of(it->second, camera_timing(*camera.features));
  return stream_watch::frame_stall_age(&watch, now, pending);
}

std::optional<stream_watch::StreamHealth> stream_health(const State& state, const ViewContext& context) {
  const auto* camera = context.selected;
  stream_watch::HealthFacts f;
  f.camera_selected = camera != nullptr;
  // A camera can be named and yet not found: has_id is then true while camera_selected is false,
  // which keeps that case apart from no selection.
  f.has_id = context.has_selection;
  f.streaming = camera && camera->streaming;
  // Starting wins if both flags are set; with neither, the phase keeps its default.
  if (context.starting) f.phase = stream_watch::Phase::starting;
  else if (context.stopping) f.phase = stream_watch::Phase::stopping;
  if (camera) {
    if (context.problem) f.stream_status = context.problem;
    f.stall_age = stall_age(state, *camera, context.now, context.camera_busy);
  }
  return stream_watch::stream_health(f);
}

stream_watch::StripModel model(const State& state, const ViewContext& context) {
  using namespace std::chrono_literals;
  stream_watch::StripModel m;
  const auto* camera = context.selected;
  m.docked = context.wide && context.sidebar_visible;
  m.sidebar_button = !m.docked && (camera || context.sidebar_forced);
  m.sidebar_shown = context.sidebar_visible;
  // Must be set before the camera block and m.live below, which all test m.health.
  m.health = stream_health(state, context);
  if (camera) {
    m.model = camera->info.model;
    m.hint = stream_watch::camera_name_hint(context.snapshot.cameras, camera, context.address);
    m.fps = camera->fps;
    m.streaming = camera->streaming;
    if (auto it = state.rate_histories.find(camera->info.id); it != state.rate_histories.end())
      m.history = it->second.history;
    // Fresh lasts through 4999 ms after streaming began: for a stream started at 10 s it still
    // holds at 14.999 s and ends at 15 s. Waiting for frames ends it early. Without a liveness
    // record the field keeps its default.
    if (auto it = state.liveness.find(camera->info.id); it != state.liveness.end())
      m.fresh = context.now <= it->second.streaming_since + 4999ms &&
                !(m.health && m.health->state == stream_watch::Health::waiting_for_frames);
    if (camera->forwarding) {
      m.forward_is_url = media::is_network_source(*camera->forwarding);
      m.forward_output = source_display_text(*camera->forwarding).text;
    }
    for (const auto& j : camera->jobs)
      if (j.active()) m.scheduled.push_back({j.id, j.output, j.captured});
    const auto kind = camera->info.profile.kind;
    m.scanner = context.document_scanner;
    m.scanning = context.capturing;
    // Only a scanner's strip has the capture button that a problem holds back.
    m.scan_blocked = m.scanner && context.capture_blocked;
    // An unknown kind counts among those that auto applies to. This is independent of auto_on
    // below, which follows the camera's own auto_ value.
    m.auto_applies = kind == camera_profile::CameraKind::unknown || kind == camera_profile::CameraKind::area_scan ||
                     kind == camera_profile::CameraKind::microscope;
    if (camera->auto_) {
      m.auto_on = true;
      m.auto_state = camera->auto_->state;
      m.auto_notes = camera->auto_->notes;
    }
    // A switch of the mode takes precedence over a balance update, so one text shows even when
    // both are under way.
    if (context.switching_auto) m.auto_busy = "Switching auto mode…";
    else if (context.updating_balance) m.auto_busy = "Updating auto balance…";
    if (m.health && m.health->state == stream_watch::Health::reconnecting) m.reconnect_message = context.problem;
    m.preview_behind = context.preview_behind;
  }
  // Waiting and reconnecting count as live too: the stream is troubled, not ended. Any other
  // state, or no health at all, gives 0.
  m.live = m.health && (m.health->state == stream_watch::Health::streaming ||
                        m.health->state == stream_watch::Health::waiting_for_frames ||
                        m.health->state == stream_watch::Health::reconnecting)
               ? 1.0f
               : 0.0f;
  m.alert = context.alert;
  m.spinner = pieces::spinner_index(context.now, context.spinner_origin, context.screenshot);
  m.picture = context.picture;
  m.inspector_shown = context.inspector_shown;
  stream_watch::StripFacts f;
  f.window_width = context.window_width;
  f.inspector_open = context.features_open;
  // The layout gets both the column's animated position and the state it is heading for; in the
  // middle of opening these might be 0.4 and true.
  f.sidebar_open = context.sidebar_open;
  f.sidebar_target_open = context.sidebar_visible;
  if (m.health) f.health_label = std::string(stream_watch::health_label(m.health->state));
  f.auto_busy = m.auto_busy.has_value();
  f.auto_status = m.auto_on;
  f.picture = context.picture;
  // Reads the model itself, so every field that yields a badge must be filled in before this call.
  f.badge_labels = stream_watch::badge_labels(m);
  f.hint = m.hint;
  f.model = m.model;
  m.layout = stream_watch::strip_layout(f);
  return m;
}

bool alerting(const std::optional<stream_watch::StreamHealth>& health) {
  return health && (health->state == stream_watch::Health::waiting_for_frames ||
                    health->state == stream_watch::Health::reconnecting);
}

// Answers for the alert fade alone; the spinner's movement is not covered.
bool animating(const State& state, Instant now, const Motion& motion) {
  return is_animating(state.status_alert_fade, now, motion);
}

// Image only hides the strip even when sidebar_forced is set. A camera that is named but not found
// counts as no camera, since has_selection is not consulted.
bool shown(const ViewContext& context) {
  if (context.image_only) return false;
  // Without a camera there is nothing to tell but the side panel's toggle:
  // no empty band above the welcome view.
  return context.selected || context.sidebar_forced;
}

}  // namespace rudivedava::gui::features::status_strip
