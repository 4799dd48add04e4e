// The window's capture and video panels: their models and contexts from the
// workbench, and what their updates ask the window to do.
#include <charconv>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "destination/resolve.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "media/encoder.hpp"
#include "media/url.hpp"
#include "media_forward/config.hpp"
#include "naming/naming.hpp"
#include "scheduling/time.hpp"
#include "storage/writer.hpp"
#include "sys/text.hpp"
#include "gui/format/format.hpp"
#include "gui/values/number.hpp"
#include "gui/values/values.hpp"
#include "gui/button/button.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/features/destinations/destinations_view.hpp"
#include "gui/keys/keys.hpp"
#include "gui/message/embed.hpp"
#include "gui/workbench/workbench.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui {

namespace {

// What the engine says of an output before anything is sent.
std::optional<std::string> output_problem(const std::string& output, const std::optional<std::string>& destination) {
  try {
    destination::validate_output(destination, output);
    naming::validate_capture_output(output);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace

capture::PanelModel Workbench::capture_model() const {
  capture::PanelModel m;
  const auto* camera = selected_camera();
  m.camera_selected = camera != nullptr;
  m.selected_camera = selection;
  if (camera) {
    m.kind = camera->info.profile.kind;
    m.scanner = capabilities(camera->info).document_scanner;
  }
  m.output = prefs.output;
  const auto& destination = pickers.capture.selected;
  m.output_problem = output_problem(prefs.output, destination);
  m.next_file = features::capture_panel::next_file(capture_panel, prefs.output, naming_now(), destination);
  m.folder_preview = capture::output_folder_preview(prefs.output, storage::capture_root());
  m.count = prefs.count;
  m.format = prefs.format;
  m.timeout_ms = prefs.timeout_ms;
  m.scan_timeout_ms = prefs.scan_timeout_ms;
  m.typed = capture_panel.typed;
  // A storage limit typed wrong holds the capture back too.
  for (const auto& [kind, text] : storage_limits.typed) m.typed[kind] = text;
  m.options_open = panel_sections.capture_options_open;
  m.schedule_on = capture_panel.on_schedule;
  m.delay_s = prefs.schedule_delay_seconds;
  m.interval_s = prefs.schedule_interval_seconds;
  // The session's own checks of the scheduled form (its output, tags and
  // times), asked only while the schedule is shown.
  if (capture_panel.on_schedule) {
    try {
      session::SessionCommand(features::capture_panel::schedule_command(capture_panel_context(), prefs))
          .validate(families.get());
    } catch (const std::exception& e) {
      m.schedule_refusal = std::string(e.what());
    }
  }
  m.shell_open = capture_panel.shell_open;
  m.pending_captures = features::capture_panel::pending_captures(capture_panel);
  m.last_save = capture_panel.last_capture;
  m.last_save_destination = capture_panel.last_capture_destination;
  m.last_error = capture_panel.last_capture_error;
  m.saved_counts = capture_panel.captures_by_camera;
  m.copied = copied_and_dismissed.copied;
  m.now = now;
  m.spinner_origin = video_panel.spinner_origin;
  m.screenshot = screenshot_run.has_value();
  m.session_name = session_name;
  m.can_reveal = opener != nullptr;
  m.retention_on = prefs.retention_enabled;
  m.cards = features::dataset_cards::model(dataset_cards, cards_context());
  using PanelMsg = features::capture_panel::Msg;
  m.tags_card = [cards = m.cards](const Palette& p) {
    return embed<PanelMsg>(ui::map(features::dataset_cards::tags_card(cards, p), cards_message));
  };
  m.dataset_card = [cards = m.cards](const Palette& p) {
    return embed<PanelMsg>(ui::map(features::dataset_cards::dataset_card(cards, p), cards_message));
  };
  m.jobs_section = [jobs = features::scheduled_jobs::model(scheduled_jobs, jobs_context(), capture_panel.on_schedule,
                                                           wall_clock().utc)](const Palette& p) {
    return embed<PanelMsg>(ui::map(features::scheduled_jobs::jobs_section(jobs, p), jobs_message));
  };
  m.storage_panel = [model = features::storage_limits::model(storage_limits, limits_context())](const Palette& p) {
    return embed<PanelMsg>(ui::map(features::storage_limits::panel_view(model, p), limits_message));
  };
  m.save_to = [this, problem = m.output_problem](const Palette& p) {
    return embed<PanelMsg>(
        ui::map(features::destinations::save_to_view(
                    pickers.capture, {prefs.output, "Output path", problem, storage::capture_root()}, p),
                capture_destinations_msg));
  };
  return m;
}

namespace {

Message select_tab(std::uint8_t tab) { return layout_msg(features::layout::SelectPanel{tab}); }

}  // namespace

ui::Element<Message> Workbench::panel_list(const Palette& palette) const {
  const auto a = layout_animations();
  if (!stage::panel_visible(a.sidebar, a.sidebar_opening)) return nullptr;
  const bool video_tab = prefs.tab == prefs::Tab::forward;
  ui::Element<Message> content;
  const auto* camera = selected_camera();
  if (!video_tab) {
    content = ui::map(capture::capture_panel(capture_model(), palette), capture_panel_msg);
  } else if (camera && capabilities(camera->info).document_scanner) {
    auto col = capture::column(12);
    col->push(capture::text("Document scanner", 11, palette.text_secondary, platform::FontWeight::semibold));
    col->push(capture::paragraph("Use Capture to scan and save pages.", 13, palette.text_secondary));
    auto open = std::make_unique<button::Button<Message>>(capture::text("Open Capture", 13, palette.accent_text));
    open->style = style::plain;
    open->label = "Open Capture";
    open->on_press = select_tab(0);
    col->push(std::move(open));
    content = std::move(col);
  } else {
    const auto video = video_context();
    const auto running = features::video_panel::running_output(video_panel, video);
    auto panel = features::video_panel::model(video_panel, video, prefs);
    using VideoMsg = features::video_panel::Msg;
    panel.save_to = [this, problem = features::video_panel::conditions(panel).output_problem](const Palette& p) {
      return embed<VideoMsg>(
          ui::map(features::destinations::save_to_view(
                      pickers.recording, {prefs.forward_output, "File", problem, storage::capture_root()}, p),
                  recording_destinations_msg));
    };
    auto storage =
        features::video_panel::goes_to_file(panel, running)
            ? embed<VideoMsg>(ui::map(features::storage_limits::panel_view(
                                          features::storage_limits::model(storage_limits, limits_context()), palette),
                                      limits_message))
            : nullptr;
    content = ui::map(features::video_panel::video_tab(camera ? std::optional(camera->info.profile.kind) : std::nullopt,
                                                       panel, running, std::move(storage), palette),
                      video_panel_msg);
  }
  auto body = std::make_unique<ui::Container<Message>>(std::move(content));
  body->padding = 18;
  body->width = ui::Length::fill();
  auto scroll = std::make_unique<ui::Scrollable<Message>>(std::move(body));
  scroll->id = ui::named_id("sidebar");
  auto tabs = std::make_unique<ui::Container<Message>>(capture::segmented(
      "Inspector panels",
      {{"Capture", keys::hint(keys::Action::capture_panel, "Capture panel", keys::linux_platform), select_tab(0),
        ui::named_id("inspector-tab-0")},
       {"Video", keys::hint(keys::Action::video_panel, "Video recording and forwarding", keys::linux_platform),
        select_tab(1), ui::named_id("inspector-tab-1")}},
      video_tab ? 1 : 0, true, palette));
  tabs->padding = 12;
  tabs->width = ui::Length::fill();
  auto col = ui::column<Message>();
  col->width = ui::Length::fixed(284);
  col->height = ui::Length::fill();
  col->push(std::move(tabs));
  col->push(std::move(scroll));
  col->main_lengths = {ui::Length::shrink(), ui::Length::fill()};
  auto column = std::make_unique<ui::Container<Message>>(std::move(col));
  column->background = palette.surface;
  column->height = ui::Length::fill();
  return column;
}

features::capture_panel::Context Workbench::capture_panel_context() const {
  features::capture_panel::Context c{.snapshot = snapshot, .selection = selection};
  c.camera_selected = selected_camera() != nullptr;
  c.options_open = panel_sections.capture_options_open;
  c.now = now;
  c.limits = features::storage_limits::person_policy(features::storage_limits::limits(prefs));
  c.tags = capture::tag_context(tag_texts(prefs.tags));
  c.held_back = [this](bool schedule) { return capture::command_problem(capture_model(), schedule).has_value(); };
  c.capabilities = [this](const types::CameraInfo& camera) { return capabilities(camera); };
  c.latest_frame = [this](const std::string& camera) -> types::SharedFrame {
    try {
      const auto latest = session->latest_frame(camera);
      return latest ? latest->frame : nullptr;
    } catch (const std::exception&) {
      return nullptr;  // no frame to be had: the summary goes without a picture
    }
  };
  c.sensor_pixels = [this](const std::string& camera) {
    const auto view = stage.views.find(camera);
    return view != stage.views.end() && view->second.sensor_pixels;
  };
  c.opener = opener.get();
  c.destination = pickers.capture.selected;
  c.shown_elsewhere = &shown_elsewhere;
  return c;
}

std::optional<std::pair<std::string, session::Capture>> Workbench::capture_request() const {
  const auto* camera = selected_camera();
  if (!camera_key || !camera || camera->info.id != *camera_key) return std::nullopt;
  return std::pair(camera->info.id, features::capture_panel::capture_command(capture_panel_context(), prefs, *camera_key));
}

Task Workbench::capture_panel_message(const features::capture_panel::Msg& m) {
  auto context = capture_panel_context();
  context.record_command = [this] {
    return std::optional(features::video_panel::record_command(video_context(), prefs, true));
  };
  return deliver(features::capture_panel::update(capture_panel, m, context, prefs, sender()), capture_panel_msg);
}

features::capture_panel::Naming Workbench::naming_now() const {
  return features::capture_panel::naming_now(selected_camera(), capture::tag_context(tag_texts(prefs.tags)),
                                             wall_clock());
}

features::capture_panel::Background Workbench::background_context() const {
  // The numbers show only in the side panel's previews; without them the
  // jobs read nothing else, so the outputs are not copied on every tick.
  const bool previews = sidebar_visible() && !screenshot_run;
  auto work = [this] { return resource_monitor.get().conversion_work(efficient()); };
  if (!previews) return {.conversion_work = work};
  return {prefs.output,
          prefs.forward_output,
          previews,
          [this] { return naming_now(); },
          pickers.capture.selected,
          pickers.recording.selected,
          work};
}

// ---- the video panel ----

features::video_panel::Context Workbench::video_context() const {
  const auto* camera = selected_camera();
  features::video_panel::Context c{.snapshot = snapshot, .selected = camera};
  c.selection = selection;
  c.streams = camera && capabilities(camera->info).streams;
  c.actor_id = actor.id;
  // The capture panel's Record All sends the window's own starts and stops.
  for (const auto& r : capture_panel.recording_all) c.others.push_back({r.camera, r.start});
  c.settings_open = panel_sections.video_settings_open;
  c.location_open = panel_sections.record_location_open;
  c.can_reveal = opener != nullptr;
  c.copied = copied_and_dismissed.copied;
  c.now = now;
  c.screenshot = screenshot_run.has_value();
  c.next_file = [this](const std::string& output) {
    return features::capture_panel::next_file(capture_panel, output, naming_now(), pickers.recording.selected);
  };
  c.limits = features::storage_limits::person_policy(features::storage_limits::limits(prefs));
  c.tags = capture::tag_context(tag_texts(prefs.tags));
  c.destination = pickers.recording.selected;
  return c;
}

Task Workbench::video_panel_message(const features::video_panel::Msg& m) {
  return deliver(features::video_panel::update(video_panel, m, video_context(), prefs, sender()), video_panel_msg);
}

}  // namespace rudivedava::gui
