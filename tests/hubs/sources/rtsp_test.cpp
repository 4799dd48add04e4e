// The RTSP restream source against a port that takes the connection and
// never answers, as a hub whose restream hangs does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "hubs/sources/hub_sources.hpp"
#include "media/program.hpp"
#include "sys/fd.hpp"

namespace rudivedava::hubs::sources {
namespace {

using namespace std::chrono_literals;

// A loopback port whose connections wait in the backlog: the handshake
// completes, no byte ever comes back.
struct SilentPort {
  sys::Fd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::uint16_t port = 0;
  SilentPort() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd.get(), 8);
    socklen_t len = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
};

TEST(RtspSource, AStopEndsTheWaitForARestreamThatNeverAnswers) {
  SilentPort silent;
  ASSERT_NE(silent.port, 0);
  RtspSource source(media::Work(std::make_shared<media::Programs>()));
  source.host = "127.0.0.1";
  source.port = silent.port;
  source.url = "rtsp://127.0.0.1:" + std::to_string(silent.port) + "/yard";
  source.camera = "camera yard on hub home";
  pump::Signals signals;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(500ms);
    signals.cancel->cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  auto opened = source.open(signals);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "cancelled");
  // FFmpeg's own wait is 15 s; the stop ends it within a poll.
  EXPECT_LT(took, 5s);
}

}  // namespace
}  // namespace rudivedava::hubs::sources
