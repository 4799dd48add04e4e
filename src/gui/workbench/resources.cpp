// The window's share of the resources sheet: its context (the process's
// monitor, the window's workers and clock) and its messages.
#include "gui/workbench/workbench.hpp"

namespace rudivedava::gui {

features::resources::Context Workbench::resources_context() const {
  return {.monitor = resource_monitor.get(), .threads = workers.get(), .now = now, .screenshot = screenshot_run.has_value()};
}

Task Workbench::resources_message(const features::resources::Msg& m) {
  return features::resources::update(resources, m, resources_context()).task.map(resources_msg);
}

}  // namespace rudivedava::gui
