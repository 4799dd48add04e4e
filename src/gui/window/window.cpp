/*
 * Wraps shell queries and window fitting in tasks: each captures its arguments by value and
 * touches the shell when its step runs. The queries publish their answers tagged with the window,
 * while fitting publishes nothing.
 */
#include "gui/window/window.hpp"

#include "gui/window/fit.hpp"

namespace rudivedava::gui {

Task refresh_interval_task(WindowId window) {
  return Task::step([window](platform::Shell& shell, const Task::Publish& publish) {
    publish(for_window(window, msg::RefreshInterval{shell.refresh_interval(window)}));
  });
}

Task scale_factor_task(WindowId window) {
  return Task::step([window](platform::Shell& shell, const Task::Publish& publish) {
    // No factor means no message, unlike the refresh interval above, which is published even when
    // it is empty.
    if (const auto factor = shell.scale_factor(window)) publish(for_window(window, msg::ScaleFactor{window, *factor}));
  });
}

Task occlusion_task(WindowId window, std::optional<bool> known) {
  return Task::step([window, known](platform::Shell& shell, const Task::Publish& publish) {
    const auto occluded = shell.occluded(window);
    // With known true, an answer of true or no answer stays silent and false is published. Without
    // known, even an empty answer goes out.
    if (known && (!occluded || *occluded == *known)) return;
    publish(for_window(window, msg::OcclusionChanged{occluded}));
  });
}

void fit_window(platform::Shell& shell, WindowId window, float scale, std::optional<Size> main_request) {
  const auto display = shell.display_size(window);
  Size target;
  std::optional<Size> minimum;
  if (main_request) {
    const auto fit = fit_main_window(display, scale, *main_request);
    if (!fit) return;
    target = fit->target;
    minimum = fit->minimum;
  } else {
    const auto fit = fit_sheet_window(display, scale);
    if (!fit) return;
    target = *fit;
  }
  const auto current = shell.size(window);
  if (!current) return;
  // Size and position are both read before the first change below, so the centre is worked out
  // from where the window stood at the start.
  const auto actions = apply_window_fit(target, minimum, *current, shell.position(window), scale);
  shell.set_min_size(window, actions.minimum);
  shell.resize(window, actions.resize);
  if (actions.move) shell.move(window, *actions.move);
}

void centre_window(platform::Shell& shell, WindowId window, float scale) {
  if (const auto at = centred_position(shell.display_size(window), shell.size(window), scale)) shell.move(window, *at);
}

Task fit_window_task(WindowId window, float scale, std::optional<Size> main_request) {
  // An empty main_request is captured as such and selects the sheet fit when the step runs.
  return Task::step([=](platform::Shell& shell, const Task::Publish&) { fit_window(shell, window, scale, main_request); });
}

}  // namespace rudivedava::gui
