#pragma once
// The display's frame interval from the frame rate a screen reports.

#include <chrono>
#include <cmath>
#include <optional>

namespace rudivedava::gui::platform {

// One second over the rate, in whole nanoseconds; none for a rate the screen
// cannot tell (0, not finite, or 2^32 frames a second and more).
inline std::optional<std::chrono::nanoseconds> interval_from_frame_rate(double frames_per_second) {
  if (!std::isfinite(frames_per_second) || frames_per_second < 1 || frames_per_second >= 4294967296.0)
    return std::nullopt;
  auto fps = static_cast<std::uint64_t>(frames_per_second);
  return std::chrono::nanoseconds(1'000'000'000 / fps);
}

}  // namespace rudivedava::gui::platform
