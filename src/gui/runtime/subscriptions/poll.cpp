/*
 * Chooses a window's polling interval by testing its facts in a fixed order, so a hidden window
 * that needs quick polling gets 60 ms, not 1 s.
 */
#include "gui/runtime/subscriptions/poll.hpp"

namespace rudivedava::gui {

std::chrono::milliseconds poll_interval(const PollFacts& f) {
  using std::chrono::milliseconds;
  if (f.screenshot == ScreenshotRun::running) return milliseconds(f.screenshot_step_pending ? 5 : 60);
  if (f.needs_quick_poll || f.screenshot == ScreenshotRun::finished) return milliseconds(60);
  if (f.hidden) return milliseconds(1000);
  if (f.camera_streaming) return milliseconds(250);
  if (f.focused) return milliseconds(300);
  return milliseconds(1000);
}

}  // namespace rudivedava::gui
