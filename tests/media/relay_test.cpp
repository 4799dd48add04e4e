// The loopback RTSP relay between FFmpeg and a camera that asks for a
// sign-in, driven as FFmpeg drives it: what the camera receives, what comes
// back, and who may use the relay at all.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "fixtures/closed_port.hpp"
#include "fixtures/loopback_listener.hpp"
#include "fixtures/other_user.hpp"
#include "fixtures/rtsp_sign_in.hpp"
#include "fixtures/test_ca.hpp"
#include "fixtures/wait_for.hpp"
#include "media/program.hpp"
#include "media/relay.hpp"

using namespace rudivedava;
using namespace rudivedava::media;
using namespace std::chrono_literals;

namespace {

int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t port_of(const std::string& address) {
  const std::size_t colon = address.rfind(':');
  return static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1, address.find('/', colon) - colon - 1)));
}

// Everything the peer sends until `done` holds for it, the peer ends or 5 s
// pass.
std::string receive(int fd, const std::function<bool(const std::string&)>& done) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!done(got) && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// One request and what came back up to the answer with its CSeq (and
// `more`, when given), as FFmpeg waits for each answer.
std::string exchange(int fd, const std::string& request, int cseq, std::string_view more = {}) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return "unsent";
  const std::string mark = "CSeq: " + std::to_string(cseq) + "\r\n";
  return receive(fd, [&](const std::string& s) {
    const std::size_t at = s.find(mark);
    return at != std::string::npos && s.find("\r\n\r\n", at) != std::string::npos &&
           (more.empty() || s.find(more) != std::string::npos);
  });
}

// A camera without a sign-in of its own: 200 to everything, with a Session
// after SETUP, and one interleaved packet after PLAY. It keeps what came
// interleaved from the client.
class Camera {
 public:
  Camera() {
    const auto listener = rdv_fixtures::listen_on_loopback();
    fd_ = listener.fd;
    port = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  ~Camera() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string interleaved() const {
    std::lock_guard lock(mutex_);
    return interleaved_;
  }
  std::uint16_t port = 0;

 private:
  void serve() {
    int c = -1;
    while (!stop_ && c < 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    std::string pending;
    while (!stop_ && c >= 0) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      for (;;) {
        if (!pending.empty() && pending[0] == '$') {
          if (pending.size() < 4 || pending.size() < 4u + static_cast<unsigned char>(pending[3])) break;
          const std::size_t size = 4u + static_cast<unsigned char>(pending[3]);
          std::lock_guard lock(mutex_);
          interleaved_ += pending.substr(0, size);
          pending.erase(0, size);
          continue;
        }
        const std::size_t end = pending.find("\r\n\r\n");
        if (end == std::string::npos) break;
        const std::string head = pending.substr(0, end);
        pending.erase(0, end + 4);
        const std::size_t at = head.find("CSeq: ");
        const std::string cseq = head.substr(at + 6, head.find("\r\n", at) - at - 6);
        const std::string method = head.substr(0, head.find(' '));
        std::string reply = fmt::format("RTSP/1.0 200 OK\r\nCSeq: {}\r\n{}Content-Length: 0\r\n\r\n", cseq,
                                        method == "SETUP" ? "Session: 12345678\r\n" : "");
        if (method == "PLAY") reply += std::string("$\x00\x00\x04rtp!", 8);
        (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
    if (c >= 0) ::close(c);
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string interleaved_;
};

std::string request(std::string_view method, std::string_view uri, int cseq) {
  return fmt::format("{} {} RTSP/1.0\r\nCSeq: {}\r\nUser-Agent: Lavf59.27.100\r\n\r\n", method, uri, cseq);
}

}  // namespace

// What FFmpeg asks of the relay reaches the camera with the camera's address
// and the camera's sign-in, numbered as FFmpeg's own client numbers the
// requests it sends again signed in; the answers come back with FFmpeg's
// numbers, the interleaved packets unchanged both ways.
TEST(RtspRelay, SignsInAsFfmpegWouldAndPassesTheRestUnchanged) {
  for (auto scheme : {rdv_fixtures::RtspSignIn::Scheme::digest, rdv_fixtures::RtspSignIn::Scheme::basic}) {
    Camera camera;
    rdv_fixtures::RtspSignIn front(camera.port, "vi:ew", "p@ss w0rd", scheme);
    auto log = std::make_shared<Log>();
    const std::string source = fmt::format("rtsp://vi%3Aew:p%40ss%20w0rd@127.0.0.1:{}/live/", front.port());
    auto relay = RtspRelay::start(source, 5s, log);
    const std::string& address = relay->address();
    EXPECT_TRUE(address.starts_with("rtsp://127.0.0.1:")) << address;
    EXPECT_EQ(address.find("ss"), std::string::npos) << address;
    EXPECT_TRUE(address.ends_with("/")) << "the camera's path ends in /";

    const int fd = connect_to(port_of(address));
    ASSERT_GE(fd, 0);
    std::string got = exchange(fd, request("OPTIONS", address, 1), 1);
    EXPECT_TRUE(got.starts_with("RTSP/1.0 200 OK\r\nCSeq: 1\r\n")) << got;
    got = exchange(fd, request("DESCRIBE", address, 2), 2);
    EXPECT_TRUE(got.starts_with("RTSP/1.0 200 OK\r\nCSeq: 2\r\n")) << got;
    got = exchange(fd, request("SETUP", address + "trackID=0", 3), 3);
    EXPECT_TRUE(got.starts_with("RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: 12345678\r\n")) << got;
    got = exchange(fd, request("PLAY", address, 4), 4, "rtp!");
    EXPECT_EQ(got, std::string("RTSP/1.0 200 OK\r\nCSeq: 4\r\nContent-Length: 0\r\n\r\n$\x00\x00\x04rtp!", 55)) << got;
    const std::string report("$\x01\x00\x03rr!", 7);
    ASSERT_EQ(::send(fd, report.data(), report.size(), 0), 7);
    EXPECT_TRUE(rdv_fixtures::wait_for([&] { return camera.interleaved() == report; }));
    ::close(fd);

    const std::string base = front.url("/live/");
    const auto seen = front.seen();
    ASSERT_EQ(seen.size(), 5u);
    struct Expected {
      const char* method;
      std::string uri, cseq;
      bool signed_in;
    } expected[] = {{"OPTIONS", base, "1", false},
                    {"OPTIONS", base, "2", true},
                    {"DESCRIBE", base, "3", true},
                    {"SETUP", base + "trackID=0", "4", true},
                    {"PLAY", base, "5", true}};
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].method, expected[i].method) << i;
      EXPECT_EQ(seen[i].uri, expected[i].uri) << i;
      EXPECT_EQ(seen[i].cseq, expected[i].cseq) << i;
      EXPECT_EQ(seen[i].accepted, expected[i].signed_in) << i << ": " << seen[i].authorization.value_or("none");
    }
    if (scheme == rdv_fixtures::RtspSignIn::Scheme::digest) {
      // A fresh count and client nonce for each request, as FFmpeg sends them.
      EXPECT_EQ(rdv_fixtures::digest_param(*seen[1].authorization, "nc"), "00000001");
      EXPECT_EQ(rdv_fixtures::digest_param(*seen[4].authorization, "nc"), "00000004");
      EXPECT_NE(rdv_fixtures::digest_param(*seen[1].authorization, "cnonce"),
                rdv_fixtures::digest_param(*seen[2].authorization, "cnonce"));
    }
    EXPECT_EQ(log->bytes(), "");
  }
}

// A refused sign-in reaches FFmpeg as the camera's 401, so FFmpeg reports
// it as it always has.
TEST(RtspRelay, ARefusedSignInComesBackAsTheCamerasAnswer) {
  Camera camera;
  rdv_fixtures::RtspSignIn front(camera.port, "viewer", "right");
  auto relay = RtspRelay::start(fmt::format("rtsp://viewer:wrong@127.0.0.1:{}/live", front.port()), 5s,
                                std::make_shared<Log>());
  const int fd = connect_to(port_of(relay->address()));
  const std::string got = exchange(fd, request("OPTIONS", relay->address(), 1), 1);
  EXPECT_TRUE(got.starts_with("RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n")) << got;
  // Without the challenge FFmpeg does not ask again: the camera counts the
  // one failed sign-in FFmpeg alone would have made.
  EXPECT_EQ(got.find("WWW-Authenticate"), std::string::npos) << got;
  EXPECT_EQ(front.seen().size(), 2u);  // unsigned, then signed once
  ::close(fd);
}

// Cameras write their challenges in many forms: several protections
// offered, folded over lines, several challenges of which one can be
// answered. Each is signed in as FFmpeg's client would, with qop=auth.
TEST(RtspRelay, SignsInToEachFormOfAnswerableChallenge) {
  using rdv_fixtures::RtspSignIn;
  const std::string realm_nonce = fmt::format("realm=\"{}\", nonce=\"{}\"", RtspSignIn::kRealm, RtspSignIn::kNonce);
  const std::vector<std::string> cases[] = {
      {"Digest " + realm_nonce + ", qop=\"auth,auth-int,auth-conf\""},
      {fmt::format("Digest realm=\"{}\",\r\n  nonce=\"{}\",\r\n\tqop=\"auth\"", RtspSignIn::kRealm, RtspSignIn::kNonce)},
      {"Basic realm=\"front\"", "Digest " + realm_nonce + ", algorithm=SHA-256", "Digest " + realm_nonce + ", qop=\"auth-int, auth\""},
  };
  for (const auto& challenges : cases) {
    Camera camera;
    RtspSignIn front(camera.port, "viewer", "secret", RtspSignIn::Scheme::digest, challenges);
    auto log = std::make_shared<Log>();
    auto relay = RtspRelay::start(fmt::format("rtsp://viewer:secret@127.0.0.1:{}/live", front.port()), 5s, log);
    const int fd = connect_to(port_of(relay->address()));
    const std::string got = exchange(fd, request("OPTIONS", relay->address(), 1), 1);
    ::close(fd);
    EXPECT_TRUE(got.starts_with("RTSP/1.0 200 OK\r\nCSeq: 1\r\n")) << challenges.back() << "\n" << got;
    const auto seen = front.seen();
    ASSERT_EQ(seen.size(), 2u) << challenges.back();
    ASSERT_TRUE(seen[1].authorization) << challenges.back();
    EXPECT_TRUE(seen[1].accepted) << *seen[1].authorization;
    EXPECT_EQ(rdv_fixtures::digest_param(*seen[1].authorization, "qop"), "auth") << *seen[1].authorization;
    EXPECT_EQ(log->bytes(), "");
  }
}

// A challenge that cannot be answered ends the attempt at once: the camera
// gets no sign-in it would count as a failed one, FFmpeg's connection is
// closed, and its log says what the camera asked for, naming the camera.
TEST(RtspRelay, AChallengeThatCannotBeAnsweredEndsWithTheReason) {
  const struct {
    std::vector<std::string> challenges;
    const char* why;
  } cases[] = {
      {{"Digest realm=\"front\", nonce=\"5f2a"}, "sent a Digest challenge that is cut short"},
      {{"Digest realm=\"front\", nonce=\"a\", realm=\"b\""}, "sent a Digest challenge that gives realm twice"},
      {{"Digest realm=\"front\",\r\n nonce=\"a\",\r\n nonce=\"b\""}, "sent a Digest challenge that gives nonce twice"},
      {{"Digest nonce=\"a\", qop=\"auth\""}, "sent a Digest challenge without a realm"},
      {{"Digest realm=\"front\", nonce=\"a\", qop=\"auth-int,auth-conf\""},
       "offers Digest only with qop auth-int,auth-conf; only qop auth can be answered"},
      {{""}, "asks for a sign-in without saying how (it sent no challenge)"},
  };
  for (const auto& c : cases) {
    Camera camera;
    rdv_fixtures::RtspSignIn front(camera.port, "viewer", "secret", rdv_fixtures::RtspSignIn::Scheme::digest,
                                   c.challenges);
    auto log = std::make_shared<Log>();
    auto relay = RtspRelay::start(fmt::format("rtsp://viewer:secret@127.0.0.1:{}/live", front.port()), 5s, log);
    const int fd = connect_to(port_of(relay->address()));
    const std::string options = request("OPTIONS", relay->address(), 1);
    ::send(fd, options.data(), options.size(), MSG_NOSIGNAL);
    EXPECT_EQ(receive(fd, [](const std::string&) { return false; }), "") << c.why;
    ::close(fd);
    EXPECT_EQ(front.seen().size(), 1u) << c.why;
    EXPECT_EQ(log->bytes(), fmt::format("rtsp://<redacted>@127.0.0.1:{}/live {}, so no sign-in can be sent; check the "
                                        "camera's RTSP authentication setting (Digest with MD5, or Basic)\n",
                                        front.port(), c.why));
  }
}

// The relay serves one connection, of this user, at its one-time address;
// a connection of another user, or at another path, gets nothing from it.
TEST(RtspRelay, OnlyThisUserAtTheOneTimeAddressOnce) {
  Camera camera;
  rdv_fixtures::RtspSignIn front(camera.port, "viewer", "secret");
  auto relay = RtspRelay::start(fmt::format("rtsp://viewer:secret@127.0.0.1:{}/live", front.port()), 10s,
                                std::make_shared<Log>());
  const std::uint16_t port = port_of(relay->address());
  const std::string right = request("OPTIONS", relay->address(), 1);
  auto answered = [&](const std::string& first) {
    const int fd = connect_to(port);
    if (fd < 0) return std::string("refused");
    ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
    std::string got = receive(fd, [](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; });
    ::close(fd);
    return got.empty() ? std::string("closed") : got.substr(0, got.find("\r\n"));
  };
  if (::geteuid() == 0) {
    // Another user that has read the address (FFmpeg's arguments are
    // public) and asks with it.
    EXPECT_EQ(rdv_fixtures::asked_as_other_user(port, right), 'n') << "another user was answered";
  }
  EXPECT_EQ(answered(request("OPTIONS", "rtsp://127.0.0.1:" + std::to_string(port) + "/guess", 1)), "closed");
  EXPECT_EQ(answered(right), "RTSP/1.0 200 OK");
  EXPECT_EQ(answered(right), "refused");
  EXPECT_EQ(front.connections(), 1);
}

// A camera that cannot be reached is told to FFmpeg's log in FFmpeg's own
// words, which the decoder's diagnosis already reads.
TEST(RtspRelay, AnUnreachableCameraIsToldInFfmpegsWords) {
  const std::uint16_t closed = rdv_fixtures::closed_port();
  auto log = std::make_shared<Log>();
  auto relay = RtspRelay::start(fmt::format("rtsp://u:p@127.0.0.1:{}/live", closed), 5s, log);
  const int fd = connect_to(port_of(relay->address()));
  const std::string options = request("OPTIONS", relay->address(), 1);
  ::send(fd, options.data(), options.size(), 0);
  EXPECT_EQ(receive(fd, [](const std::string&) { return false; }), "");
  ::close(fd);
  EXPECT_EQ(log->bytes(), fmt::format("Connection to tcp://127.0.0.1:{} failed: Connection refused\n", closed));
}

// With no local port free no relay can be made: the error names the camera
// (without its sign-in) and the cause, and nothing is left running.
TEST(RtspRelay, WithoutAFreePortTheErrorNamesTheCamera) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private network namespace needs root";
  int told[2];
  ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A network namespace of its own whose one local port is taken.
    std::string text = "no namespace";
    const int range = ::unshare(CLONE_NEWNET) == 0
                          ? ::open("/proc/sys/net/ipv4/ip_local_port_range", O_WRONLY | O_CLOEXEC)
                          : -1;
    if (range >= 0 && ::write(range, "40000 40000", 11) == 11) {
      ::close(range);
      const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(40000);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a);
      ::listen(taken, 1);
      try {
        auto relay = RtspRelay::start("rtsp://admin:hunter2@cam.example/live", 5s, std::make_shared<Log>());
        text = "made " + relay->address();
      } catch (const Error& e) {
        text = e.text();
      }
      // Nothing of the attempt is left: this process is back to one thread.
      const auto tasks = std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
      if (tasks != 1) text += " (threads left: " + std::to_string(tasks) + ")";
    }
    (void)!::write(told[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(told[1]);
  std::string text = receive(told[0], [](const std::string&) { return false; });
  ::close(told[0]);
  ::waitpid(child, nullptr, 0);
  if (text == "no namespace") GTEST_SKIP() << "no private network namespace here";
  EXPECT_EQ(text,
            "cannot start the loopback relay that keeps the sign-in of rtsp://<redacted>@cam.example/live off FFmpeg's "
            "command line: Address already in use; no local port is free for it");
}

TEST(RtspRelay, OnlyAddressesCarryingASecretAreRelayed) {
  struct Case {
    const char* source;
    bool relayed;
  } cases[] = {
      {"rtsp://u:p@cam/live", true},          {"RTSPS://u@cam:322/live", true},
      {"rtsp://cam/live?token=abc", true},    {"rtsp://cam/live", false},
      {"rtsp://cam/live?channel=1", false},   {"http://u:p@cam/video.mjpg", false},
      {"srt://cam:9000?passphrase=x", false}, {"file:clip.mp4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(needs_relay(c.source), c.relayed) << c.source;
}

// An rtsps:// camera: the relay speaks TLS to it and signs in inside the
// encrypted link. Its certificate is its own (self-signed), which FFmpeg
// never checked either.
TEST(RtspRelay, SpeaksTlsToAnRtspsCamera) {
  rdv_fixtures::TestCa ca;
  const auto& files = ca.leaf(rdv_fixtures::TestCa::Leaf::self_signed);
  std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  ASSERT_EQ(SSL_CTX_use_certificate_file(ctx.get(), files.cert.c_str(), SSL_FILETYPE_PEM), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx.get(), files.key.c_str(), SSL_FILETYPE_PEM), 1);
  const auto loopback = rdv_fixtures::listen_on_loopback(1);
  const int listener = loopback.fd;
  const std::uint16_t port = loopback.port;
  std::vector<std::string> heads;
  std::thread camera([&] {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return;
    const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    SSL* ssl = SSL_new(ctx.get());
    SSL_set_fd(ssl, c);
    if (SSL_accept(ssl) == 1) {
      std::string pending;
      char buf[4096];
      for (int n; heads.size() < 2 && (n = SSL_read(ssl, buf, sizeof buf)) > 0;) {
        pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find("\r\n\r\n")) != std::string::npos;) {
          heads.push_back(pending.substr(0, end));
          pending.erase(0, end + 4);
          const std::string reply = heads.back().find("Authorization: Basic dTpw") != std::string::npos
                                        ? "RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r\n"
                                        : "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Basic realm=\"c\"\r\n\r\n";
          SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        }
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(c);
  });
  {
    auto relay = RtspRelay::start(fmt::format("rtsps://u:p@127.0.0.1:{}/live", port), 5s,
                                  std::make_shared<Log>());
    const int fd = connect_to(port_of(relay->address()));
    const std::string got = exchange(fd, request("OPTIONS", relay->address(), 1), 1);
    EXPECT_TRUE(got.starts_with("RTSP/1.0 200 OK\r\nCSeq: 1\r\n")) << got;
    ::close(fd);
  }
  camera.join();
  ::close(listener);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_TRUE(heads[1].starts_with(fmt::format("OPTIONS rtsps://127.0.0.1:{}/live RTSP/1.0\r\nCSeq: 2\r\n", port)))
      << heads[1];
}
