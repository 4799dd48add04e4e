/*
 * Pure decisions over times passed in as arguments; no clock is read here. cadence_for sets a
 * sequence's interval and advance_cadence moves it on, while wake_deadline uses the same 0.9 and
 * 1.5 factors as frame_due, so that a wake lands where that answer can change.
 */
#include "gui/scene/pacing.hpp"

#include <algorithm>

namespace rudivedava::gui::scene {

bool frame_due(const SceneFrameTiming& timing, std::optional<std::uint64_t> current, Instant now) {
  if (!timing.recorded || !timing.pacing_reference) return !timing.deadline || now >= *timing.deadline;
  if (!timing.last_capture) return true;
  const Instant early = *timing.last_capture + timing.period * 9 / 10;
  const Instant late = *timing.last_capture + timing.period * 3 / 2;
  if (now >= late) return true;
  if (now < early) return false;
  const std::optional<std::uint64_t>& recorded = timing.recorded->id;
  if (recorded && current) return *recorded != *current;
  // Gaining or losing an id counts as a change; two frames without one do not, and wait for the
  // late limit.
  return recorded.has_value() || current.has_value();
}

ScreenshotCadence cadence_for(std::uint32_t frames, std::uint32_t fps) {
  ScreenshotCadence cadence;
  cadence.interval = std::chrono::duration_cast<Nanos>(std::chrono::seconds(1)) / std::max<std::uint32_t>(fps, 1);
  cadence.total = frames;
  return cadence;
}

void advance_cadence(ScreenshotCadence& cadence, Instant now) {
  if (!cadence.next) {
    cadence.next = now;
    return;
  }
  // A late call does not catch up on missed frames: with next at 100 ms, an interval of 40 ms and
  // now at 200 ms, next becomes 200 ms, not 140 ms.
  cadence.next = std::max(*cadence.next + cadence.interval, now);
}

std::optional<Instant> wake_deadline(const ScreenshotCadence& cadence, std::optional<Instant> requested_at,
                                     std::optional<Instant> first_requested_at, std::optional<Instant>& last_wake,
                                     Instant now) {
  std::optional<Instant> deadline;
  if (requested_at && first_requested_at) {
    const Instant soon = *requested_at + cadence.interval * 9 / 10;
    const Instant late = *requested_at + cadence.interval * 3 / 2;
    if (soon > now) {
      deadline = soon;
    } else if (late > now) {
      deadline = late;
    }
  } else if (cadence.next && *cadence.next > now) {
    deadline = cadence.next;
  }
  if (!deadline || deadline == last_wake) return std::nullopt;
  last_wake = deadline;
  return deadline;
}

Nanos run_allowance(const ScreenshotCadence& cadence) {
  const Nanos base = std::chrono::seconds(30);
  if (cadence.total < 2) return base;
  const Nanos each = std::max<Nanos>(cadence.interval, std::chrono::milliseconds(250));
  return base + each * cadence.total;
}

}  // namespace rudivedava::gui::scene
