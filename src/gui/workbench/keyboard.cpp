// The keyboard's actions and the menus' commands in the window: what they
// read of it; what they ask of it is in the events' table.
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/workbench/workbench.hpp"

#include <memory>

#include "gui/toolkit/wrappers/keyboard_history.hpp"

namespace rudivedava::gui {

// Built afresh for each message, so the commands feature judges the window as it is now. There may
// be no front sheet; whether Escape belongs to it is then answered false without asking the
// sheets.
features::commands::Context Workbench::commands_context() const {
  const auto* sheet = front_sheet();
  return {.snapshot = snapshot,
          .camera = selected_camera(),
          .selection = selection.has_value(),
          .sheet = sheet != nullptr,
          .sheet_takes_escape = sheet && features::sheets::escape(*sheet, *this).has_value(),
          .guide_open = guide_sheet->open,
          .assistant_open = assistant_panel_open(*this),
          .close_dialog = features::sheets::prompting(*sheets),
          .settings_in_use = settings_window && sheets->last_focused_window == settings_window,
          .field_focused = menu_bar.field_focused,
          .window = window,
          .settings_window = settings_window,
          .last_focused_window = sheets->last_focused_window,
          .session_name = session_name};
}

void Workbench::open_in_browser(const std::string& address) {
  // A value comes back only on failure, and its text, detail and level become the notice; success
  // shows nothing.
  if (auto failed = features::commands::open_in_browser(opener.get(), address))
    show_notice(std::move(failed->text), std::move(failed->detail), failed->level);
}

ui::Element<Message> keyboard_root(ui::Element<Message> content, std::optional<features::commands::EditRequest> edit) {
  auto root = std::make_unique<keyboard_history::KeyboardHistory<Message>>(std::move(content));
  using keyboard_history::EditCommand;
  // The request pairs a serial with a command number. A number past select_all names no command
  // here, so the cast is skipped and the root keeps its default serial and command.
  if (edit && edit->second <= static_cast<std::uint8_t>(EditCommand::select_all)) {
    root->edit_serial = edit->first;
    root->edit_command = static_cast<EditCommand>(edit->second);
  }
  // Escape goes back as an ordinary KeyPressed with its captured flag, so it is handled on the
  // same path as other key presses.
  root->on_escape = [](bool captured) { return Message(msg::KeyPressed{keys::Chord{keys::code::Escape}, captured}); };
  root->on_popup = [](bool open) { return commands_msg(features::commands::TypingFlag{open}); };
  root->on_editor_focus = [](bool focused) { return menu_bar_msg(menus::desktop::TextFocus{focused}); };
  return root;
}

// The context is taken before the update runs, so the feature changes its own state while reading
// the window as it stood when the message arrived.
Task Workbench::commands_message(const features::commands::Msg& m) {
  return deliver<msg::Commands>(features::commands::update(*commands, m, commands_context()));
}

// A request belongs to one window. Any other window asking gets none, which keeps an edit command
// from being carried out in two windows.
std::optional<features::commands::EditRequest> edit_request(const Workbench& w, WindowId for_window) {
  if (w.commands->widget_request_window != for_window) return std::nullopt;
  return w.commands->widget_request;
}

}  // namespace rudivedava::gui
