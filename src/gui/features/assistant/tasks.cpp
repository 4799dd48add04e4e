#include "gui/features/assistant/tasks.hpp"

namespace rudivedava::gui::features::assistant {

namespace quick {

bool QuickCommand::has_work() const {
  return plan_running || gathering_context || exporting_plan || thinking || streaming;
}

// The runner is not part of this build: nothing arrives to apply.
void QuickCommand::handle_event(Instant) {}

}  // namespace quick


}  // namespace rudivedava::gui::features::assistant
