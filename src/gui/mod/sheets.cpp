// The sheet layer of a workbench window: which sheet is in front, the sheets
// the workbench builds itself, and their stacking over the window content.
#include <algorithm>

#include <fmt/format.h>

#include "gui/capture/pieces.hpp"
#include "gui/elements/elements.hpp"
#include "gui/elements/sheet.hpp"
#include "gui/mod/workbench.hpp"
#include "gui/sheet/sheet.hpp"

namespace rudivedava::gui {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

Element<Message> paragraph(std::string t, std::function<Color(const Palette&)> color = nullptr) {
  return std::make_unique<ui::Paragraph<Message>>(std::move(t), Font{FontFamily::sans, 13}, std::move(color));
}

Element<Message> heading(std::string t) {
  return std::make_unique<ui::Text<Message>>(std::move(t), Font{FontFamily::sans, 15, FontWeight::semibold}, nullptr);
}

Element<Message> quiet(std::string t) {
  return paragraph(std::move(t), [](const Palette& p) { return p.text_secondary; });
}

std::string_view shell_name(const agents::CommandContext& context) {
  return context.shell == 1 ? "PowerShell" : "bash or zsh";
}

// The agent briefing sheet's body.
Element<Message> agent_body(const Workbench& w, const Palette& palette) {
  auto col = ui::column<Message>();
  col->spacing = 10;
  col->width = Length::fill();
  const auto prefix = agent_command_line(w.agent_context, w.session_name);
  const auto briefing = agent_briefing(w.agent_context, w.session_name);
  if (!prefix || !briefing) {
    col->push(paragraph(
        "Terminal commands are unavailable because this app's executable or session directory could not be resolved "
        "safely."));
    return col;
  }
  // This program always runs from where it was installed: the warnings
  // about a disk image or a temporary copy have no case here.
  col->push(heading("Give your agent this workbench"));
  col->push(paragraph("Use Claude Code, Codex, Antigravity or another harness that can run local commands. Your harness "
                      "supplies its own model connection; no Rudivedava API key is needed."));
  col->push(quiet(fmt::format("Session: {}", w.session_name)));
  col->push(paragraph("Paste the briefing into your harness, then describe what you want to capture. It includes this "
                      "app's executable path and session."));
  const bool copied = w.copied_recently(*briefing);
  auto copy = std::make_unique<button::Button<Message>>([&] {
    auto row = ui::row<Message>();
    row->spacing = 6;
    row->cross = ui::Align::center;
    row->push(icon(copied ? Icon::check_circle : Icon::copy, palette.accent_text, 13));
    row->push(std::make_unique<ui::Text<Message>>(copied ? "Briefing copied" : "Copy agent briefing",
                                                  Font{FontFamily::sans, 13, FontWeight::medium}, nullptr));
    return row;
  }());
  copy->label = copied ? "Briefing copied" : "Copy agent briefing";
  copy->description = "Copy instructions and read-only commands for this running session";
  copy->style = style::emphasis;
  copy->padding = 7;
  copy->id = ui::named_id("agent-copy-briefing");
  copy->on_press = Message(msg::CopyText{*briefing});
  col->push(std::move(copy));

  col->push(heading("Check the connection"));
  col->push(paragraph("Run this in a terminal on the same computer and under the same user account. Keep this window "
                      "open. Commands use the running application even when rudivedava is not on PATH."));
  const std::string status = *prefix + " status --json";
  col->push(copy_button(status, w.copied_recently(status), palette));
  col->push(quiet(fmt::format("Commands are for {}.", shell_name(w.agent_context))));
  if (w.agent_context.session_dir) col->push(quiet("Commands include this app's custom RUDIVEDAVA_SESSION_DIR."));

  col->push(heading("Step in when needed"));
  col->push(paragraph("Open Activity to follow the agent's actions and saved files. Pause your harness before editing "
                      "camera controls, then ask it to inspect the session again. Captures, schedules and recordings "
                      "already accepted can keep running after a harness stops; check their status."));

  col->push(heading("Prefer to ask inside Rudivedava?"));
  col->push(paragraph("Quick Command uses your chosen provider and API key or local model. Review a plan first, approve "
                      "each change, or run a camera capture task with limits."));
  // The built-in assistant is not part of this build: its opener stays disabled.
  auto assistant = button::labelled<Message>("Open Quick Command…");
  assistant->label = "Open built-in assistant from agent setup";
  assistant->padding = 7;
  col->push(std::move(assistant));
  return col;
}

}  // namespace

float sign_in_height_bound(float window_height) { return std::clamp(window_height - 64, 240.0f, 460.0f); }

float sheet_height_bound(float window_height) { return std::max(window_height - 80, 320.0f); }

std::optional<std::string> agent_briefing(const agents::CommandContext& context, std::string_view session) {
  const auto prefix = agent_command_line(context, session);
  if (!prefix) return std::nullopt;
  std::string text = fmt::format(
      "Help me use Rudivedava in its current desktop session.\n\n"
      "Start by reading the session and tool catalog:\n"
      "{0} tools call get_overview --json\n"
      "{0} tools list --compact --json\n\n"
      "Use `tools describe NAME --json` to read each tool's exact arguments, then `tools call NAME --args JSON "
      "--json`. Every argument key is required; use null for defaults. Camera tools select the camera in their "
      "arguments, so do not add global --camera.\n\n"
      "Keep using this session and actor attribution so I can follow your work in Activity. Replace capture-agent "
      "with a distinct name for your harness if other agents share this session. Clear RUDIVEDAVA_CAMERA from your "
      "harness environment before calling camera tools. Ask me for the capture goal, camera, dataset and output "
      "destination if I have not given them. Inspect before changing settings. Dry-run actions, review their checks "
      "and obtain my approval for Disruptive or HumanOnly actions before using --confirmed-by-user. Never put "
      "credentials in arguments or prompts.\n\n"
      "Read inspection image paths with your image viewer. Verify saved captures and report their paths, failures "
      "and any jobs still running. Use camera datasets to catalog, query and export saved captures. If a request "
      "times out, inspect status before retrying a write. Pause when I need to intervene, then re-read the session "
      "before continuing.",
      *prefix);
  if (context.session_dir)
    text += "\n\nThese commands set RUDIVEDAVA_SESSION_DIR to this app's custom session directory before connecting.";
  return text;
}

bool Workbench::has_modal() const {
  // The other sheets (assistant, network report, resources, software
  // update, setups, analytics, destination editors) have no opener in this
  // build yet.
  return sign_in_sheet.has_value() || guide_open || (settings_shown && !settings_window);
}

std::optional<SheetKind> Workbench::front_sheet() const {
  if (sign_in_sheet) return SheetKind::sign_in;
  // The settings shown inside the window (a screenshot run) come first.
  if (settings_shown && !settings_window) return SheetKind::settings;
  if (guide_open) return guide_agent ? SheetKind::agent_briefing : SheetKind::quick_guide;
  return std::nullopt;
}

void Workbench::close_guide() { guide_open = guide_agent = guide_agent_commands = guide_tips = false; }

scene::GuideModel Workbench::guide_model() const {
  scene::GuideModel m;
  m.platform = keys::linux_platform;
  if (!update_state.demo) m.announced_version = update_state.settings.announce();
  m.connected = snapshot.cameras.size();
  m.streaming = std::any_of(snapshot.cameras.begin(), snapshot.cameras.end(),
                            [](const session::CameraSnapshot& c) { return c.streaming; });
  if (const auto* camera = selected_camera()) {
    m.camera_selected = true;
    m.kind = capabilities(camera->info).document_scanner ? camera_profile::CameraKind::document_scanner
                                                         : camera->info.profile.kind;
  }
  if (last_capture) m.last_saved = scene::LastSaved{last_capture->path, last_capture->files};
  m.series_saved = series_saved;
  m.can_reveal = opener != nullptr;
  m.discovered_any = !known_cameras.empty();
  // A simulated camera among the discovered or the recent ones, as its
  // family tells.
  const auto simulated = [this](const std::string& id) {
    return families.get().describe(id, {}).family == "simulator";
  };
  m.simulator_known =
      std::any_of(known_cameras.begin(), known_cameras.end(),
                  [&](const types::CameraInfo& c) { return capabilities(c).simulated || simulated(c.id); }) ||
      std::any_of(prefs.recent.begin(), prefs.recent.end(), [&](const prefs::Recent& r) { return simulated(r.target); });
  m.simulator_pending =
      std::any_of(pending.begin(), pending.end(), [](const Pending& p) { return p.camera == "sim:0"; });
  m.capture_blocked = job_pending(Job::capture, selection) || capture::command_problem(capture_model()).has_value();
  m.connecting_open = guide_tips;
  m.connecting_anim = animated_value(guide_tips_anim, now, motion());
  m.session_command = sidebar::session_command(session_name);
  m.version_line = about_line();
  m.copied = copied;
  m.now = now;
  m.max_height = sheet_height_bound(window_size.height);
  return m;
}

ui::Element<Message> Workbench::sheet_view(ui::Element<Message> content, const Palette& palette) const {
  // Covered content is drawn but takes no input, no overlays and no part in
  // widget operations (a focus request for one of its ids finds nothing).
  content = blocked_scope(std::move(content), has_modal());
  const float backdrop = animated_value(sheet_fade, now, motion());
  const auto kind = front_sheet();
  if (!kind) {
    if (backdrop <= 0) return content;
    // The backdrop fades out after the last sheet closed; it takes no presses.
    auto scrim = std::make_unique<ui::Container<Message>>(std::make_unique<ui::Space<Message>>(Length::fill(), Length::fill()));
    scrim->width = scrim->height = Length::fill();
    scrim->background = palette.scrim.with_alpha(palette.scrim.a * std::clamp(backdrop, 0.0f, 1.0f));
    auto stack = std::make_unique<ui::Stack<Message>>();
    stack->push(std::move(content));
    stack->push(std::move(scrim));
    return stack;
  }
  if (*kind == SheetKind::sign_in) {
    SignInFacts facts;
    facts.camera = sign_in::camera_name(families.get(), sign_in_sheet->address);
    facts.can_remember = sign_ins.has_value();
    facts.spinner_phase = capture::spinner_index(now, booted_at, false);
    facts.window_height = window_size.height;
    const Message cancel = msg::SignIn{SignInInput(sign_in::Input(sign_in::Cancel{}))};
    return sheet_frame<Message>(std::move(content), sign_in_card(*sign_in_sheet, facts, palette), cancel, backdrop,
                                palette, efficient());
  }
  Sheet s;
  s.palette = palette;
  std::optional<Message> on_backdrop;
  switch (*kind) {
    case SheetKind::sign_in: break;
    case SheetKind::settings:
      s.title = "Settings";
      s.close_message = msg::ShowSettings{false};
      s.content = settings::view(settings_model(), palette);
      s.width = 520;
      s.max_height = window_size.height;
      s.header_rule = false;
      s.footer = settings::footer(api_key_entry_open(), palette);
      break;
    case SheetKind::quick_guide:
      return sheet_frame<Message>(std::move(content), scene::quick_guide(guide_model(), palette),
                                  Message(msg::ShowGuide{false}), backdrop, palette, efficient());
    case SheetKind::agent_briefing:
      s.title = "Connect an agent";
      s.close_message = msg::ShowAgentSheet{false};
      s.content = agent_body(*this, palette);
      s.width = 700;
      s.max_height = window_size.height;
      on_backdrop = msg::ShowAgentSheet{false};
      break;
  }
  return sheet_frame<Message>(std::move(content), sheet(std::move(s)), std::move(on_backdrop), backdrop, palette,
                              efficient());
}

Task Workbench::sheet_message(const Message& m, bool& handled) {
  handled = true;
  if (const auto* g = m.get<msg::ShowAgentSheet>()) {
    // Opening is refused while another sheet or a dialog is in front.
    if (g->show && !guide_open && (has_modal() || close_prompt)) return {};
    guide_open = guide_agent = g->show;
    guide_agent_commands = false;
    if (!guide_open) return {};
    Task t = Task::operation([] { return std::make_unique<SnapToStart>(sheet_body_id); });
    t.join(Task::operation([] { return std::make_unique<FocusById>(sheet_close_id); }));
    return t;
  }
  if (const auto* g = m.get<msg::ShowGuide>()) {
    if (g->show == guide_open) return {};
    if (!g->show) {
      close_guide();
      return {};
    }
    // Opening is refused while another sheet or a dialog is in front.
    if (has_modal() || close_prompt) return {};
    close_guide();
    guide_open = true;
    sheet_fade.jump(0);
    guide_tips_anim.jump(0);
    return Task::operation([] { return std::make_unique<FocusById>(sheet_close_id); });
  }
  if (const auto* t = m.get<msg::ShowConnectingHelp>()) {
    if (!t->show || guide_open) {
      guide_tips = t->show && guide_open;
      return {};
    }
    if (has_modal() || close_prompt) return {};
    close_guide();
    guide_open = guide_tips = true;
    sheet_fade.jump(1);
    guide_tips_anim.jump(1);
    return Task::operation([] { return std::make_unique<FocusById>(sheet_close_id); });
  }
  if (const auto* d = m.get<msg::SheetDetail>()) {
    guide_agent_commands = d->detail != 0;
    return {};
  }
  handled = false;
  return {};
}

}  // namespace rudivedava::gui
