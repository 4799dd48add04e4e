/*
 * Reads a descriptor up to a byte limit and polls against a fixed deadline, so neither the size
 * nor the waiting is open-ended.
 */
#include "sys/bounded_io.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "sys/fd.hpp"

namespace rudivedava::sys {

std::string read_up_to(int fd, std::size_t limit) {
  std::string out;
  char buf[65536];
  while (out.size() < limit) {
    const std::size_t want = std::min(limit - out.size(), sizeof buf);
    const std::size_t n = read_some(fd, buf, want);
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

int poll_until(::pollfd* fds, std::size_t count, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Rounded up, so 0.4 ms left waits 1 ms instead of spinning with a zero timeout. Recomputing
    // after EINTR keeps interruptions from extending the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    const int ready = ::poll(fds, static_cast<nfds_t>(count),
                             static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
    if (ready > 0 || (ready < 0 && errno != EINTR)) return ready;
  }
}

}  // namespace rudivedava::sys
