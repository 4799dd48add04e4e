/*
 * Records a live value at a limited rate and turns the record into points for a small box.
 * History::record thins and trims the samples as they come in; points only reads them and scales
 * them afresh on each call, so one new peak lowers the whole line.
 */
#include "gui/sparkline/sparkline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rudivedava::gui::sparkline {

void History::record(Clock::time_point at, Sample sample) {
  // Also drops a time earlier than the newest sample, since the difference is negative, which
  // keeps the samples in order.
  if (!samples.empty() && at - samples.back().first < interval) return;
  samples.emplace_back(at, sample);
  while (!samples.empty() && at - samples.front().first > window) samples.pop_front();
}

namespace {

// Lower limit for both divisors, so that an all-zero history does not divide by zero.
constexpr float kMinimum = 1.1920929e-7f;  // 2^-23

float seconds(Clock::duration d) {
  return static_cast<float>(std::chrono::duration<double>(d).count());
}

// NaN ratios count as 1 (a NaN sample sits on the top margin).
float capped(float ratio) { return std::isnan(ratio) ? 1.0f : std::min(ratio, 1.0f); }

}  // namespace

std::vector<Point> points(const History& history, float width, float height, float floor) {
  const auto& samples = history.samples;
  if (samples.size() < 3) return {};
  const auto oldest = samples.front().first;
  const auto newest = samples.back().first;
  if (newest <= oldest || newest - oldest < std::chrono::milliseconds(1750)) return {};

  float top = -std::numeric_limits<float>::infinity();
  for (const auto& [at, sample] : samples) top = std::fmax(top, sample.value);  // fmax skips NaN
  top = std::fmax(top, floor);
  top = std::max(top, kMinimum);
  const float window = std::max(seconds(history.window), kMinimum);
  const float inner_width = width - 4;
  const float inner_height = height - 4;

  std::vector<Point> out(samples.size());
  std::size_t i = 0;
  for (const auto& [at, sample] : samples) {
    // In a box 80 wide with a 30 s window, a sample 15 s old lands at (1 - 0.5) × 76 + 2 = 40.
    const float age = at < newest ? seconds(newest - at) : 0.0f;
    out[i++] = {(1 - capped(age / window)) * inner_width + 2,
                (1 - capped(sample.value / top)) * inner_height + 2};
  }
  return out;
}

}  // namespace rudivedava::gui::sparkline
