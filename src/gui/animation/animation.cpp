/*
 * Computes the value on screen from the stored start, target and start time; no timer or per-frame
 * step runs. Reading changes nothing, and animate_to alone here rewrites the transition.
 */
#include "gui/animation/animation.hpp"

#include <algorithm>
#include <cmath>

namespace rudivedava::gui {

Progress AnimatedValue::progress(Instant now) const {
  if (!began_) return {1, 0, true};
  const float elapsed =
      now < *began_ ? 0.0f : std::chrono::duration<float, std::milli>(now - *began_).count();
  const float duration = std::chrono::duration<float, std::milli>(duration_).count();
  Progress p;
  // The zero test also keeps the division below from dividing by 0.
  if (duration_ <= Duration::zero() || elapsed >= duration) {
    p.linear = 1;
    p.complete = true;
  } else {
    p.linear = elapsed / duration;
    p.complete = false;
  }
  // Halfway in time, linear 0.5 gives 1 - 0.125 = 0.875 of the distance.
  const float rest = 1 - p.linear;
  p.eased = 1 - rest * rest * rest;
  return p;
}

float animated_value(const AnimatedValue& v, Instant now, const Motion& motion) {
  if (v.skipped(motion)) return v.target_;
  const Progress p = v.progress(now);
  if (!v.began_) return v.start_;
  if (p.complete) return v.target_;
  return v.start_ + (v.target_ - v.start_) * p.eased;
}

void animate_to(AnimatedValue& v, Instant now, float target, const Motion& motion) {
  if (target == v.target_) return;
  // Read before the fields change, so a retarget in mid-glide continues without a jump.
  const float current = animated_value(v, now, motion);
  AnimatedValue::Duration duration = AnimatedValue::Duration::zero();
  if (!v.skipped(motion)) {
    const auto full = target > current ? v.rise_ : v.fall_;
    // A step of 0.25 takes a quarter of the full time; steps above 1 take no longer than 1.
    const double seconds = std::chrono::duration<double>(full).count() * std::min(std::fabs(target - current), 1.0f);
    duration = std::chrono::duration_cast<AnimatedValue::Duration>(std::chrono::duration<double>(seconds));
  }
  v.start_ = current;
  v.target_ = target;
  v.began_ = now;
  v.duration_ = duration;
}

bool is_animating(const AnimatedValue& v, Instant now, const Motion& motion) {
  if (v.skipped(motion)) return false;
  return !v.progress(now).complete;
}

}  // namespace rudivedava::gui
