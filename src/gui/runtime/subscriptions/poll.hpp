#pragma once
// How often a window polls its session: fast only while a screenshot runs
// or results are awaited, slow while the window is hidden or idle.

#include <chrono>
#include <cstdint>

namespace rudivedava::gui {

enum class ScreenshotRun : std::uint8_t { none, running, finished };

// What the poll interval is decided from, read from the workbench state.
struct PollFacts {
  ScreenshotRun screenshot = ScreenshotRun::none;
  bool screenshot_step_pending = false;
  bool needs_quick_poll = false;
  bool hidden = false;
  bool camera_streaming = false;
  bool focused = false;
};

// The first rule that applies: 5 ms while a screenshot step is pending, 60 ms
// while a screenshot runs, results are awaited or a screenshot finished, 1 s
// when hidden, 250 ms while a camera streams, 300 ms when focused, else 1 s.
std::chrono::milliseconds poll_interval(const PollFacts& facts);

}  // namespace rudivedava::gui
