/*
 * Turns the times of successive frame events into a refresh interval. Plausible gaps collect in
 * the tracker's samples, and once enough are held each new one recomputes the interval. That
 * interval outlives both reset and stop.
 */
#include "gui/refresh/tracker.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace rudivedava::gui::refresh {

void record(Tracker& t, Instant at) {
  if (t.stopped) return;
  if (t.frames < std::numeric_limits<std::uint32_t>::max()) ++t.frames;
  // The time is kept even when its gap is dropped, so the next gap is measured from this event.
  const std::optional<Instant> previous = std::exchange(t.last_frame, at);
  if (!previous || at <= *previous) return;
  const auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(at - *previous);
  if (d < kShortest || d > kLongest) return;
  if (t.samples.size() == kKept) t.samples.pop_front();
  t.samples.push_back(d);
  if (t.samples.size() < kEnough) return;
  std::vector<std::chrono::nanoseconds> sorted(t.samples.begin(), t.samples.end());
  // With 12 samples this is index 3, the fourth smallest; with 32 it is index 8.
  const auto quartile = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 4);
  std::nth_element(sorted.begin(), quartile, sorted.end());
  t.interval = std::clamp(*quartile, kFastest, kLongest);
}

void reset(Tracker& t) {
  t.samples.clear();
  t.last_frame.reset();
  t.frames = 0;
}

void stop(Tracker& t) {
  t.stopped = true;
  t.samples.clear();
  t.last_frame.reset();
}

std::optional<std::chrono::nanoseconds> estimate(const Tracker& t) {
  if (t.interval == std::chrono::nanoseconds::zero()) return std::nullopt;
  return t.interval;
}

bool measuring(const Tracker& t) { return !t.stopped && t.samples.size() < kEnough && t.frames <= kMostFrames; }

}  // namespace rudivedava::gui::refresh
