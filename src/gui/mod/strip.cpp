// The status strip's model from the workbench, and the stream records the
// tick keeps for it.
#include <algorithm>

#include "gui/capture/pieces.hpp"
#include "gui/format/format.hpp"
#include "gui/mod/workbench.hpp"
#include "gui/timing/timing.hpp"
#include "media/url.hpp"

namespace rudivedava::gui {

void Workbench::note_streams() {
  // Without records kept, only a streaming camera has anything to note.
  if (rate_histories.empty() && liveness.empty() &&
      std::none_of(snapshot.cameras.begin(), snapshot.cameras.end(),
                   [](const session::CameraSnapshot& c) { return c.streaming; }))
    return;
  // Records left from earlier keep these updates running after the last camera has stopped
  // streaming. Both get the same now, so rates and liveness refer to one moment.
  stream_watch::update_rates(rate_histories, snapshot.cameras, now);
  stream_watch::update_liveness(liveness, snapshot.cameras, now, stalled_fixture_camera);
  if (!scene.frame_ages.empty()) hold_frame_ages();
}

// Collects facts about the selected camera and leaves the verdict to stream_watch. The selection
// can hold an id while no camera is found for it, so has_id and camera_selected are separate
// facts.
std::optional<stream_watch::StreamHealth> Workbench::stream_health() const {
  const auto* camera = selected_camera();
  stream_watch::HealthFacts f;
  f.camera_selected = camera != nullptr;
  f.has_id = selection.has_value();
  f.streaming = camera && camera->streaming;
  // A pending start is looked at first and wins when a stop is pending too.
  if (job_pending(Job::start, selection)) f.phase = stream_watch::Phase::starting;
  else if (job_pending(Job::stop, selection)) f.phase = stream_watch::Phase::stopping;
  if (camera) {
    if (auto problem = camera_problem(camera->info.id)) f.stream_status = problem;
    if (auto it = liveness.find(camera->info.id); it != liveness.end()) {
      const auto watch = stream_watch::watch_of(it->second, camera_timing(*camera->features));
      // Any pending job that names this camera makes it busy, whatever its kind; the stall age is
      // worked out with that in mind.
      const bool busy = std::any_of(pending.begin(), pending.end(),
                                    [&](const Pending& p) { return p.camera && *p.camera == camera->info.id; });
      f.stall_age = stream_watch::frame_stall_age(&watch, now, busy);
    }
  }
  return stream_watch::stream_health(f);
}

// Fills the strip's model in an order that matters: health first, as fresh, reconnect_message and
// live read it, then the camera's own fields, and the layout last, as it measures what the others
// have set. Without a selected camera the camera fields keep their defaults.
stream_watch::StripModel Workbench::strip_model() const {
  using namespace std::chrono_literals;
  stream_watch::StripModel m;
  const auto* camera = selected_camera();
  const auto a = layout_animations();
  m.docked = wide() && sidebar_visible();
  // A docked sidebar needs no button. Otherwise the button appears once a camera is selected or
  // the sidebar is forced.
  m.sidebar_button = !m.docked && (camera || sidebar_forced);
  m.sidebar_shown = sidebar_visible();
  m.health = stream_health();
  if (camera) {
    m.model = camera->info.model;
    std::optional<std::string> address;
    if (camera->info.address) address = format::camera_label(families.get(), *camera->info.address);
    m.hint = stream_watch::camera_name_hint(snapshot.cameras, camera, address);
    m.fps = camera->fps;
    m.streaming = camera->streaming;
    if (auto it = rate_histories.find(camera->info.id); it != rate_histories.end()) m.history = it->second.history;
    // A stream counts as fresh up to and including 4999 ms after streaming_since, and not from 5 s
    // on. Waiting for frames ends it sooner, and without a liveness record the flag keeps its
    // default.
    if (auto it = liveness.find(camera->info.id); it != liveness.end())
      m.fresh = now <= it->second.streaming_since + 4999ms &&
                !(m.health && m.health->state == stream_watch::Health::waiting_for_frames);
    if (camera->forwarding) {
      m.forward_is_url = media::is_network_source(*camera->forwarding);
      m.forward_output = source_display_text(*camera->forwarding).text;
    }
    // Jobs in any other status are left out, so the strip lists just those still to finish.
    for (const auto& j : camera->jobs)
      if (j.status == "pending" || j.status == "running") m.scheduled.push_back({j.id, j.output, j.captured});
    const auto kind = camera->info.profile.kind;
    m.scanner = capabilities(camera->info).document_scanner;
    m.scanning = job_pending(Job::capture, selection);
    // Only a scanner's strip has the capture button that a problem holds back.
    m.scan_blocked = m.scanner && capture::command_problem(capture_model()).has_value();
    m.auto_applies = kind == camera_profile::CameraKind::unknown || kind == camera_profile::CameraKind::area_scan ||
                     kind == camera_profile::CameraKind::microscope;
    if (camera->auto_) {
      m.auto_on = true;
      m.auto_state = camera->auto_->state;
      m.auto_notes = camera->auto_->notes;
    }
    // Both directions of the switch share one text, so a pending change to auto or to manual reads
    // the same.
    if (job_pending(Job::auto_control, selection) || job_pending(Job::manual, selection))
      m.auto_busy = "Switching auto mode…";
    if (m.health && m.health->state == stream_watch::Health::reconnecting) m.reconnect_message = camera_problem(camera->info.id);
  }
  // Waiting and reconnecting count as live too: the indicator stays at 1 while a stream is meant
  // to run, even if no frame is arriving.
  m.live = m.health && (m.health->state == stream_watch::Health::streaming ||
                        m.health->state == stream_watch::Health::waiting_for_frames ||
                        m.health->state == stream_watch::Health::reconnecting)
               ? 1.0f
               : 0.0f;
  m.spinner = capture::spinner_index(now, spinner_origin, screenshot_run.has_value());
  m.picture = picture.stage_frame.has_value();
  // Wide and narrow windows keep separate open flags, so opening the inspector in a narrow window
  // does not change the preference. The image-only view hides it in both.
  m.inspector_shown = !image_only && (wide() ? prefs.inspector_open : inspector_open_narrow);
  stream_watch::StripFacts f;
  f.window_width = window_size.width;
  // The two panel values come from layout_animations, while sidebar_target_open is the plain yes
  // or no of sidebar_visible, so the layout knows both where the sidebar is and where it will end.
  f.inspector_open = a.features;
  f.sidebar_open = a.sidebar;
  f.sidebar_target_open = sidebar_visible();
  if (m.health) f.health_label = std::string(stream_watch::health_label(m.health->state));
  f.auto_busy = m.auto_busy.has_value();
  f.auto_status = m.auto_on;
  f.picture = picture.stage_frame.has_value();
  // Reads the model itself, so the fields that produce badges must be set before this call.
  f.badge_labels = stream_watch::badge_labels(m);
  f.hint = m.hint;
  f.model = m.model;
  m.layout = stream_watch::strip_layout(f);
  return m;
}

ui::Element<Message> Workbench::status_strip(const Palette& palette) const {
  // Returns before the model is built, so the image-only view does none of that work.
  if (image_only) return nullptr;
  return stream_watch::status_strip(strip_model(), palette);
}

}  // namespace rudivedava::gui
