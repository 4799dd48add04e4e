/*
 * Tells a drawing side when a new frame is there, at most one announcement at a time and in step
 * with a pacing interval. write publishes the timings and the watched camera; watch_frames loops
 * over them, waiting or polling for a changed sequence number, announcing it, then parking until
 * release reports the draw done. The timings are separate relaxed atomics, so a reader may briefly
 * see old and new values mixed. One lock guards the camera list, another the wake-ups.
 */
#include "gui/pacing/cadence.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace rudivedava::gui::pacing {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr Nanos kEfficientPacing{66'667'000};
constexpr Nanos kPark{milliseconds(250)};

Nanos load(const std::atomic<std::uint64_t>& v) { return Nanos(static_cast<std::int64_t>(v.load(std::memory_order_relaxed))); }
std::uint64_t count(Nanos n) { return static_cast<std::uint64_t>(std::max<std::int64_t>(0, n.count())); }

}  // namespace

std::vector<std::string> Cadence::watched() const {
  std::lock_guard l(cameras_lock_);
  return cameras_;
}

void Cadence::watch(std::span<const std::string> cameras) {
  std::lock_guard l(cameras_lock_);
  if (!std::equal(cameras_.begin(), cameras_.end(), cameras.begin(), cameras.end())) {
    cameras_.assign(cameras.begin(), cameras.end());
    // Ends a wait that still holds the old list. Stop callbacks run on this thread with
    // cameras_lock_ held, so those registered by the wait must not take that lock.
    if (waiting_) waiting_->request_stop();
  }
}

std::optional<std::uint64_t> Cadence::wait_sequence(const SequenceWait& wait, std::uint64_t seen, Nanos most,
                                                    std::stop_token stop) {
  std::stop_source interrupt;
  std::vector<std::string> cameras;
  {
    std::lock_guard l(cameras_lock_);
    cameras = cameras_;
    // Set under the same lock as the copy, so a later change of the list finds this wait and
    // interrupts it. The wait itself runs unlocked; there is room for one waiter.
    waiting_ = &interrupt;
  }
  std::optional<std::uint64_t> got;
  {
    std::stop_callback relay(stop, [&interrupt] { interrupt.request_stop(); });
    got = wait(cameras, seen, most, interrupt.get_token());
  }
  std::lock_guard l(cameras_lock_);
  waiting_ = nullptr;
  return got;
}

std::uint64_t Cadence::sequence(const std::function<std::uint64_t(const std::vector<std::string>&)>& of) const {
  std::lock_guard l(cameras_lock_);
  return of(cameras_);
}

void Cadence::release() {
  {
    std::lock_guard l(wake_lock_);
    // Cleared under the lock, or park could test the flag, miss the notification and sleep its
    // full time.
    draw_pending.store(false, std::memory_order_relaxed);
  }
  wake_.notify_all();
}

bool Cadence::park(Nanos most, std::stop_token stop) {
  std::unique_lock l(wake_lock_);
  // Running out of time also returns true, so the caller has to test draw_pending again.
  wake_.wait_for(l, stop, most, [&] { return !draw_pending.load(std::memory_order_relaxed); });
  return !stop.stop_requested();
}

bool Cadence::sleep(Nanos span, std::stop_token stop) {
  if (span <= Nanos::zero()) return !stop.stop_requested();
  std::unique_lock l(wake_lock_);
  // Only a stop ends the sleep early; a spurious wake sleeps on.
  wake_.wait_for(l, stop, span, [] { return false; });
  return !stop.stop_requested();
}

Nanos pacing_interval(Nanos refresh, bool efficient) { return efficient ? std::max(refresh, kEfficientPacing) : refresh; }

// The interval is a quarter refresh shorter than the pacing: 16 ms for both gives 12 ms, and a
// shortest wait of 1.5 ms. A missing or unusable frame rate is stored as 0; 25 per second becomes
// 40,000,000 ns.
void write(Cadence& cadence, const CadenceInputs& in) {
  const Nanos interval = in.pacing - in.refresh / 4;
  cadence.interval.store(count(interval), std::memory_order_relaxed);
  cadence.pacing.store(count(in.pacing), std::memory_order_relaxed);
  cadence.efficient.store(in.efficient, std::memory_order_relaxed);
  const Nanos lo = in.efficient ? milliseconds(4) : milliseconds(1);
  const Nanos hi = in.efficient ? milliseconds(8) : milliseconds(2);
  cadence.min_wait.store(count(std::clamp(interval / 8, lo, hi)), std::memory_order_relaxed);
  std::uint64_t frame = 0;
  if (in.camera_fps && std::isfinite(*in.camera_fps) && *in.camera_fps > 0)
    frame = static_cast<std::uint64_t>(std::llround(1e9 / std::min(*in.camera_fps, 1000.0)));
  cadence.frame_interval.store(frame, std::memory_order_relaxed);
  if (in.camera) cadence.watch({&*in.camera, 1});
  else cadence.watch({});
}

// Looks more often as the next frame comes due. With target 40, interval 12 and min_wait 1.5 ms,
// 10 ms after a change it waits 12, after 34 it waits 3, after 38 it waits 1.5, and from 52 on it
// waits 12 again.
Nanos poll_after(Nanos since, Nanos target, Nanos interval, Nanos min_wait) {
  const Nanos rem = since > target ? Nanos::zero() : target - since;
  const Nanos q = interval / 4;
  Nanos wait;
  if (rem <= q)
    wait = since < interval + std::max(interval, target) ? min_wait : interval;  // late camera: slow down
  else
    wait = std::min(interval, rem - q);
  return std::max(min_wait, wait);
}

// Counting from the old deadline keeps small delays from adding up: interval 12 and deadline 100
// give 112 at 104, but 119 at 107, where the lag is over half an interval.
Instant next_deadline(Instant now, Instant deadline, Nanos interval, Nanos pacing, bool efficient) {
  if (efficient) return now + pacing;
  if (now - deadline < interval / 2) return deadline + interval;  // the rhythm continues
  return now + interval;
}

void watch_frames(Cadence& cadence, const Sequence& sequence, const Announce& announce, std::stop_token stop,
                  const SequenceWait& wait) {
  std::uint64_t seen = cadence.sequence(sequence);
  Instant changed = Clock::now(), deadline = changed;
  while (!stop.stop_requested()) {
    const Instant now = Clock::now();
    const Nanos to_deadline = deadline > now ? Nanos(deadline - now) : Nanos::zero();
    std::optional<std::uint64_t> current;
    if (wait) {
      // Never sooner than the next draw may happen, then as soon as a frame
      // is offered: no looking on a camera that is late.
      if (!cadence.sleep(to_deadline, stop)) return;
      current = cadence.wait_sequence(wait, seen, kPark, stop);
      if (stop.stop_requested()) return;
    }
    if (!current) {
      const Instant at = Clock::now();
      const Nanos left = deadline > at ? Nanos(deadline - at) : Nanos::zero();
      const Nanos pause = std::max(
          poll_after(Nanos(at - changed), load(cadence.frame_interval), load(cadence.interval), load(cadence.min_wait)),
          left);
      if (!cadence.sleep(pause, stop)) return;
      current = cadence.sequence(sequence);
    }
    // Compared for equality, so a lower number after a change of camera counts as new too.
    if (*current == seen) continue;
    // Set before announcing, since the draw may finish before announce returns; set afterwards, it
    // would wipe out that release.
    cadence.draw_pending.store(true, std::memory_order_relaxed);
    const ChannelSent sent = announce();
    if (sent != ChannelSent::sent) {
      cadence.draw_pending.store(false, std::memory_order_relaxed);
      if (sent == ChannelSent::closed) return;
      continue;  // said again on the next look
    }
    const Instant at = Clock::now();
    changed = at;
    deadline = next_deadline(at, deadline, load(cadence.interval), load(cadence.pacing),
                             cadence.efficient.load(std::memory_order_relaxed));
    while (cadence.draw_pending.load(std::memory_order_relaxed))
      if (!cadence.park(kPark, stop)) return;
    // Takes the announced number, not the latest, so a frame that arrived during the draw still
    // differs and is announced next.
    seen = *current;
  }
}

std::string cadence_identity(const Cadence& cadence) {
  return fmt::format("frame-cadence:{}", static_cast<const void*>(&cadence));
}

}  // namespace rudivedava::gui::pacing
