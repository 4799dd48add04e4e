/*
 * Passes frames from a publisher to waiting readers: publishing swaps the frame and its number
 * under one mutex, and a wait compares that number with the caller's last one.
 */
#include "simulation/server/slot/latest_frame.hpp"

#include <limits>

namespace rudivedava::simulation::server {

void LatestFrame::publish(types::Frame frame) {
  auto shared = types::share(std::move(frame));
  types::SharedFrame old;
  {
    std::lock_guard g(mutex_);
    // Wraps from the maximum to 1, because 0 means no frame yet and a reader passing 0 would
    // otherwise wait although one is held.
    sequence_ = sequence_ == std::numeric_limits<std::uint64_t>::max() ? 1 : sequence_ + 1;
    old = std::exchange(frame_, std::move(shared));
  }
  changed_.notify_all();
  // The previous frame goes here, outside the lock, when this was its last holder.
}

LatestFrame::Taken LatestFrame::wait(std::uint64_t last_sequence, std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (sequence_ == last_sequence || !frame_) {
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      if (sequence_ == last_sequence || !frame_) break;
    }
  }
  Taken out;
  out.sequence = sequence_;
  if (sequence_ != last_sequence) out.frame = frame_;
  return out;
}

}  // namespace rudivedava::simulation::server
