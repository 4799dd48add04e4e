// The capture panel's model as the window builds it (capture.cpp holds the
// panels' contexts and messages, panel_list.cpp the list of panels).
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
#include "gui/features/scheduled_jobs/scheduled_jobs.hpp"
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

namespace {

// What the engine says of an output before anything is sent.
std::optional<std::string> output_problem(const std::string& output, const std::optional<std::string>& destination) {
  // Both validators report by throwing. The destination is checked first, so when both would
  // refuse, its message is the one returned; nullopt means neither threw.
  try {
    destination::validate_output(destination, output);
    naming::validate_capture_output(output);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace

// The model feeds more than drawing: held_back in capture_panel_context passes a fresh one to
// command_problem, so a field changed here can also change whether a capture is held back.
capture::PanelModel Workbench::capture_model() const {
  capture::PanelModel m;
  const auto* camera = selected_camera();
  m.camera_selected = camera != nullptr;
  // Set even when no camera was found, so the model can carry a selection while camera_selected is
  // false; kind and scanner then keep their defaults.
  m.selected_camera = selection;
  if (camera) {
    m.kind = camera->info.profile.kind;
    m.scanner = capabilities(*this, camera->info).document_scanner;
  }
  m.output = prefs.output;
  const auto& destination = pickers->capture.selected;
  m.destination = destination;
  m.output_problem = output_problem(prefs.output, destination);
  // Uses the same output and destination as the check above, so the file name and the problem
  // speak of one target.
  m.next_file = features::capture_panel::next_file(*capture_panel, prefs.output, naming_now(), destination);
  m.folder_preview = pieces::output_folder_preview(prefs.output, storage::capture_root());
  m.count = prefs.count;
  m.format = prefs.format;
  m.timeout_ms = prefs.timeout_ms;
  m.scan_timeout_ms = prefs.scan_timeout_ms;
  // The panel's own texts go in first; a storage limit's text then replaces an entry of the same
  // kind, so the limits win on a clash.
  m.typed = capture_panel->typed;
  // A storage limit typed wrong holds the capture back too.
  for (const auto& [kind, text] : storage_limits->typed) m.typed[kind] = text;
  m.options_open = panel_sections.capture_options_open;
  m.schedule_on = capture_panel->on_schedule;
  m.delay_s = prefs.schedule_delay_seconds;
  m.interval_s = prefs.schedule_interval_seconds;
  // The session's own checks of the scheduled form (its output, tags and
  // times), asked only while the schedule is shown.
  if (capture_panel->on_schedule) {
    try {
      // The command is built inside the try as well, so a throw from building or from validating
      // becomes the refusal text. The context's held_back calls capture_model, so schedule_command
      // must not ask it: with the schedule on, that would recurse without end.
      session::SessionCommand(features::capture_panel::schedule_command(capture_panel_context(), prefs))
          .validate(families.get());
    } catch (const std::exception& e) {
      m.schedule_refusal = std::string(e.what());
    }
  }
  m.shell_open = capture_panel->shell_open;
  m.pending_captures = features::capture_panel::pending_captures(*capture_panel);
  m.last_save = capture_panel->last_capture;
  m.last_save_destination = capture_panel->last_capture_destination;
  m.last_error = capture_panel->last_capture_error;
  m.saved_counts = capture_panel->captures_by_camera;
  m.copied = copied_and_dismissed->copied;
  m.now = now;
  m.spinner_origin = video_panel->spinner_origin;
  m.screenshot = screenshot_run.has_value();
  m.session_name = session_name;
  m.can_reveal = opener != nullptr;
  m.retention_on = prefs.retention_enabled;
  m.cards = features::dataset_cards::model(*dataset_cards, cards_context(*this));
  // The closure keeps its own copy of m.cards rather than a reference into the model, so it can
  // still draw after `m` has been moved or returned.
  m.tags_card = [cards = m.cards](const Palette& p) {
    // The wrapping goes from the inside out: the card's messages become msg::DatasetCards first,
    // and embed then fits that element among the panel's msg::CapturePanel ones.
    return embed<msg::CapturePanel>(lifted<msg::DatasetCards>(features::dataset_cards::tags_card(cards, p)));
  };
  m.dataset_card = [cards = m.cards](const Palette& p) {
    return embed<msg::CapturePanel>(lifted<msg::DatasetCards>(features::dataset_cards::dataset_card(cards, p)));
  };
  // The jobs and the UTC time are read once, here; drawing later shows them as of this moment
  // until a new model is built.
  m.jobs_section = [jobs = features::scheduled_jobs::model(*scheduled_jobs, jobs_context(), capture_panel->on_schedule,
                                                           wall_clock().utc)](const Palette& p) {
    return embed<msg::CapturePanel>(lifted<msg::ScheduledJobs>(features::scheduled_jobs::jobs_section(jobs, p)));
  };
  m.storage_panel = [model =
                         features::storage_limits::model(*storage_limits, limits_context(*this))](const Palette& p) {
    return embed<msg::CapturePanel>(lifted<msg::StorageLimits>(features::storage_limits::panel_view(model, p)));
  };
  // Unlike the closures above, this one holds `this` and reads the picker and prefs.output when
  // drawn, while the problem is the one found at build time. Draw it while the workbench lives and
  // before either changes, or the problem shown would belong to an earlier output.
  m.save_to = [this, problem = m.output_problem](const Palette& p) {
    return embed<msg::CapturePanel>(lifted<msg::CaptureDestinations>(features::destinations::save_to_view(
        pickers->capture, {prefs.output, "Output path", problem, storage::capture_root()}, p)));
  };
  return m;
}

}  // namespace rudivedava::gui
