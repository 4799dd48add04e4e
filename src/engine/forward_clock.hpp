#pragma once
// The time base of a forwarding with a duration: monotonic from its start,
// moved forward to the wall clock whenever that is ahead, so that setting
// the wall clock back never stretches the forwarding.

#include <chrono>
#include <cstdint>
#include <string>

namespace rudivedava::engine {

struct ForwardClock {
  std::string forwarding_id;
  std::chrono::steady_clock::time_point started;
  std::uint64_t started_ms = 0;

  // The effective time in wall-clock milliseconds.
  std::uint64_t now_ms(std::uint64_t wall_now_ms, std::chrono::steady_clock::time_point now);
};

}  // namespace rudivedava::engine
