#pragma once
// An animated number: it glides from the value on screen to a new target
// with an ease-out cubic over a time that grows with the distance (a full
// step of 1.0 takes the rise or fall duration). It advances with the clock:
// a view reads it at its pass's instant, and the workbench keeps asking for
// frames while any of its values is still moving.

#include <chrono>
#include <optional>

namespace rudivedava::gui {

// The widget layer's instant: views pass the instant of their pass.
using Instant = std::chrono::steady_clock::time_point;

// What switches animations off: the desktop's reduce-motion setting (for
// the values that follow it) and the Efficient mode (for all of them).
struct Motion {
  bool reduce_motion = false;
  bool efficient = false;
};

struct Progress {
  float linear = 1;
  float eased = 0;
  bool complete = true;
};

class AnimatedValue {
 public:
  using Duration = std::chrono::nanoseconds;

  AnimatedValue(float initial, Duration rise, Duration fall, bool follows_reduced_motion)
      : target_(initial), start_(initial), rise_(rise), fall_(fall), follows_reduced_motion_(follows_reduced_motion) {}

  // Sets the value at once, without a transition (an effect that starts at
  // full strength and then fades).
  void jump(float value) {
    target_ = start_ = value;
    began_.reset();
    duration_ = Duration::zero();
  }

  float target() const { return target_; }
  bool skipped(const Motion& m) const { return (m.reduce_motion && follows_reduced_motion_) || m.efficient; }
  Progress progress(Instant now) const;

  friend void animate_to(AnimatedValue& v, Instant now, float target, const Motion& motion);
  friend float animated_value(const AnimatedValue& v, Instant now, const Motion& motion);
  friend bool is_animating(const AnimatedValue& v, Instant now, const Motion& motion);

 private:
  float target_, start_;
  std::optional<Instant> began_;
  Duration duration_ = Duration::zero();
  Duration rise_, fall_;
  bool follows_reduced_motion_;
};

// Retargets from the value on screen now; the same target again leaves a
// running transition alone.
void animate_to(AnimatedValue& v, Instant now, float target, const Motion& motion);
float animated_value(const AnimatedValue& v, Instant now, const Motion& motion);
bool is_animating(const AnimatedValue& v, Instant now, const Motion& motion);

}  // namespace rudivedava::gui
