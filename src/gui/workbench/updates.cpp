// The window's update checks and its Software Update sheet: their context
// (the clock, the threads, what keeps an announcement waiting and what
// keeps the sheet from opening) and what their messages ask the window to
// do: notices, the focus on the sheet's close button, the guide or the
// Settings window giving way, and links for the browser.
#include <algorithm>

#include "gui/sheet/sheet.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

features::update_checks::Context Workbench::update_checks_context() const {
  features::update_checks::Context c{.now = now, .booted_at = booted_at, .threads = workers.get()};
  auto& busy = c.busy;
  busy.notice_shown = features::notices::holds_the_slot(notices, now);
  busy.own_pending = features::connect_bar::in_flight(connect_bar) > 0;
  busy.modal = features::sheets::prompting(sheets);
  // Only a release waiting, or a check's reply that may bring one, asks
  // whether anything forwards.
  if (features::update_checks::may_announce(update_checks))
    busy.forwarding = snapshot.forwarding.has_value() ||
                      std::any_of(snapshot.cameras.begin(), snapshot.cameras.end(),
                                  [](const session::CameraSnapshot& c) { return c.forwarding.has_value(); });
  auto& gates = c.gates;
  gates.confirming = features::sheets::prompting(sheets);
  gates.settings_window_active = settings_window && sheets.last_focused_window == settings_window;
  gates.other_sheet = sheet_covers({"software-update"});
  gates.guide_open = guide_sheet.open;
  return c;
}

Task Workbench::update_checks_said(features::update_checks::Update u) {
  auto& said = u.said;
  Task out = std::move(u.task).map(update_checks_msg);
  if (said.announcement) show_notice(std::move(*said.announcement), std::nullopt, notice::Level::info);
  if (said.error) show_notice(std::move(said.error->text), std::move(said.error->detail), notice::Level::error);
  if (said.close_guide) out.join(guide_sheet_message(features::guide_sheet::ShowGuide{false}));
  if (said.hide_settings) out.join(settings_message(features::settings_window::ShowSettings{false}));
  if (said.open_link) {
    try {
      if (!opener) throw Error("this window cannot start the desktop's browser");
      opener->open_checked_link(*said.open_link);
    } catch (const std::exception& e) {
      show_notice("Couldn't open the link", *said.open_link + ": " + e.what(), notice::Level::error);
    }
  }
  if (said.focus_close) out.join(Task::operation([] { return std::make_unique<FocusById>(sheet_close_id); }));
  return out;
}

Task Workbench::update_checks_message(const features::update_checks::Msg& m) {
  // A copy box's text is the clipboard's.
  if (const auto* copy = std::get_if<features::update_checks::CopyText>(&m))
    return copied_and_dismissed_message(features::copied_and_dismissed::CopyText{copy->text});
  return update_checks_said(features::update_checks::update(update_checks, m, update_checks_context()));
}

}  // namespace rudivedava::gui
