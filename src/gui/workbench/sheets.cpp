// The sheet layer as the window hosts it: the table of its sheets (each
// one's registration: open, close, Escape and card, read from its feature),
// what its messages ask the window to do (the final save among them), and
// the guide sheet's part.
#include <algorithm>

#include <fmt/format.h>

#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/toolkit/elements/sheet_frame.hpp"
#include "gui/features/assistant/inputs.hpp"
#include "gui/features/discovery/report.hpp"
#include "gui/features/sign_in/sign_in_view.hpp"
#include "gui/features/update_checks/update_checks_view.hpp"
#include "gui/workbench/window_layer.hpp"
#include "gui/workbench/workbench.hpp"
#include "gui/sheet/sheet.hpp"

namespace rudivedava::gui {

using ui::Length;

// The sheets registered beside their window glue.
extern const features::sheets::Row<Workbench> destinations_registration;
extern const features::sheets::Row<Workbench> resources_registration;

namespace {

namespace fs = features::sheets;
using W = Workbench;

// A sheet that covers the window and closes on Escape, as most do.
struct ClosesOnEscape {
  static constexpr bool modal = true;
  static fs::Escape escape(const W&) { return fs::EscapeCloses{}; }
};

struct SignInSheet : ClosesOnEscape {
  static constexpr std::string_view name = "sign-in";
  static bool open(const W& w) { return w.sign_in.sheet.has_value(); }
  static Message close(const W&) { return sign_in_msg(features::sign_in::Cancel{}); }
  static fs::Front card(const W& w, const Palette& palette) {
    const features::sign_in::Sheet& open = *w.sign_in.sheet;
    features::sign_in::Model model{.sheet = open};
    model.camera = features::sign_in::camera_name(w.families.get(), open.address);
    model.can_remember = w.sign_ins.has_value();
    model.spinner_phase = capture::spinner_index(w.now, w.booted_at, false);
    model.max_height = fs::sign_in_height_bound(w.layout.window_size.height);
    return {ui::map(features::sign_in::view(model, palette), sign_in_msg), close(w)};
  }
};

// The Settings shown inside the window (a screenshot run), not in a window
// of their own.
struct SettingsSheet : ClosesOnEscape {
  static constexpr std::string_view name = "settings";
  static bool open(const W& w) { return w.settings.shown && !w.settings_window; }
  static Message close(const W&) { return settings_msg(features::settings_window::ShowSettings{false}); }
  static fs::Front card(const W& w, const Palette& palette) {
    Sheet s;
    s.palette = palette;
    s.title = "Settings";
    s.close_message = close(w);
    s.content = ui::map(features::settings_window::view(Inside::settings_model(w), palette), settings_msg);
    s.width = 520;
    s.max_height = w.layout.window_size.height;
    s.header_rule = false;
    s.footer = Inside::settings_footer(w, palette);
    return {sheet(std::move(s)), std::nullopt};
  }
};

// The guide on one page; the About page stands where the quick guide does
// (and stays drawn while it fades out).
template <features::guide_sheet::Page kPage>
struct GuidePage : ClosesOnEscape {
  static bool open(const W& w) {
    using features::guide_sheet::Page;
    const auto page = features::guide_sheet::page(w.guide_sheet);
    return kPage == Page::agent_briefing ? page == Page::agent_briefing : page && page != Page::agent_briefing;
  }
  static Message close(const W&) { return guide_message(features::guide_sheet::ShowGuide{false}); }
  static fs::Front card(const W& w, const Palette& palette) {
    const scene::GuideModel guide = Inside::guide_model(w);
    const std::string about = about_line();
    const features::guide_sheet::ViewContext facts{
        guide, w.guide_sheet.agent_context, w.session_name,
        [&w](std::string_view text) {
          return features::copied_and_dismissed::copied_recently(w.copied_and_dismissed, text, w.now);
        },
        w.layout.window_size.height, about, w.guide_sheet.agent_commands};
    using features::guide_sheet::Page;
    const Page page = kPage == Page::agent_briefing ? Page::agent_briefing
                      : w.guide_sheet.about         ? Page::about
                                                    : Page::quick_guide;
    auto card = features::guide_sheet::view(page, facts, palette);
    std::optional<Message> on_backdrop;
    if (card.on_backdrop) on_backdrop = guide_message(std::move(*card.on_backdrop));
    return {ui::map(std::move(card.card), guide_message), std::move(on_backdrop)};
  }
};
struct AgentBriefingSheet : GuidePage<features::guide_sheet::Page::agent_briefing> {
  static constexpr std::string_view name = "agent-briefing";
};
struct QuickGuideSheet : GuidePage<features::guide_sheet::Page::quick_guide> {
  static constexpr std::string_view name = "quick-guide";
};

struct NetworkReportSheet : ClosesOnEscape {
  static constexpr std::string_view name = "network-report";
  static bool open(const W& w) { return w.discovery.network_open; }
  static Message close(const W&) { return discovery_msg(features::discovery::ShowNetworkReport{false}); }
  static fs::Front card(const W& w, const Palette& palette) {
    features::discovery::ReportModel m;
    m.scan = w.snapshot.network_scan;
    m.scanning = w.discovery.scanning;
    m.error = w.discovery.network_scan_error;
    m.session = w.snapshot.cameras;
    for (const auto& c : w.snapshot.cameras)
      if (Inside::stalled(w, c)) m.stalled.push_back(c.info.id);
    m.spinner = capture::spinner_index(w.now, w.booted_at, w.screenshot_run.has_value());
    m.max_height = fs::sheet_height_bound(w.layout.window_size.height);
    return {ui::map(features::discovery::report_view(m, palette), discovery_msg), std::nullopt};
  }
};

struct SoftwareUpdateSheet : ClosesOnEscape {
  static constexpr std::string_view name = "software-update";
  static bool open(const W& w) { return w.update_checks.open; }
  static Message close(const W&) { return update_checks_msg(features::update_checks::Close{}); }
  static fs::Front card(const W& w, const Palette& palette) {
    features::update_checks::SheetFacts f;
    f.window_width = w.layout.window_size.width;
    f.max_height = fs::sheet_height_bound(w.layout.window_size.height);
    f.spinner = capture::spinner_index(w.now, w.booted_at, w.screenshot_run.has_value());
    f.checking = features::update_checks::checking_shown(w.update_checks, w.now);
    f.copied_recently = [&w](std::string_view text) {
      return features::copied_and_dismissed::copied_recently(w.copied_and_dismissed, text, w.now);
    };
    f.wall_now = std::chrono::system_clock::now();
    return {ui::map(features::update_checks::sheet_view(w.update_checks, f, palette), update_checks_msg), std::nullopt};
  }
};

struct SetupsSheet : ClosesOnEscape {
  static constexpr std::string_view name = "setups";
  static bool open(const W& w) { return w.setups.sheet.open; }
  static Message close(const W&) { return setups_msg(features::setups::Open{}); }
  static fs::Front card(const W& w, const Palette& palette) { return Inside::setups_card(w, palette); }
};

struct AnalyticsSheet : ClosesOnEscape {
  static constexpr std::string_view name = "analytics";
  static bool open(const W& w) { return w.measurements.sheet.open; }
  static Message close(const W&) { return analytics_msg(features::analytics_sheet::ShowAnalytics{false}); }
  static fs::Front card(const W& w, const Palette& palette) { return Inside::analytics_card(w, palette); }
};

// The assistant's panel: the Quick Command or the task sheet.
struct AssistantSheet : ClosesOnEscape {
  static constexpr std::string_view name = "assistant";
  static bool open(const W& w) { return w.assistant.task_sheet_open; }
  static Message close(const W&) { return assistant_msg(features::assistant::ShowPanel{false}); }
  static fs::Front card(const W& w, const Palette& palette) { return Inside::assistant_card(w, palette); }
};

// Every sheet, in order of precedence: the first open one draws and takes
// Escape.
constexpr const fs::Row<W>* kSheets[] = {
    &fs::registration<W, SignInSheet>,
    &fs::registration<W, SettingsSheet>,
    &fs::registration<W, AgentBriefingSheet>,
    &fs::registration<W, QuickGuideSheet>,
    &fs::registration<W, NetworkReportSheet>,
    &destinations_registration,
    &resources_registration,
    &fs::registration<W, SoftwareUpdateSheet>,
    &fs::registration<W, SetupsSheet>,
    &fs::registration<W, AnalyticsSheet>,
    &fs::registration<W, AssistantSheet>,
};

}  // namespace

features::sheets::Table<Workbench> Workbench::sheet_table() { return kSheets; }

const features::sheets::Row<Workbench>* Workbench::front_sheet() const { return fs::front(sheet_table(), *this); }

bool Workbench::sheet_covers(std::initializer_list<std::string_view> except) const {
  return fs::covered(sheet_table(), *this, except);
}

features::sheets::Context Workbench::sheets_context() const {
  const auto* c = selected_camera();
  return {.covered = sheet_covers(),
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
  return deliver(features::sheets::update(sheets, m, sheets_context()), sheets_msg);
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
  std::optional<features::sheets::Front> front;
  if (const auto* sheet = front_sheet()) front = sheet->card(*this, palette);
  auto model = features::sheets::model(sheets, sheet_covers(), window, now, motion(), efficient());
  model.width = layout.window_size.width;
  return window_layer::view(model, std::move(content), std::move(front), palette);
}

Task Workbench::guide_sheet_message(const features::guide_sheet::Msg& m) {
  return deliver(features::guide_sheet::update(guide_sheet, m, {features::sheets::modal_state(sheets, sheet_covers())}),
                 guide_message);
}

}  // namespace rudivedava::gui
