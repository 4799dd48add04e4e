#pragma once
// Reaching a TCP peer by name within a deadline: the host's addresses (a
// literal is its own answer; a name goes to the system resolver, which is
// waited for until the deadline and no longer) and the first of them that
// accepts a connection. The hub clients and the RTSP relay reach their
// peers this way.

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "sys/fd.hpp"

namespace rudivedava::network {

using Clock = std::chrono::steady_clock;

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  std::string text;  // the numeric host, for messages and hints
};

enum class LookupFailure : std::uint8_t {
  not_started,  // the resolver refused the request
  timed_out,    // no answer before the deadline
  not_found,    // the name has no address
};

// The host's addresses in the resolver's order. A `stop` flag, when given,
// is looked at every 100 ms: once set, the wait ends as at the deadline.
Result<std::vector<Address>, LookupFailure> resolve(const std::string& host, std::uint16_t port,
                                                    Clock::time_point deadline,
                                                    const std::atomic<bool>* stop = nullptr);

struct ConnectFailure {
  std::optional<int> error;  // the last address's system error; none when time ran out
  std::string address;       // the numeric host of that address
};

// The first address that accepts before the deadline, each tried for at
// most `each`; the socket is non-blocking and close-on-exec. `stop` as for
// resolve.
Result<sys::Fd, ConnectFailure> connect_first(const std::vector<Address>& addresses, Clock::time_point deadline,
                                              Clock::duration each = std::chrono::seconds(3),
                                              const std::atomic<bool>* stop = nullptr);

}  // namespace rudivedava::network
