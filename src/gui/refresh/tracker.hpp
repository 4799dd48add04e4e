#pragma once
// How often the window's display refreshes, measured from the frame events
// the toolkit delivers for each redraw, so that the live preview is paced
// to the display rather than to a guessed rate. Intervals outside what a
// display does (a stall, two events in one refresh) are dropped; the lower
// quartile of the last 32 kept ones is the estimate, so occasional long
// intervals do not pull it down.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace rudivedava::gui::refresh {

using Instant = std::chrono::steady_clock::time_point;

inline constexpr std::size_t kKept = 32;     // intervals held
inline constexpr std::size_t kEnough = 12;   // intervals before an estimate is made
inline constexpr std::uint32_t kMostFrames = 89;  // events seen before measuring gives up
inline constexpr std::chrono::nanoseconds kShortest{2'083'500};  // about 480 refreshes a second
inline constexpr std::chrono::nanoseconds kLongest{34'000'000};  // about 29.4 refreshes a second
inline constexpr std::chrono::nanoseconds kFastest{4'167'000};   // the estimate's floor: 240 a second

struct Tracker {
  std::deque<std::chrono::nanoseconds> samples;  // oldest first
  std::chrono::nanoseconds interval{0};          // zero until estimated
  std::optional<Instant> last_frame;
  std::uint32_t frames = 0;  // since the last reset; saturating
  bool stopped = false;      // software rendering: never measured again
};

// One frame event at `at`.
void record(Tracker& tracker, Instant at);

// Measuring starts over (another screen, new window metrics); the estimate
// stands until a new one is made.
void reset(Tracker& tracker);

// The window draws in software: frame events no longer tell the display's
// rate, so measuring ends for good.
void stop(Tracker& tracker);

// The estimate, none until one is made.
std::optional<std::chrono::nanoseconds> estimate(const Tracker& tracker);

// Whether the window still wants every frame event to measure by.
bool measuring(const Tracker& tracker);

}  // namespace rudivedava::gui::refresh
