// The keyboard's actions and the menus' commands in the window: what they
// read of it, and what they ask it to say, copy, open and send.
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

features::commands::Context Workbench::commands_context() const {
  const auto* sheet = front_sheet();
  return {.snapshot = snapshot,
          .camera = selected_camera(),
          .selection = selection.has_value(),
          .sheet = sheet != nullptr,
          .sheet_escape = sheet ? features::sheets::escape(*sheet, *this) : std::nullopt,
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
  auto u = features::commands::update(commands, m, commands_context());
  auto& said = u.said;
  Task t = std::move(u.task).map(commands_msg);
  if (said.capture_options_open) panel_sections.capture_options_open = true;
  if (said.copied) {
    if (said.copy_replaces_notice && selection && !layout.image_only) notices_message(features::notices::Withdraw{});
    t.join(copied_and_dismissed_message(features::copied_and_dismissed::Copied{*said.copied}));
  }
  if (said.notice) show_notice(std::move(said.notice->text), std::move(said.notice->detail), said.notice->level);
  if (said.browse) open_in_browser(*said.browse);
  for (Message& sent : said.send) route_next(std::move(sent));
  for (Message& published : said.publish) t.join(Task::message(std::move(published)));
  if (said.full_screen) t.join(features::commands::full_screen_toggle(window));
  return t;
}

}  // namespace rudivedava::gui
