// What the session's other clients did, taken into the window: their
// finished operations announced, their sets, commands and captures applied
// as the window applies its own answers, their capture jobs counted.
// The window's header first: read before the assistant's, it takes the
// compiler less memory.
#include "gui/workbench/workbench.hpp"

#include "gui/features/activity_log/activity_log.hpp"
#include "gui/features/assistant/assistant.hpp"
#include "gui/features/client_activity/client_activity.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/format/format.hpp"
#include "replies/capture.hpp"

namespace rudivedava::gui {

Task Workbench::sync_client_activity() {
  return deliver(features::client_activity::update(
      *client_activity, features::client_activity::ActivityRead{},
      {snapshot.activity, snapshot.cameras, own_actors(*this), activity_log_context().panel_in_view}));
}

features::activity_log::Context Workbench::activity_log_context() const { return {drawer_logs(), drawer_in_view()}; }
features::activity_log::Own own_actors(const Workbench& w) {
  return {w.actor.id, &w.assistant->own_agent_actors, w.launch_actor};
}
std::optional<features::client_activity::OtherLine> other_participant_line(const Workbench& w) {
  return features::client_activity::other_participant_line(w.snapshot.activity, own_actors(w));
}

}  // namespace rudivedava::gui
