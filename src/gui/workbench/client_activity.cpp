// What the session's other clients did, taken into the window: their
// finished operations announced, their sets, commands and captures applied
// as the window applies its own answers, their capture jobs counted.
#include "gui/format/format.hpp"
#include "gui/workbench/workbench.hpp"
#include "replies/capture.hpp"

namespace rudivedava::gui {

Task Workbench::sync_client_activity() {
  return deliver(features::client_activity::update(
      client_activity, features::client_activity::ActivityRead{},
      {snapshot.activity, snapshot.cameras, own_actors(), activity_log_context().panel_in_view}));
}

}  // namespace rudivedava::gui
