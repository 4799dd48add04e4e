// The loopback hand-over of an HTTP(S) output address: who is answered,
// with what, and which outputs need one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "fixtures/other_user.hpp"
#include "media/handover.hpp"
#include "media/program.hpp"

using namespace rudivedava;
using namespace rudivedava::media;
using namespace std::chrono_literals;

namespace {

// What one connection asking for `path` gets back, up to the end of the
// answer's head: "refused" when nothing listens, "closed" when it is
// closed unanswered.
std::string ask(std::uint16_t port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return "refused";
  }
  const std::string request = "POST " + path + " HTTP/1.1\r\nExpect: 100-continue\r\nHost: 127.0.0.1\r\n\r\n";
  (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string got;
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (got.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return got.empty() ? "closed" : got;
}

}  // namespace

// The real address goes to one connection of this user that asks for the
// one-time path; another user, or a guess at the path, gets nothing.
TEST(HttpHandover, OnlyThisUserAtTheOneTimePathLearnsTheAddressOnce) {
  const std::string output = "HTTPS://uploader:Pw-7k2@media.example:8443/ingest?token=abc123";
  auto handover = HttpHandover::start(output, 10s, std::make_shared<Log>());
  const std::string& address = handover->address();
  ASSERT_TRUE(address.starts_with("http://rudivedava:handover@127.0.0.1:")) << address;
  EXPECT_EQ(address.find("Pw-7k2"), std::string::npos);
  const std::size_t colon = address.rfind(':');
  const auto port = static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1)));
  const std::string path = address.substr(address.find('/', colon));
  ASSERT_EQ(path.size(), 33u);
  if (::geteuid() == 0) {
    EXPECT_EQ(rdv_fixtures::asked_as_other_user(port, "POST " + path + " HTTP/1.1\r\n\r\n"), 'n')
        << "another user was answered";
  }
  EXPECT_EQ(ask(port, "/guess"), "closed");
  EXPECT_EQ(
      ask(port, path),
      "HTTP/1.1 307 Temporary Redirect\r\nLocation: https://uploader:Pw-7k2@media.example:8443/ingest?token=abc123"
      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(ask(port, path), "refused");
}

TEST(HttpHandover, OnlyHttpOutputsCarryingASecretAreHandedOver) {
  struct Case {
    const char* output;
    bool handed;
  };
  for (const Case& c :
       {Case{"http://user:pw@media/ingest", true}, Case{"https://media/ingest?api_key=k", true},
        Case{"http://media/ingest", false}, Case{"https://media/ingest?x=1", false},
        Case{"rtmp://media/app/key", false}, Case{"rtsp://user:pw@media/live", false}, Case{"/tmp/clip.mp4", false}}) {
    EXPECT_EQ(needs_handover(c.output), c.handed) << c.output;
  }
}
