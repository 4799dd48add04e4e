// version --check from the shell against a release list on a loopback
// server, as a user pointing RUDIVEDAVA_UPDATE_URL at a local mirror would.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>

#include "executable.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

// Answers every GET with one release list, until destroyed.
class ReleaseServer {
 public:
  // The socket is bound and listening before the thread starts, so a client that connects right
  // after construction waits in the backlog instead of being refused. The body, descriptor and
  // port are set by then too, and the thread only reads them.
  explicit ReleaseServer(std::string body) : body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves sin_port at 0, which makes the kernel choose a free port, so
    // parallel test runs do not collide.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Only the kernel knows the chosen port, so it is read back for url().
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 4);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        // accept fails once the destructor shuts the socket down. The flag covers a connection
        // that slips in at the same moment, which is closed unanswered.
        if (c < 0 || stop_) {
          if (c >= 0) ::close(c);
          return;
        }
        // The request is read once and not parsed, so every path gets the same reply.
        char buf[4096];
        (void)::recv(c, buf, sizeof buf, 0);
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
        (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  ~ReleaseServer() {
    // The flag is set before the shutdown that wakes accept, and the descriptor is closed only
    // after the join, so the thread cannot use a number the system has already handed out again.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/releases.json"; }

 private:
  std::string body_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The asset URL is relative, which lets the test see what origin the program resolves it against.
constexpr const char* kReleases =
    R"({"schema_version":1,"latest":"0.6.0","releases":[{"version":"0.6.0","assets":[)"
    R"({"name":"rudivedava.tar.gz","os":"linux","arch":"x86_64","available":true,)"
    R"("sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","size":1234,"url":"files/app.tar.gz"}]}]})";

TEST_F(Executable, VersionCheckFindsANewerReleaseOnALocalMirrorAndRecordsIt) {
  ReleaseServer server(kReleases);
  const std::vector<std::string> env = {"RUDIVEDAVA_UPDATE_URL=" + server.url()};
  Outcome human = run({"version", "--check"}, env);
  EXPECT_EQ(human.status, 0) << human.err;
  EXPECT_NE(human.out.find("Rudivedava 0.6.0 is available."), std::string::npos) << human.out;
  // Links resolve against the mirror's own origin.
  EXPECT_NE(human.out.find("Download: " + server.url().substr(0, server.url().find("/releases")) + "/files/app.tar.gz"),
            std::string::npos)
      << human.out;

  Outcome j = run({"--json", "version", "--check"}, env);
  ASSERT_EQ(j.status, 0) << j.err;
  json::Value doc = json::parse(j.out);
  EXPECT_EQ(doc["result"]["update_available"], true);
  EXPECT_EQ(doc["result"]["latest"], "0.6.0");
  // A null last_error means that the check ran without a failure.
  EXPECT_EQ(doc["result"]["update_check"]["last_error"], nullptr);

  // The check was recorded: a plain version now shows when it ran.
  Outcome after = run({"version"}, env);
  EXPECT_EQ(after.out.find("Last check: never"), std::string::npos) << after.out;
}

TEST_F(Executable, VersionCheckSaysWhenTheReleaseListCannotBeReached) {
  std::string url;
  {
    ReleaseServer gone(kReleases);
    // The address is copied out while the server lives; its destructor then closes the port,
    // leaving a well-formed URL that refuses connections.
    url = gone.url();
  }  // nothing listens there any more
  Outcome r = run({"version", "--check"}, {"RUDIVEDAVA_UPDATE_URL=" + url});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("The release list server could not be reached"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace rudivedava
