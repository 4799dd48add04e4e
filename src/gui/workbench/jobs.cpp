// The scheduled jobs in the window: their update on the window's context.
#include "gui/features/scheduled_jobs/scheduled_jobs.hpp"
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

Task Workbench::scheduled_jobs_message(const features::scheduled_jobs::Msg& m) {
  return deliver<msg::ScheduledJobs>(features::scheduled_jobs::update(*scheduled_jobs, m, jobs_context(), sender()));
}

features::scheduled_jobs::Context Workbench::jobs_context() const { return {snapshot, selected_camera()}; }

}  // namespace rudivedava::gui
