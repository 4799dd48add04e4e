/*
 * Checks poll_interval against a table of facts, pinning which rule takes precedence as well as
 * the interval it gives.
 */
#include "gui/runtime/subscriptions/poll.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui {
namespace {

using namespace std::chrono_literals;

TEST(PollInterval, FirstRuleThatAppliesWins) {
  struct Case {
    PollFacts facts;
    std::chrono::milliseconds want;
  };
  // Flags not named keep their defaults. Rows with several set fix the precedence: a quick poll
  // beats hidden (60 ms), hidden beats camera streaming and focus (1000 ms), and streaming beats
  // focus (250 ms).
  const Case cases[] = {
      {{.focused = true}, 300ms},
      {{}, 1000ms},
      {{.camera_streaming = true}, 250ms},
      {{.camera_streaming = true, .focused = true}, 250ms},
      {{.hidden = true, .camera_streaming = true, .focused = true}, 1000ms},
      {{.needs_quick_poll = true, .hidden = true}, 60ms},
      {{.screenshot = ScreenshotRun::running, .screenshot_step_pending = true}, 5ms},
      {{.screenshot = ScreenshotRun::running}, 60ms},
      {{.screenshot = ScreenshotRun::finished, .focused = true}, 60ms},
      // A pending step without a running screenshot is not a screenshot poll.
      {{.screenshot = ScreenshotRun::none, .screenshot_step_pending = true, .focused = true}, 300ms},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(poll_interval(cases[i].facts), cases[i].want) << i;
}

}  // namespace
}  // namespace rudivedava::gui
