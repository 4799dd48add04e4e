#include "gui/window/window.hpp"

namespace rudivedava::gui {

Task refresh_interval_task(WindowId window) {
  return Task::step([window](platform::Shell& shell, const Task::Publish& publish) {
    publish(for_window(window, msg::RefreshInterval{shell.refresh_interval(window)}));
  });
}

Task occlusion_task(WindowId window) {
  return Task::step([window](platform::Shell& shell, const Task::Publish& publish) {
    publish(for_window(window, msg::OcclusionChanged{shell.occluded(window)}));
  });
}

}  // namespace rudivedava::gui
