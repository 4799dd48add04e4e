// The virtual RTSP camera against real clients on loopback: ffprobe and
// ffmpeg over TCP and UDP, GStreamer's rtspsrc, and raw requests for the
// refusals.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include <fmt/format.h>

#include "media/program.hpp"
#include "fixtures/run.hpp"
#include "fixtures/settings.hpp"
#include "frame/pixel_format.hpp"
#include "simulation/server/rtsp/rtsp.hpp"

using namespace rudivedava;
using namespace rudivedava::simulation::server;
using namespace rudivedava::simulation::server::rtsp;
using rdv_fixtures::run;
using std::chrono::milliseconds;

namespace {

// A moving RGB8 pattern published at 30 frames/s.
struct Source {
  Source(std::uint32_t w, std::uint32_t h) {
    thread = std::thread([this, w, h] {
      std::uint64_t n = 0;
      while (!stop->load()) {
        types::Frame f;
        f.width = w;
        f.height = h;
        f.pixel_format = frame::pfnc::RGB8;
        f.frame_id = ++n;
        f.data.resize(std::size_t{w} * h * 3);
        for (std::size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<std::uint8_t>(i / 7 + n * 3);
        latest->publish(std::move(f));
        std::this_thread::sleep_for(milliseconds(33));
      }
    });
  }
  ~Source() {
    stop->store(true);
    thread.join();
  }
  std::shared_ptr<LatestFrame> latest = std::make_shared<LatestFrame>();
  Flag stop = make_flag(false);
  std::thread thread;
};

struct Connection {
  explicit Connection(std::uint16_t port) {
    fd = sys::Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa = Endpoint{Ipv4{0x7F000001}, port}.sockaddr();
    ok = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    // Long enough for a loaded machine; a reply that never comes still ends
    // the read.
    timeval tv{20, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  // Sends a request and reads until the reply's head and body are in.
  std::string ask(std::string_view request) {
    sys::write_all(fd.get(), request);
    return read_reply();
  }
  // What follows the reply (RTP right after PLAY) stays for `read_exactly`.
  std::string read_reply() {
    std::string& got = pending;
    char buf[4096];
    for (;;) {
      auto end = got.find("\r\n\r\n");
      if (end != std::string::npos) {
        auto cl = got.find("Content-Length: ");
        std::size_t body = cl == std::string::npos ? 0 : std::stoul(got.substr(cl + 16));
        if (got.size() >= end + 4 + body) {
          std::string reply = got.substr(0, end + 4 + body);
          got.erase(0, reply.size());
          return reply;
        }
      }
      ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
      if (n <= 0) return std::exchange(got, {}) + (n == 0 ? "<closed>" : "<timeout>");
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  std::string read_exactly(std::size_t count) {
    char buf[4096];
    while (pending.size() < count) {
      ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
    }
    std::string out = pending.substr(0, count);
    pending.erase(0, out.size());
    return out;
  }
  sys::Fd fd;
  std::string pending;
  bool ok = false;
};

std::string url(const RtspServer& s) { return fmt::format("rtsp://127.0.0.1:{}/live", s.local_addr().port); }

}  // namespace

TEST(VirtualRtsp, FfprobeAndFfmpegOverTcpAndUdp) {
  Source source(321, 240);  // odd width: encoded as 322
  RtspServer server = RtspServer::start(Ipv4{0x7F000001}, 0, 321, 240, "1M", 30, source.latest, source.stop, std::make_shared<media::Programs>(),
                                        rdv_fixtures::settings());
  EXPECT_NE(server.local_addr().port, 0);
  for (const char* transport : {"tcp", "udp"}) {
    auto probe = run({"ffprobe", "-v", "error", "-rtsp_transport", transport, "-select_streams", "v:0", "-show_entries",
                      "stream=codec_name,profile,width,height", "-of", "compact=p=0:nk=1", url(server)},
                     std::chrono::seconds(20));
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, "h264|Constrained Baseline|322|240\n") << transport << ": " << probe.err;
  }
  auto decode = run({"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", url(server), "-frames:v", "60", "-f",
                     "null", "-"},
                    std::chrono::seconds(30));
  EXPECT_EQ(decode.status, 0) << decode.err;
  EXPECT_EQ(decode.err, "");
  EXPECT_FALSE(server.stream().failure());
}

TEST(VirtualRtsp, GstreamerPlaysIt) {
  if (run({"gst-inspect-1.0", "rtspsrc"}).status != 0) GTEST_SKIP() << "GStreamer's rtspsrc is not installed";
  Source source(320, 240);
  RtspServer server = RtspServer::start(Ipv4{0x7F000001}, 0, 320, 240, "1M", 30, source.latest, source.stop, std::make_shared<media::Programs>(),
                                        rdv_fixtures::settings());
  auto play = run({"gst-launch-1.0", "-q", "rtspsrc", "location=" + url(server), "protocols=tcp", "!", "rtph264depay",
                   "!", "avdec_h264", "!", "fakesink", "num-buffers=30"},
                  std::chrono::seconds(30));
  EXPECT_EQ(play.status, 0) << play.out << play.err;
}

TEST(VirtualRtsp, RequestsAndRefusals) {
  Source source(320, 240);
  RtspServer server = RtspServer::start(Ipv4{0x7F000001}, 0, 320, 240, "1M", 30, source.latest, source.stop, std::make_shared<media::Programs>(),
                                        rdv_fixtures::settings());
  const auto port = server.local_addr().port;
  Connection c(port);
  ASSERT_TRUE(c.ok);
  EXPECT_TRUE(c.ask("OPTIONS /other RTSP/1.0\r\n\r\n").starts_with("RTSP/1.0 200 OK\r\nCSeq: 0\r\nServer: Rudivedava\r\nPublic: "));
  EXPECT_TRUE(c.ask("DESCRIBE /other RTSP/1.0\r\nCSeq: 2\r\n\r\n").starts_with("RTSP/1.0 404 Not Found\r\nCSeq: 2\r\n"));
  auto describe = c.ask("DESCRIBE rtsp://h:554/live?x=1 RTSP/1.0\r\nCSeq: 3\r\n\r\n");
  EXPECT_TRUE(describe.starts_with("RTSP/1.0 200 OK\r\nCSeq: 3\r\n")) << describe;
  EXPECT_NE(describe.find("Content-Base: rtsp://h:554/live?x=1/\r\n"), std::string::npos) << describe;
  EXPECT_NE(describe.find("a=framesize:96 320-240\r\n"), std::string::npos);
  for (const char* m : {"PLAY", "PAUSE", "TEARDOWN"}) {
    EXPECT_TRUE(c.ask(fmt::format("{} /live RTSP/1.0\r\nCSeq: 4\r\n\r\n", m)).starts_with("RTSP/1.0 455 ")) << m;
  }
  EXPECT_TRUE(c.ask("SETUP /live/trackID=0 RTSP/1.0\r\nCSeq: 5\r\nTransport: RTP/AVP;multicast\r\n\r\n").starts_with("RTSP/1.0 461 "));
  auto setup = c.ask("SETUP /live/trackID=0 RTSP/1.0\r\nCSeq: 6\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n");
  ASSERT_TRUE(setup.starts_with("RTSP/1.0 200 OK\r\n")) << setup;
  auto at = setup.find("Session: ");
  std::string id = setup.substr(at + 9, 16);
  EXPECT_EQ(setup.substr(at + 25, 12), ";timeout=60\r");
  EXPECT_TRUE(c.ask("GET_PARAMETER /live RTSP/1.0\r\nCSeq: 7\r\nSession: other\r\n\r\n").starts_with("RTSP/1.0 454 "));
  EXPECT_TRUE(c.ask(fmt::format("GET_PARAMETER /live RTSP/1.0\r\nCSeq: 7\r\nSession: {} ;x\r\n\r\n", id)).starts_with("RTSP/1.0 454 "));
  EXPECT_TRUE(c.ask("ANNOUNCE /live RTSP/1.0\r\nCSeq: 8\r\n\r\n").starts_with("RTSP/1.0 405 Method Not Allowed"));
  auto play = c.ask(fmt::format("PLAY /live RTSP/1.0\r\nCSeq: 9\r\nSession: {}\r\n\r\n", id));
  EXPECT_TRUE(play.starts_with("RTSP/1.0 200 OK\r\n")) << play;
  EXPECT_NE(play.find("RTP-Info: url=rtsp://127.0.0.1:"), std::string::npos) << play;
  // Interleaved RTP follows, the first packet of a key unit: version 2, type 96.
  const std::string bytes = c.read_exactly(17);
  ASSERT_EQ(bytes.size(), 17u);
  const auto* head = reinterpret_cast<const std::uint8_t*>(bytes.data());
  EXPECT_EQ(head[0], '$');
  EXPECT_EQ(head[1], 0);
  EXPECT_EQ(head[4], 0x80);
  EXPECT_EQ(head[5] & 0x7F, 96);
  EXPECT_EQ(head[16] & 0x1F, 9);  // the access unit delimiter comes first

  // An invalid CSeq closes the connection without a reply.
  Connection bad(port);
  EXPECT_EQ(bad.ask("OPTIONS * RTSP/1.0\r\nCSeq: 1a\r\n\r\n"), "<closed>");
  // So do 65,540 bytes without a complete request.
  Connection flood(port);
  std::string big(65540, 'A');
  sys::try_write_all(flood.fd.get(), big.data(), big.size());
  EXPECT_EQ(flood.read_reply(), "<closed>");
}

TEST(VirtualRtsp, SeventeenthConnectionIsRefused) {
  Source source(320, 240);
  RtspServer server = RtspServer::start(Ipv4{0x7F000001}, 0, 320, 240, "1M", 30, source.latest, source.stop, std::make_shared<media::Programs>(),
                                        rdv_fixtures::settings());
  std::vector<std::unique_ptr<Connection>> held;
  for (int i = 0; i < 16; ++i) {
    held.push_back(std::make_unique<Connection>(server.local_addr().port));
    EXPECT_TRUE(held.back()->ask("OPTIONS * RTSP/1.0\r\n\r\n").starts_with("RTSP/1.0 200 OK"));
  }
  Connection extra(server.local_addr().port);
  EXPECT_EQ(extra.read_reply(), "RTSP/1.0 503 Service Unavailable\r\nCSeq: 0\r\nServer: Rudivedava\r\nContent-Length: 0\r\n\r\n");
}

TEST(VirtualRtsp, StartFailures) {
  auto latest = std::make_shared<LatestFrame>();
  auto stop = make_flag(false);
  auto failure = [&](std::uint32_t w, std::uint32_t h, const char* bitrate, double rate) {
    try {
      RtspServer::start(Ipv4{0x7F000001}, 0, w, h, bitrate, rate, latest, stop, std::make_shared<media::Programs>(),
                        rdv_fixtures::settings());
    } catch (const Error& e) {
      return e.text();
    }
    return std::string("(started)");
  };
  EXPECT_EQ(failure(0, 240, "1M", 30), "invalid RTSP camera dimensions or frame rate");
  EXPECT_EQ(failure(320, 240, "1M", std::nan("")), "invalid RTSP camera dimensions or frame rate");
  EXPECT_EQ(failure(10000, 10000, "1M", 30), "RTSP camera frame exceeds 256 MiB");
  EXPECT_EQ(failure(320, 240, "x", 30),
            "invalid forwarding bitrate; use a number with an optional k, M or G suffix (for example 4M)");
  // No frames at all: the encoder never produces parameter sets.
  EXPECT_EQ(failure(320, 240, "1M", 30), "RTSP encoder has not received camera frames");
}
