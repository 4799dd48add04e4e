#include "gui/features/assistant/tasks.hpp"

namespace rudivedava::gui::features::assistant {

namespace quick {

bool QuickCommand::has_work() const {
  return plan_running || gathering_context || exporting_plan || thinking || streaming;
}

// The runner is not part of this build: nothing arrives to apply.
void QuickCommand::handle_event(Instant) {}

}  // namespace quick

namespace tasks {

bool State::run_live() const { return run && !run->stop_requested && !run->worker_ended; }

void State::queue_event(const PlanStep& step, const std::optional<std::string>& camera) {
  if (closing || (queued && queued->first == step && queued->second == camera)) return;
  queued.emplace(step, camera);
}

// The task worker is not part of this build: nothing arrives to apply.
void State::apply_event(Instant) {}

}  // namespace tasks

}  // namespace rudivedava::gui::features::assistant
