// The window's capture and video panels: their contexts from the workbench,
// and what their updates ask the window to do (capture_view.cpp builds
// their views).
#include <charconv>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "destination/resolve.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/features/capture_panel/capture_panel.hpp"
#include "gui/features/copied_and_dismissed/copied_and_dismissed.hpp"
#include "gui/features/dataset_cards/dataset_cards.hpp"
#include "gui/features/destinations/destinations_view.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/features/storage_limits/storage_limits.hpp"
#include "gui/features/video_panel/video_panel.hpp"
#include "gui/format/format.hpp"
#include "gui/keys/keys.hpp"
#include "gui/lift/lift.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/values/number.hpp"
#include "gui/values/values.hpp"
#include "gui/workbench/workbench.hpp"
#include "media/encoder.hpp"
#include "media/url.hpp"
#include "media_forward/config.hpp"
#include "naming/naming.hpp"
#include "scheduling/time.hpp"
#include "storage/writer.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui {

// Part of the context is read now, and the rest is left to closures that read the window when
// called. Those closures hold `this`, and opener and shown_elsewhere go in as plain pointers, so a
// context must not be used after its workbench is gone. The callers here build a fresh one each
// time.
features::capture_panel::Context Workbench::capture_panel_context() const {
  features::capture_panel::Context c{.snapshot = snapshot, .selection = selection};
  c.camera_selected = selected_camera() != nullptr;
  c.options_open = panel_sections.capture_options_open;
  c.now = now;
  c.limits = features::storage_limits::person_policy(features::storage_limits::limits(prefs));
  c.tags = capture::tag_context(features::dataset_cards::tag_texts(prefs.tags));
  // With the schedule on, capture_model() builds a context of its own, so this check has to stay
  // inside the closure: run while the context is being filled, the two methods would call each
  // other without end.
  c.held_back = [this](bool schedule) { return capture::command_problem(capture_model(), schedule).has_value(); };
  c.capabilities = [this](const types::CameraInfo& camera) { return capabilities(*this, camera); };
  c.latest_frame = [this](const std::string& camera) -> types::SharedFrame {
    try {
      const auto latest = session->latest_frame(camera);
      return latest ? latest->frame : nullptr;
    } catch (const std::exception&) {
      return nullptr;  // no frame to be had: the summary goes without a picture
    }
  };
  c.sensor_pixels = [this](const std::string& camera) {
    // find leaves the views as they are; a camera the stage has no view for counts as having no
    // sensor pixels.
    const auto view = stage->views.find(camera);
    return view != stage->views.end() && view->second.sensor_pixels;
  };
  c.opener = opener.get();
  c.destination = pickers->capture.selected;
  c.shown_elsewhere = &shown_elsewhere;
  return c;
}

std::optional<std::pair<std::string, session::Capture>> Workbench::capture_request() const {
  const auto* camera = selected_camera();
  // The selected camera and camera_key must name the same camera: with camera_key "a" while "b" is
  // selected the answer is nullopt, so no command is built while the two disagree.
  if (!camera_key || !camera || camera->info.id != *camera_key) return std::nullopt;
  return std::pair(camera->info.id, features::capture_panel::capture_command(capture_panel_context(), prefs, *camera_key));
}

Task Workbench::capture_panel_message(const features::capture_panel::Msg& m) {
  auto context = capture_panel_context();
  // capture_panel_context leaves record_command unset; it is added for updates alone. The video
  // context is built when the update asks for the command, so it holds the capture panel's
  // recording_all as it stands at that moment.
  context.record_command = [this] {
    return std::optional(features::video_panel::record_command(video_context(), prefs, true));
  };
  return deliver<msg::CapturePanel>(features::capture_panel::update(*capture_panel, m, context, prefs, sender()));
}

features::capture_panel::Naming Workbench::naming_now() const {
  return features::capture_panel::naming_now(selected_camera(), capture::tag_context(features::dataset_cards::tag_texts(prefs.tags)),
                                             wall_clock());
}

features::capture_panel::Background Workbench::background_context() const {
  // The numbers show only in the side panel's previews; without them the
  // jobs read nothing else. With them the stage looks on every tick: it
  // reads the preferences and pickers in place, and its naming leaves out
  // the tags, which no number depends on.
  const bool previews = sidebar_visible(*this) && !screenshot_run;
  // efficient(*this) is evaluated at each call, so a job gets the window's answer of that moment,
  // not the one from when the context was built.
  auto work = [this] { return resource_monitor.get().conversion_work(efficient(*this)); };
  if (!previews) return {.conversion_work = work};
  // These values fill Background by position, so their order carries meaning: output before
  // forward_output, and the capture picker's destination before the recording picker's.
  return {prefs.output,
          prefs.forward_output,
          previews,
          [this] { return features::capture_panel::naming_now(selected_camera(), {}, wall_clock()); },
          features::capture_panel::destination_view(pickers->capture.selected),
          features::capture_panel::destination_view(pickers->recording.selected),
          work};
}

// ---- the video panel ----

features::video_panel::Context Workbench::video_context() const {
  const auto* camera = selected_camera();
  features::video_panel::Context c{.snapshot = snapshot, .selected = camera};
  c.selection = selection;
  // Without a selected camera this is false and capabilities is not asked, as there is no info to
  // pass.
  c.streams = camera && capabilities(*this, camera->info).streams;
  c.actor_id = actor.id;
  // The capture panel's Record All sends the window's own starts and stops.
  for (const auto& r : capture_panel->recording_all) c.others.push_back({r.camera, r.start});
  c.settings_open = panel_sections.video_settings_open;
  c.location_open = panel_sections.record_location_open;
  c.can_reveal = opener != nullptr;
  c.copied = copied_and_dismissed->copied;
  c.now = now;
  c.motion = motion(*this);
  c.screenshot = screenshot_run.has_value();
  // The naming and the recording picker's destination are read at the call, so the name follows
  // the clock. Unlike the naming in background_context, this one carries the tags.
  c.next_file = [this](const std::string& output) {
    return features::capture_panel::next_file(*capture_panel, output, naming_now(), pickers->recording.selected);
  };
  // Derived exactly as in capture_panel_context; change the two together, or the panels would work
  // from different limits.
  c.limits = features::storage_limits::person_policy(features::storage_limits::limits(prefs));
  c.tags = capture::tag_context(features::dataset_cards::tag_texts(prefs.tags));
  c.destination = pickers->recording.selected;
  return c;
}

Task Workbench::video_panel_message(const features::video_panel::Msg& m) {
  return deliver<msg::VideoPanel>(features::video_panel::update(*video_panel, m, video_context(), prefs, sender()));
}

}  // namespace rudivedava::gui
