// The window's update checks: their context (the clock, the threads and
// what keeps an announcement waiting) and the notices their messages ask
// the window to show.
#include <algorithm>

#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

features::update_checks::Context Workbench::update_checks_context() const {
  features::update_checks::Context c{.now = now, .booted_at = booted_at, .threads = workers.get()};
  auto& busy = c.busy;
  busy.notice_shown = notices.shown.has_value();
  busy.own_pending = features::connect_bar::in_flight(connect_bar) > 0;
  busy.modal = features::sheets::prompting(sheets);
  // Only a release waiting, or a check's reply that may bring one, asks
  // whether anything forwards.
  if (features::update_checks::may_announce(update_checks))
    busy.forwarding = snapshot.forwarding.has_value() ||
                      std::any_of(snapshot.cameras.begin(), snapshot.cameras.end(),
                                  [](const session::CameraSnapshot& c) { return c.forwarding.has_value(); });
  return c;
}

Task Workbench::update_checks_said(features::update_checks::Update u) {
  auto& said = u.said;
  if (said.announcement) show_notice(std::move(*said.announcement), std::nullopt, notice::Level::info);
  if (said.error) show_notice(std::move(said.error->text), std::move(said.error->detail), notice::Level::error);
  return std::move(u.task).map(update_checks_msg);
}

Task Workbench::update_checks_message(const features::update_checks::Msg& m) {
  return update_checks_said(features::update_checks::update(update_checks, m, update_checks_context()));
}

}  // namespace rudivedava::gui
