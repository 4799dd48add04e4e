// The keyboard's actions and the menus' commands in the window: what they
// read of it; what they ask of it is in the events' table.
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

features::commands::Context Workbench::commands_context() const {
  const auto* sheet = front_sheet();
  return {.snapshot = snapshot,
          .camera = selected_camera(),
          .selection = selection.has_value(),
          .sheet = sheet != nullptr,
          .sheet_takes_escape = sheet && features::sheets::escape(*sheet, *this).has_value(),
          .guide_open = guide_sheet.open,
          .assistant_open = assistant.task_sheet_open,
          .close_dialog = features::sheets::prompting(sheets),
          .settings_in_use = settings_window && sheets.last_focused_window == settings_window,
          .field_focused = menu_bar.field_focused,
          .window = window,
          .settings_window = settings_window,
          .last_focused_window = sheets.last_focused_window,
          .session_name = session_name};
}

void Workbench::open_in_browser(const std::string& address) {
  if (auto failed = features::commands::open_in_browser(opener.get(), address))
    show_notice(std::move(failed->text), std::move(failed->detail), failed->level);
}

Task Workbench::commands_message(const features::commands::Msg& m) {
  return deliver(features::commands::update(commands, m, commands_context()), commands_msg);
}

}  // namespace rudivedava::gui
