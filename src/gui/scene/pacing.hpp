#pragma once
// The timing rules of a screenshot run: when a scene frame is due, where the
// cadence of a sequence goes next, when the driver wakes itself and how long
// a run may take before it gives up.

#include <chrono>
#include <cstdint>
#include <optional>

#include "gui/scene/video/frame_timing.hpp"

namespace rudivedava::gui::scene {

using Nanos = std::chrono::nanoseconds;

// The frame recorded at the last capture: nothing yet, a frame without an
// id, or a frame id.
struct RecordedFrame {
  std::optional<std::uint64_t> id;
};

struct SceneFrameTiming {
  std::optional<RecordedFrame> recorded;
  std::optional<Instant> last_capture;
  std::optional<Instant> pacing_reference;
  Nanos period{0};
  std::optional<Instant> deadline;
};

// Due at the deadline while nothing is paced yet; then not before nine
// tenths of a period, always after three halves, and in between only when
// the frame changed.
bool frame_due(const SceneFrameTiming& timing, std::optional<std::uint64_t> current, Instant now);

struct ScreenshotCadence {
  Nanos interval{0};  // 1 / frames per second
  std::optional<Instant> next;
  std::uint32_t total = 1;
  std::uint32_t index = 0;
};

ScreenshotCadence cadence_for(std::uint32_t frames, std::uint32_t fps);

// next := now when unset, else the later of next + interval and now.
void advance_cadence(ScreenshotCadence& cadence, Instant now);

// Where a sequence that is neither armed nor waiting for a screenshot wakes
// next: 0.9 or 1.5 intervals after the last request while either lies
// ahead, else the cadence's next frame while that lies ahead. A deadline
// equal to last_wake was scheduled already and gives nothing; a new one is
// stored there.
std::optional<Instant> wake_deadline(const ScreenshotCadence& cadence, std::optional<Instant> requested_at,
                                     std::optional<Instant> first_requested_at, std::optional<Instant>& last_wake,
                                     Instant now);

// 30 s for one frame; a sequence adds total x max(interval, 250 ms).
Nanos run_allowance(const ScreenshotCadence& cadence);

}  // namespace rudivedava::gui::scene
