/*
 * Wraps window queries as one-step tasks: the shell is asked when the step runs, so the arguments
 * are captured by value. Published answers are tagged with their window; fitting publishes
 * nothing.
 */
#include "gui/runtime/window/window.hpp"

namespace rudivedava::gui {

Task refresh_interval_task(WindowId window) {
  return Task::step([window](platform::Shell& shell, const Task::Publish& publish) {
    publish(for_window(window, msg::RefreshInterval{shell.refresh_interval(window)}));
  });
}

Task scale_factor_task(WindowId window) {
  return Task::step([window](platform::Shell& shell, const Task::Publish& publish) {
    if (const auto factor = shell.scale_factor(window)) publish(for_window(window, msg::ScaleFactor{window, *factor}));
  });
}

Task occlusion_task(WindowId window, std::optional<bool> known) {
  return Task::step([window, known](platform::Shell& shell, const Task::Publish& publish) {
    const auto occluded = shell.occluded(window);
    // With a known state, an answer that cannot be told is dropped just like an equal one; without
    // it, even that answer is published.
    if (known && (!occluded || *occluded == *known)) return;
    publish(for_window(window, msg::OcclusionChanged{occluded}));
  });
}

Task fit_window_task(WindowId window, float scale, std::optional<Size> main_request) {
  return Task::step([=](platform::Shell& shell, const Task::Publish&) { fit_window(shell, window, scale, main_request); });
}

}  // namespace rudivedava::gui
