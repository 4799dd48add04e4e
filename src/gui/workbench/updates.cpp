// The window's update checks and its Software Update sheet: their context
// (the clock, the threads, what keeps an announcement waiting and what
// keeps the sheet from opening) and their messages.
#include <algorithm>

#include "gui/features/connect_bar/connect_bar.hpp"
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/features/notices/notices.hpp"
#include "gui/features/sheets/sheets.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

features::update_checks::Context Workbench::update_checks_context() const {
  features::update_checks::Context c{.now = now, .booted_at = booted_at, .threads = workers.get()};
  auto& busy = c.busy;
  busy.notice_shown = features::notices::holds_the_slot(*notices, now);
  busy.own_pending = features::connect_bar::in_flight(*connect_bar) > 0;
  busy.modal = features::sheets::prompting(*sheets);
  // Only a release waiting, or a check's reply that may bring one, asks
  // whether anything forwards.
  if (features::update_checks::may_announce(*update_checks))
    busy.forwarding = snapshot.forwarding.has_value() ||
                      std::any_of(snapshot.cameras.begin(), snapshot.cameras.end(),
                                  [](const session::CameraSnapshot& c) { return c.forwarding.has_value(); });
  auto& gates = c.gates;
  gates.confirming = features::sheets::prompting(*sheets);
  gates.settings_window_active = settings_window && sheets->last_focused_window == settings_window;
  gates.other_sheet = sheet_covers(*this, {features::sheets::id_of<window_sheets::SoftwareUpdateSheet>});
  gates.guide_open = guide_sheet->open;
  return c;
}

Task Workbench::update_checks_message(const features::update_checks::Msg& m) {
  // A copy box's text is the clipboard's.
  if (const auto* copy = std::get_if<features::update_checks::CopyText>(&m))
    return copied_and_dismissed_message(features::copied_and_dismissed::CopyText{copy->text});
  return deliver<msg::UpdateChecks>(features::update_checks::update(*update_checks, m, update_checks_context()));
}

}  // namespace rudivedava::gui
