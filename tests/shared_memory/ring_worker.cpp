// A stand-in camera worker for the ring tests: opens the ring it was given
// (as a worker does, "fd:N" or a path) and publishes checksummed frames
// until the session sets the stop word, then prints how many it offered.
//
//   ring_worker RING WIDTH HEIGHT

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shared_memory/ring.hpp"
#include "shared_memory/pattern.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  try {
    auto ring = rudivedava::shared_memory::SharedRing::open_argument(argv[1]);
    const auto width = static_cast<std::uint32_t>(std::stoul(argv[2]));
    const auto height = static_cast<std::uint32_t>(std::stoul(argv[3]));
    const char* lease = std::getenv("RUDIVEDAVA_BUFFER_LEASE");
    std::printf("lease=%s\n", lease ? lease : "");
    std::fflush(stdout);
    rudivedava::types::Frame frame;
    std::uint64_t offered = 0;
    // Bounded: a session that never stops us is a failed test, not a hang.
    for (std::uint64_t id = 1; !ring.stop_requested() && id < 50'000'000; ++id) {
      rdv_ring_test::fill(frame, id, width, height);
      ring.write(frame, rudivedava::types::Publish::when_due);
      ++offered;
    }
    std::printf("offered=%llu\n", static_cast<unsigned long long>(offered));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ring_worker: %s\n", e.what());
    return 1;
  }
}
