// Menu commands: each command kind of the menus and their shortcuts turned
// into the window's messages, help pages opened in the browser, the about
// line and the copied session command.
#include <sys/utsname.h>

#include <fmt/format.h>

#include "gui/mod/workbench.hpp"
#include "gui/sidebar/bar.hpp"
#include "runtime/identity.hpp"

namespace rudivedava::gui {

namespace {

enum Kind : std::uint8_t {
  keyboard_action = 0, widget_request = 1, disconnect = 2, stream_all = 3, auto_all = 4, record_all = 5,
  refresh_features = 6, manage_destinations = 7, forward = 8, schedule = 9, quit = 10, connect_agent = 11,
  save_setup = 12, restore_setup = 13, check_updates = 14, help_links = 15, about = 16,
};

// The kinds that act while no sheet, dialog or picker is in front of the
// main window and the settings window is not the one in use.
bool needs_clear_window(std::uint8_t kind) {
  return (kind >= disconnect && kind <= schedule) || kind == save_setup || kind == restore_setup;
}

std::string machine_word() {
  utsname u{};
  if (::uname(&u) != 0) return "unknown";
  return u.machine;
}

}  // namespace

std::string about_line() {
  return fmt::format("Rudivedava {} on {} {}", runtime::kVersion, "linux", machine_word());
}

void Workbench::open_in_browser(const std::string& address) {
  try {
    if (address.size() <= 7 || !address.starts_with("https://"))
      throw Error("only https:// addresses open in the browser");
    if (!opener) throw Error("this window cannot start the desktop's browser");
    opener->browse(address);
  } catch (const std::exception& e) {
    set_status("Could not open the browser", address + "\n" + e.what(), notice::Level::error);
  }
}

Task Workbench::copy_session_command(bool announce) {
  std::string text = sidebar::session_command(session_name);
  if (announce) {
    // The confirmation takes the place of what the picture's notice said.
    if (selection && !layout.image_only && !notice_pinned && notice) {
      notice.reset();
      notice_fade.jump(0);
    }
    set_status("Session command copied", std::nullopt, notice::Level::info);
  }
  copied = std::pair{text, now};
  return Task::step([text = std::move(text)](platform::Shell& shell, const Task::Publish&) {
    shell.clipboard().set_text(text);
  });
}

Task open_help_link(Workbench& w, std::uint8_t kind, std::uint8_t argument) {
  if (features::sheets::prompting(w.sheets) && kind != keyboard_action && kind != quit) return {};
  const bool settings_in_use = w.settings_window && w.sheets.last_focused_window == w.settings_window;
  if (needs_clear_window(kind) && (features::sheets::has_modal(w.open_sheets()) || settings_in_use)) return {};
  const auto* camera = w.selected_camera();
  switch (kind) {
    case keyboard_action: return w.handle_key(argument);
    case widget_request:
      w.widget_request = {w.widget_request ? w.widget_request->first + 1 : 1, argument};
      return {};
    case disconnect:
      if (!camera) return {};
      return w.handle_message(msg::DisconnectCamera{camera->info.id});
    case stream_all: return w.handle_message(msg::AllStreaming{argument != 0});
    case auto_all: return w.handle_message(msg::AllAuto{argument != 0});
    case record_all: {
      const bool any = std::any_of(w.snapshot.cameras.begin(), w.snapshot.cameras.end(),
                                   [](const session::CameraSnapshot& c) { return c.forwarding && c.recording_path; });
      return w.handle_message(capture_panel_msg(features::capture_panel::RecordAll{!any}));
    }
    case refresh_features: return w.handle_message(features_column_msg(features::features_column::RefreshFeatures{}));
    case forward:
      if (camera && camera->forwarding)
        return w.handle_message(video_panel_msg(features::video_panel::StopRecording{}));
      return w.handle_message(msg::OpenPanel{1});
    case schedule: {
      w.panel_sections.capture_options_open = true;
      Task t = w.handle_message(msg::CapturePanel{features::capture_panel::ScheduleEnabled{true}});
      t.join(w.handle_message(msg::OpenPanel{0}));
      return t;
    }
    case quit: return w.handle_message(sheets_msg(features::sheets::RequestQuit{}));
    case connect_agent: return w.handle_message(guide_message(features::guide_sheet::ShowAgentSheet{true}));
    case check_updates: return w.handle_message(settings_msg(features::settings_window::Updates{}));
    case help_links: w.open_in_browser(help_link(argument)); return {};
    case about: w.set_status(about_line(), std::nullopt, notice::Level::info); return {};
    // The destination editors and camera setups have no sheet in this build:
    // their openers stay disabled, and a command that still arrives says so.
    case manage_destinations:
      w.set_status("Managing destinations is not available in this build yet",
                   "Type the folder and file name in the Output path field of the Capture panel.",
                   notice::Level::info);
      return {};
    case save_setup:
    case restore_setup:
      w.set_status(kind == save_setup ? "Saving camera setups is not available in this build yet"
                                      : "Restoring camera setups is not available in this build yet",
                   std::nullopt, notice::Level::info);
      return {};
    default: return {};
  }
}

Task Workbench::command_message(const Message& m, bool& handled) {
  handled = true;
  if (const auto* k = m.get<msg::KeyPressed>()) return handle_char(*k);
  if (const auto* f = m.get<msg::FocusNext>()) return focus_next(f->shift);
  if (const auto* c = m.get<msg::MenuCommand>()) return open_help_link(*this, c->command, c->argument);
  if (m.is<msg::CopySessionCommand>()) return copy_session_command(false);
  if (const auto* t = m.get<msg::TypingFlag>()) {
    popup_open = t->typing != 0;
    return {};
  }
  handled = false;
  return {};
}

}  // namespace rudivedava::gui
