#pragma once
// Reads bounded in size and waits bounded in time, each riding out signals
// as the loops of sys/fd.hpp do.

#include <chrono>
#include <cstddef>
#include <string>

struct pollfd;

namespace rudivedava::sys {

// Reads until the end or until `limit` bytes arrived (one more than the
// largest input accepted tells a larger one apart): the bytes read. A
// failure is thrown as Error::os(errno).
std::string read_up_to(int fd, std::size_t limit);

// Polls until one of the descriptors is ready or the deadline passes,
// polling again with the time then left (whole milliseconds, rounded up)
// when a signal interrupts it: the number of descriptors ready, 0 once the
// deadline has passed, -1 with errno on any other failure.
int poll_until(::pollfd* fds, std::size_t count, std::chrono::steady_clock::time_point deadline);

}  // namespace rudivedava::sys
