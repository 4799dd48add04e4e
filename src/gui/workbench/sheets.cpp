// The sheet layer as the window hosts it: the open flags it reads, what its
// messages ask the window to do (the final save among them), the front
// sheet's card as its feature draws it, and the guide sheet's part.
#include <algorithm>

#include <fmt/format.h>

#include "gui/capture/pieces.hpp"
#include "gui/elements/kit.hpp"
#include "gui/elements/sheet_frame.hpp"
#include "gui/features/assistant/inputs.hpp"
#include "gui/features/discovery/report.hpp"
#include "gui/features/sign_in/sign_in_view.hpp"
#include "gui/features/update_checks/update_checks_view.hpp"
#include "gui/workbench/workbench.hpp"
#include "gui/sheet/sheet.hpp"

namespace rudivedava::gui {

using ui::Length;

features::sheets::Open Workbench::open_sheets() const {
  const auto page = features::guide_sheet::page(guide_sheet);
  return {.sign_in = sign_in.sheet.has_value(),
          .settings = settings.shown && !settings_window,
          .guide = page.has_value(),
          .agent_briefing = page == features::guide_sheet::Page::agent_briefing,
          .network_report = discovery.network_open,
          .destinations = sheet_picker() != nullptr,
          .resources = resources.open,
          .software_update = update_checks.open,
          .setups = setups.sheet.open,
          .analytics = measurements.sheet.open,
          .assistant = assistant.task_sheet_open};
}

features::sheets::Context Workbench::sheets_context() const {
  const auto* c = selected_camera();
  return {.open = open_sheets(),
          .window = window,
          .settings_window = settings_window,
          .closing = closing != host::Closing::no,
          .only_window = only_window,
          .recording_to_file = c && c->forwarding && c->recording_path};
}

Task Workbench::sheets_message(const features::sheets::Msg& m) {
  // With an assistant task on view the keep-running question comes before
  // any close dialog.
  if (assistant_running() && !features::sheets::prompting(sheets) && closing == host::Closing::no) {
    if (std::holds_alternative<features::sheets::RequestQuit>(m)) return focus_keep_running(true);
    const auto* c = std::get_if<features::sheets::CloseRequested>(&m);
    if (c && c->window == window) return sheets_message(features::sheets::AskQuitAssistant{false});
  }
  auto u = features::sheets::update(sheets, m, sheets_context());
  Task out = std::move(u.task).map(sheets_msg);
  auto& said = u.said;
  if (said.notice) show_notice(std::move(said.notice->text), std::move(said.notice->detail), said.notice->level);
  if (said.close_settings) out.join(settings_message(features::settings_window::ShowSettings{false}));
  // As Escape closes the sheet in front.
  if (said.close_sheet) out.join(commands_message(features::commands::Press{keys::Chord{keys::code::Escape}}));
  // The task ends before the quit, which would otherwise ask again.
  if (said.stop_assistant) {
    assistant_task_running = false;
    features::assistant::stop_for_app_quit(assistant.task_sheet);
  }
  if (said.quit_all) out.join(Task::message(msg::QuitAll{}));
  if (said.finish) out.join(save_and_close(*said.finish));
  return out;
}

scene::GuideModel Workbench::guide_model() const {
  scene::GuideModel m;
  m.platform = keys::linux_platform;
  if (!update_checks.demo) m.announced_version = update_checks.settings.announce();
  m.connected = snapshot.cameras.size();
  m.streaming = std::any_of(snapshot.cameras.begin(), snapshot.cameras.end(),
                            [](const session::CameraSnapshot& c) { return c.streaming; });
  if (const auto* camera = selected_camera()) {
    m.camera_selected = true;
    m.kind = capabilities(camera->info).document_scanner ? camera_profile::CameraKind::document_scanner
                                                         : camera->info.profile.kind;
  }
  if (const auto& last = capture_panel.last_capture) m.last_saved = scene::LastSaved{last->path, last->files};
  m.series_saved = capture_panel.series_saved;
  m.can_reveal = opener != nullptr;
  const auto found = features::discovery::found(discovery);
  m.discovered_any = !found.empty();
  // A simulated camera among the discovered or the recent ones, as its
  // family tells.
  const auto simulated = [this](const std::string& id) { return families.get().describe(id, {}).simulated; };
  m.simulator_known =
      std::any_of(found.begin(), found.end(),
                  [&](const types::CameraInfo& c) { return capabilities(c).simulated || simulated(c.id); }) ||
      std::any_of(prefs.recent.begin(), prefs.recent.end(), [&](const prefs::Recent& r) { return simulated(r.target); });
  // A capture of a simulated camera is under way.
  m.simulator_pending = std::any_of(capture_panel.capturing.begin(), capture_panel.capturing.end(), simulated);
  m.capture_blocked = features::capture_panel::capturing(capture_panel, selection) ||
                      capture::command_problem(capture_model()).has_value();
  m.session_command = sidebar::session_command(session_name);
  m.version_line = about_line();
  m.copied = copied_and_dismissed.copied;
  m.now = now;
  m.max_height = features::sheets::sheet_height_bound(layout.window_size.height);
  return features::guide_sheet::guide_model(guide_sheet, std::move(m), now, motion());
}

ui::Element<Message> Workbench::sheets_view(ui::Element<Message> content, const Palette& palette) const {
  const auto open = open_sheets();
  std::optional<features::sheets::Front> front;
  if (const auto kind = features::sheets::front_sheet(open)) front = front_card(*kind, palette);
  auto model = features::sheets::model(sheets, open, window, now, motion(), efficient());
  model.width = layout.window_size.width;
  return features::sheets::view(model, std::move(content), std::move(front), palette);
}

features::sheets::Front Workbench::front_card(features::sheets::SheetKind kind, const Palette& palette) const {
  using features::sheets::SheetKind;
  switch (kind) {
    case SheetKind::sign_in: {
      const features::sign_in::Sheet& open = *sign_in.sheet;
      features::sign_in::Model model{.sheet = open};
      model.camera = features::sign_in::camera_name(families.get(), open.address);
      model.can_remember = sign_ins.has_value();
      model.spinner_phase = capture::spinner_index(now, booted_at, false);
      model.max_height = features::sheets::sign_in_height_bound(layout.window_size.height);
      return {features::sign_in::view(model, palette, sign_in_msg), sign_in_msg(features::sign_in::Cancel{})};
    }
    case SheetKind::settings: {
      Sheet s;
      s.palette = palette;
      s.title = "Settings";
      s.close_message = settings_msg(features::settings_window::ShowSettings{false});
      s.content = features::settings_window::view(settings_model(), palette, settings_msg);
      s.width = 520;
      s.max_height = layout.window_size.height;
      s.header_rule = false;
      s.footer = settings_footer(palette);
      return {sheet(std::move(s)), std::nullopt};
    }
    case SheetKind::network_report: {
      features::discovery::ReportModel m;
      m.scan = snapshot.network_scan;
      m.scanning = discovery.scanning;
      m.error = discovery.network_scan_error;
      m.session = snapshot.cameras;
      for (const auto& c : snapshot.cameras)
        if (stalled(c)) m.stalled.push_back(c.info.id);
      m.spinner = capture::spinner_index(now, booted_at, screenshot_run.has_value());
      m.max_height = features::sheets::sheet_height_bound(layout.window_size.height);
      return {features::discovery::report_view(m, palette, discovery_msg), std::nullopt};
    }
    case SheetKind::destinations: return destinations_card(palette);
    case SheetKind::resources: return {resources_sheet(palette), std::nullopt};
    case SheetKind::software_update: {
      features::update_checks::SheetFacts f;
      f.window_width = layout.window_size.width;
      f.max_height = features::sheets::sheet_height_bound(layout.window_size.height);
      f.spinner = capture::spinner_index(now, booted_at, screenshot_run.has_value());
      f.checking = features::update_checks::checking_shown(update_checks, now);
      f.copied_recently = [this](std::string_view text) {
        return features::copied_and_dismissed::copied_recently(copied_and_dismissed, text, now);
      };
      f.wall_now = std::chrono::system_clock::now();
      return {features::update_checks::sheet_view(update_checks, f, palette, update_checks_msg), std::nullopt};
    }
    case SheetKind::setups: return setups_card(palette);
    case SheetKind::analytics: return analytics_card(palette);
    case SheetKind::assistant: return assistant_card(palette);
    case SheetKind::quick_guide:
    case SheetKind::agent_briefing: break;
  }
  const scene::GuideModel guide = guide_model();
  const std::string about = about_line();
  const features::guide_sheet::ViewContext facts{
      guide, guide_sheet.agent_context, session_name, [this](std::string_view text) { return features::copied_and_dismissed::copied_recently(copied_and_dismissed, text, now); },
      layout.window_size.height, about, guide_sheet.agent_commands};
  // The About page stands where the quick guide does (and stays drawn
  // while it fades out).
  using features::guide_sheet::Page;
  const Page page = kind == SheetKind::agent_briefing ? Page::agent_briefing
                    : guide_sheet.about               ? Page::about
                                                      : Page::quick_guide;
  auto card = features::guide_sheet::view(page, facts, palette, guide_message);
  return {std::move(card.card), std::move(card.on_backdrop)};
}

Task Workbench::guide_sheet_message(const features::guide_sheet::Msg& m) {
  auto u = features::guide_sheet::update(guide_sheet, m, {features::sheets::modal_state(sheets, open_sheets())});
  Task out = std::move(u.task).map(guide_message);
  if (u.backdrop) out.join(sheets_message(features::sheets::BackdropAt{*u.backdrop}));
  return out;
}

}  // namespace rudivedava::gui
