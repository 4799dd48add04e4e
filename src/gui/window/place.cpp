/*
 * Asks the shell for the display and window sizes, lets the fitting functions work out the result
 * and applies it to the window before returning.
 */
#include "gui/window/place.hpp"

#include "gui/window/fit.hpp"

namespace rudivedava::gui {

void fit_window(platform::Shell& shell, platform::WindowId window, float scale, std::optional<Size> main_request) {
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
  // The last early return: nothing on the window has changed up to here. An unknown position does
  // not stop the fit, it just leaves out the move.
  if (!current) return;
  const auto actions = apply_window_fit(target, minimum, *current, shell.position(window), scale);
  shell.set_min_size(window, actions.minimum);
  shell.resize(window, actions.resize);
  if (actions.move) shell.move(window, *actions.move);
}

void centre_window(platform::Shell& shell, platform::WindowId window, float scale) {
  if (const auto at = centred_position(shell.display_size(window), shell.size(window), scale)) shell.move(window, *at);
}

}  // namespace rudivedava::gui
