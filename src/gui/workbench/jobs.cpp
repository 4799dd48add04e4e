// The scheduled jobs in the window: their update on the window's context,
// and what they say shown as the window's notice.
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

Task Workbench::scheduled_jobs_message(const features::scheduled_jobs::Msg& m) {
  auto u = features::scheduled_jobs::update(scheduled_jobs, m, jobs_context(), sender());
  // Something new is under way: what was said about the last one goes.
  if (u.said.underway) notices_message(features::notices::Withdraw{});
  if (u.said.notice) show_notice(std::move(u.said.notice->text), std::move(u.said.notice->detail), u.said.notice->level);
  return std::move(u.task).map(jobs_message);
}

}  // namespace rudivedava::gui
