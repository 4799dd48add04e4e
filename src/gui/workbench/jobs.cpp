// The scheduled jobs in the window: their update on the window's context.
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

Task Workbench::scheduled_jobs_message(const features::scheduled_jobs::Msg& m) {
  return deliver(features::scheduled_jobs::update(scheduled_jobs, m, jobs_context(), sender()), jobs_message);
}

}  // namespace rudivedava::gui
