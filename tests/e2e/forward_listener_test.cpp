// A timed stream to an SRT listener that no client joins: the answer names
// the stream and why nothing was sent, not a recording that was kept.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "executable.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

// A UDP port on the loopback address that was free a moment ago.
int free_loopback_udp_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

TEST_F(Executable, AStreamToAListenerNoClientJoinsSaysSo) {
  const int port = free_loopback_udp_port();
  ASSERT_NE(port, 0);
  const std::string url = "srt://127.0.0.1:" + std::to_string(port) + "?mode=listener";
  const std::string text = "the stream to " + url +
                           " ended after 2s without a viewer: no client connected to its listener, so no video was "
                           "sent; start the receiver while forward runs, or give a longer --duration";

  const Outcome human = run({"--direct", "-c", "sim:0", "forward", "-o", url, "--duration", "2s"});
  EXPECT_EQ(human.status, 1) << human.err;
  EXPECT_NE(human.err.find("rudivedava: " + text + "\n"), std::string::npos) << human.err;
  EXPECT_EQ(human.err.find("recording"), std::string::npos) << human.err;

  const Outcome machine = run({"--json", "--direct", "-c", "sim:0", "forward", "-o", url, "--duration", "2s"});
  EXPECT_EQ(machine.status, 1) << machine.err;
  const json::Value answer = json::parse(machine.out);
  EXPECT_EQ(answer.at("error").at("code"), "operation_failed") << machine.out;
  EXPECT_EQ(answer.at("error").at("message"), text) << machine.out;
}

}  // namespace
}  // namespace rudivedava
