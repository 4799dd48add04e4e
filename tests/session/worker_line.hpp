#pragma once
// The bytes an operation's worker line puts on a pipe.

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "session_protocol/command.hpp"

namespace rudivedava::session::testing {

inline std::string through_worker_line(const SessionCommand& command) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  command.write_to(fds[1]);
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  return out;
}

}  // namespace rudivedava::session::testing
