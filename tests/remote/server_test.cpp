#include "remote/server.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/run.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "runtime/threads.hpp"
#include "sys/fd.hpp"

namespace rudivedava::remote {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Answers every route with the path it was asked for.
class EchoRoutes : public Routes {
 public:
  Response answer(std::string_view path, const Request& request, const RouteContext&) override {
    std::lock_guard g(mutex);
    seen.emplace_back(path);
    return ok_response(json::Value({{"path", std::string(path)}, {"body", request.body}}));
  }
  std::mutex mutex;
  std::vector<std::string> seen;
};

sys::Fd connect_to(std::uint16_t port) {
  sys::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return {};
  timeval tv{10, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

struct Answer {
  int status = 0;
  std::string head, body;
  std::string message() const {
    auto doc = json::parse(body);
    return doc["error"]["message"].get<std::string>();
  }
};

Answer parse_answer(const std::string& raw) {
  Answer a;
  const std::size_t end = raw.find("\r\n\r\n");
  a.head = raw.substr(0, end);
  if (end != std::string::npos) a.body = raw.substr(end + 4);
  if (raw.size() > 12) a.status = std::stoi(raw.substr(9, 3));
  return a;
}

Answer send_request(std::uint16_t port, const std::string& bytes) {
  sys::Fd fd = connect_to(port);
  sys::write_all(fd.get(), bytes);
  return parse_answer(read_all(fd.get()));
}

// Threads of this process whose name is `name`.
std::size_t threads_named(const std::string& name) {
  std::size_t n = 0;
  DIR* d = ::opendir("/proc/self/task");
  while (dirent* e = d ? ::readdir(d) : nullptr) {
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  if (d) ::closedir(d);
  return n;
}

class ServerTest : public ::testing::Test {
 protected:
  void start(WebSource web = {}, std::string host = "127.0.0.1") {
    server.emplace(Server::start_with(routes, ipc::SocketAddress{false, host, 0}, std::move(web), threads));
    port = server->local_addr().port;
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string bearer() const { return "Authorization: Bearer " + server->access_token() + "\r\n"; }
  Answer get(const std::string& target, const std::string& extra = "", const std::string& method = "GET") {
    return send_request(port, method + " " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n");
  }

  runtime::Threads threads;
  std::shared_ptr<EchoRoutes> routes = std::make_shared<EchoRoutes>();
  std::optional<Server> server;
  std::uint16_t port = 0;
};

TEST_F(ServerTest, RemoteUrlCarriesTheCredential) {
  start();
  EXPECT_EQ(server->access_token().size(), 64u);
  EXPECT_EQ(server->access_token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(server->remote_url(), "http://" + host() + "/#access=" + server->access_token());
}

TEST_F(ServerTest, MalformedRequestsAreRefused) {
  start();
  const std::string h = "Host: 127.0.0.1\r\n";
  struct Case {
    std::string request;
    int status;
    const char* message;
  } cases[] = {
      {"get / HTTP/1.1\r\n" + h + "\r\n", 400, "invalid HTTP request line"},
      {"GET http://x/ HTTP/1.1\r\n" + h + "\r\n", 400, "invalid HTTP request line"},
      {"GET /a#b HTTP/1.1\r\n" + h + "\r\n", 400, "invalid HTTP request line"},
      {"GET  / HTTP/1.1\r\n" + h + "\r\n", 400, "invalid HTTP request line"},
      {"GET / HTTP/2.0\r\n" + h + "\r\n", 400, "invalid HTTP request line"},
      {"GET / HTTP/1.1\r\nBad Name: x\r\n" + h + "\r\n", 400, "invalid HTTP header"},
      {"GET / HTTP/1.1\r\nX: a\x01z\r\n" + h + "\r\n", 400, "invalid HTTP header"},
      {"GET / HTTP/1.1\r\n" + h + "hOST: 127.0.0.1\r\n\r\n", 400, "duplicate HTTP header"},
      {"GET / HTTP/1.1\r\n\r\n", 400, "Host header is required"},
      {"GET / HTTP/1.1\r\nHost: a_b\r\n\r\n", 400, "invalid Host header"},
      {"GET / HTTP/1.1\r\n" + h + "Content-Length: +1\r\n\r\n", 400, "invalid Content-Length"},
      {"POST / HTTP/1.1\r\n" + h + "Content-Length: 1048577\r\n\r\n", 413, "request body is too large"},
      {"POST / HTTP/1.1\r\n" + h + "Content-Length: 99999999999999999999999\r\n\r\n", 413,
       "request body is too large"},
      {"POST / HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n", 400, "Transfer-Encoding is not supported"},
      {"POST / HTTP/1.1\r\n" + h + "Expect: 100-continue\r\n\r\n", 417, "Expect is not supported"},
      {"GET / HTTP/1.1\r\n" + h + "Content-Length: 1\r\n\r\nx", 400, "only POST requests may contain a body"},
      {"POST /api/command HTTP/1.1\r\n" + h + "Content-Length: 2\r\n\r\nabc", 400,
       "unexpected data after request body"},
      {"GET / HTTP/1.1\r\n" + h + "\r\nGET / HTTP/1.1\r\n" + h + "\r\n", 400, "unexpected data after request body"},
      {"GET / HTTP/1.1\r\nX: \xff\r\n" + h + "\r\n", 400, "request headers must be valid UTF-8"},
      {"GET / HTTP/1.1\r\n" + h, 400, "incomplete request"},
      {"HEAD / HTTP/1.1\r\n\r\n", 400, "Host header is required"},
  };
  for (const Case& c : cases) {
    sys::Fd fd = connect_to(port);
    sys::write_all(fd.get(), c.request);
    ::shutdown(fd.get(), SHUT_WR);
    const Answer a = parse_answer(read_all(fd.get()));
    EXPECT_EQ(a.status, c.status) << c.request;
    // Refusals carry their body even for HEAD.
    ASSERT_FALSE(a.body.empty()) << c.request;
    EXPECT_EQ(a.message(), c.message) << c.request;
  }
  EXPECT_TRUE(routes->seen.empty());
}

TEST_F(ServerTest, HeadSizeLimitAndSlowHeads) {
  start();
  const std::string prefix = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
  const std::string exact = prefix + std::string(kMaxHead - prefix.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(exact.size(), kMaxHead);
  EXPECT_EQ(send_request(port, exact).status, 200);
  const std::string over = prefix + std::string(kMaxHead - prefix.size() - 3, 'a') + "\r\n\r\n";
  const Answer a = send_request(port, over);
  EXPECT_EQ(a.status, 431);
  EXPECT_EQ(a.message(), "request headers are too large");

  // A head sent a byte at a time shares one deadline but is served when it
  // completes within it.
  sys::Fd fd = connect_to(port);
  for (char c : std::string("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
    sys::write_all(fd.get(), std::string_view(&c, 1));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(parse_answer(read_all(fd.get())).status, 200);
}

TEST_F(ServerTest, JsonInterfaceDemandsSameOriginAndCredential) {
  start();
  // Refused before routing, on every path of the interface.
  for (const char* path : {"/api", "/api/session", "/api/nothing", "/api/command"}) {
    for (const std::string& auth : {std::string(), std::string("Authorization: Bearer ") + std::string(64, '0') +
                                                       "\r\n",
                                    "Authorization: Basic " + server->access_token() + "\r\n"}) {
      const Answer a = get(path, auth);
      EXPECT_EQ(a.status, 403) << path;
      EXPECT_EQ(a.message(), kCredentialRefused) << path;
    }
  }
  EXPECT_TRUE(routes->seen.empty());

  const std::string cross = "cross-origin requests are not permitted";
  struct Case {
    std::string headers;
    int status;
  } cases[] = {
      {"Origin: http://" + host() + "\r\n", 200},
      {"Origin: HTTP://127.0.0.1:" + std::to_string(port) + "\r\n", 403},
      {"Origin: https://" + host() + "\r\nSec-Fetch-Site: same-origin\r\n", 200},
      {"Sec-Fetch-Site: none\r\n", 200},
      {"Origin: null\r\n", 403},
      {"Origin: ftp://" + host() + "\r\n", 403},
      {"Origin: http://" + host() + "/x\r\n", 403},
      {"Origin: http://localhost:" + std::to_string(port) + "\r\n", 403},
      {"Sec-Fetch-Site: cross-site\r\n", 403},
      {"Sec-Fetch-Site: Same-Origin\r\n", 403},
  };
  for (const Case& c : cases) {
    // The origin is checked before the credential.
    const Answer a = get("/api/session", c.headers + bearer());
    EXPECT_EQ(a.status, c.status) << c.headers;
    if (c.status == 403) {
      EXPECT_EQ(a.message(), cross) << c.headers;
    }
    EXPECT_EQ(get("/api/session", c.headers).status, 403) << c.headers;
  }
  // Origins whose authority differs from Host only in letter case pass.
  const Answer mixed = send_request(port, "GET /api/session HTTP/1.1\r\nHost: LocalHost:" + std::to_string(port) +
                                          "\r\nOrigin: http://localhost:" + std::to_string(port) + "\r\n" + bearer() +
                                          "\r\n");
  EXPECT_EQ(mixed.status, 200);

  const Answer unknown = get("/api", bearer());
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.message(), "API route not found");
}

TEST_F(ServerTest, RouteTableMethods) {
  start();
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* allow;  // for 405
  } cases[] = {
      {"GET", "/api/session", 200, nullptr},     {"HEAD", "/api/session", 405, "GET"},
      {"POST", "/api/session", 405, "GET"},      {"GET", "/api/command", 405, "POST"},
      {"HEAD", "/api/command", 405, "POST"},     {"HEAD", "/api/analytics", 200, nullptr},
      {"DELETE", "/api/resources", 405, "GET, HEAD"}, {"GET", "/api/activity", 200, nullptr},
      {"PUT", "/", 405, "GET, HEAD"},            {"POST", "/health", 405, "GET, HEAD"},
      {"GET", "/api/nothing", 404, nullptr},     {"PUT", "/api/nothing", 404, nullptr},
  };
  for (const Case& c : cases) {
    const Answer a = get(c.path, bearer(), c.method);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path;
    if (c.allow) {
      EXPECT_NE(a.head.find(std::string("\r\nAllow: ") + c.allow), std::string::npos) << a.head;
      if (std::string_view(c.method) != "HEAD") {
        EXPECT_EQ(a.message(), "HTTP method is not allowed for this route");
      }
    }
  }
  // HEAD answers carry no body, a refusal by the route table included.
  EXPECT_TRUE(get("/api/analytics", bearer(), "HEAD").body.empty());
  const Answer head405 = get("/api/session", bearer(), "HEAD");
  EXPECT_TRUE(head405.body.empty());
  EXPECT_NE(head405.head.find("Content-Length: "), std::string::npos);

  const Answer post = send_request(port, "POST /api/command HTTP/1.1\r\nHost: " + host() + "\r\n" + bearer() +
                                         "Content-Length: 9\r\n\r\n{\"a\":\"b\"}");
  EXPECT_EQ(post.status, 200);
  EXPECT_EQ(json::parse(post.body)["result"]["body"], "{\"a\":\"b\"}");

  // /health takes any query and needs no credential; /apix is a static path.
  routes->seen.clear();
  EXPECT_EQ(get("/health?x=1").status, 200);
  EXPECT_EQ(get("/metrics").status, 200);
  EXPECT_EQ(get("/apix").status, 404);
  EXPECT_EQ((std::vector<std::string>{"/health", "/metrics"}), routes->seen);
}

TEST_F(ServerTest, LoopbackServerAnswersOnlyLoopbackNames) {
  start();
  const std::string p = std::to_string(port);
  for (const std::string& h : std::vector<std::string>{"127.0.0.1:" + p, "localhost:" + p, "LOCALHOST", "127.1.2.3", "[::1]:" + p}) {
    EXPECT_EQ(send_request(port, "GET /health HTTP/1.1\r\nHost: " + h + "\r\n\r\n").status, 200) << h;
  }
  for (const std::string& h : std::vector<std::string>{"attacker.example:" + p, "10.0.0.1", "localhost.attacker.example"}) {
    const Answer a = send_request(port, "GET /api/session HTTP/1.1\r\nHost: " + h + "\r\n" + bearer() + "\r\n");
    EXPECT_EQ(a.status, 403) << h;
    EXPECT_EQ(send_request(port, "GET /health HTTP/1.1\r\nHost: " + h + "\r\n\r\n").status, 403) << h;
  }
}

TEST_F(ServerTest, StaticAssetsFromWebRootWithCurl) {
  rdv_fixtures::TempDir dir("remote-root");
  const fs::path root = dir.path() / "web";
  fs::create_directories(root / "sub");
  std::ofstream(root / "index.html") << "<!doctype html>";
  std::ofstream(root / "rudivedava_web_bg.wasm") << "\0asm";
  std::ofstream(root / "sub" / "style.css") << "body{}";
  std::ofstream(dir.path() / "secret.txt") << "secret";
  fs::create_symlink(dir.path() / "secret.txt", root / "leak.txt");
  start(WebSource{validate_web_root(root)});

  const auto out = rdv_fixtures::run({"curl", "-sS", "-i", "http://" + host() + "/"});
  ASSERT_EQ(out.status, 0) << out.err;
  const Answer index = parse_answer(out.out);
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, "<!doctype html>");
  EXPECT_NE(index.head.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(index.head.find("Content-Security-Policy: default-src 'self'"), std::string::npos);

  const auto head = rdv_fixtures::run({"curl", "-sS", "-I", "http://" + host() + "/sub/style.css"});
  EXPECT_NE(head.out.find("Content-Length: 6"), std::string::npos) << head.out;
  EXPECT_NE(head.out.find("Content-Type: text/css; charset=utf-8"), std::string::npos);

  EXPECT_EQ(get("/leak.txt").status, 403);
  EXPECT_EQ(get("/leak.txt").message(), "web assets must stay inside the web root");
  EXPECT_EQ(get("/missing.js").message(), "web asset not found");
  EXPECT_EQ(get("/%2e%2e/secret.txt").status, 403);
  EXPECT_EQ(get("/sub").status, 403);  // a directory is not a file
}

TEST_F(ServerTest, EmbeddedClientIsServedByteForByte) {
  start();
  const fs::path dist = fs::path(RDV_BINARY_DIR) / "web-client" / "dist";
  struct Case {
    const char* target;
    const char* file;
    const char* type;
  } cases[] = {
      {"/", "index.html", "text/html; charset=utf-8"},
      {"/bootstrap.js", "bootstrap.js", "text/javascript; charset=utf-8"},
      {"/rudivedava_web.js", "rudivedava_web.js", "text/javascript; charset=utf-8"},
      {"/rudivedava_web_bg.wasm", "rudivedava_web_bg.wasm", "application/wasm"},
      {"/style.css", "style.css", "text/css; charset=utf-8"},
  };
  ASSERT_EQ(embedded_assets().size(), 5u);
  for (const Case& c : cases) {
    std::ifstream in(dist / c.file, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(expected.empty()) << c.file;
    const Answer a = get(c.target);
    EXPECT_EQ(a.status, 200) << c.target;
    EXPECT_EQ(a.body, expected) << c.target;
    EXPECT_NE(a.head.find(std::string("Content-Type: ") + c.type + "\r\n"), std::string::npos) << a.head;
  }
  EXPECT_EQ(get("/client.cpp").message(), "web asset not found");
  EXPECT_EQ(get("/dist/index.html").status, 404);  // names match exactly, no directories
}

// Connections held open with a head never completed.
std::vector<sys::Fd> hold(std::uint16_t port, std::uint32_t count) {
  std::vector<sys::Fd> held;
  for (std::uint32_t i = 0; i < count; ++i) {
    held.push_back(connect_to(port));
    sys::write_all(held.back().get(), "GET / HTTP/1.1\r\n");
  }
  return held;
}

// With nobody else there the owner has every place: 64 connections held
// open are all served, the 65th is busy.
TEST_F(ServerTest, TheOwnerMayHoldEveryPlaceAndThe65thIsBusy) {
  start();
  std::vector<sys::Fd> held = hold(port, kMaxClients);
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return threads_named("rdv-http-client") == kMaxClients; }));
  const Answer busy = get("/health");
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.message(), "remote server is busy; retry shortly");

  // One held client leaves: its place serves a new connection.
  held.pop_back();
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return threads_named("rdv-http-client") < kMaxClients; }));
  EXPECT_EQ(get("/health").status, 200);
}

// A process of another local user (65534) that runs `act` and then waits
// until the test lets it end. `act` may make system calls only (the test's
// threads are not in the child); it tells the test one byte at a time.
class OtherUser {
 public:
  template <class Act>
  explicit OtherUser(Act act) {
    int told[2], done[2];
    if (::pipe2(told, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(told[0]);
      ::close(done[1]);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      act([&](char byte) {
        if (::write(told[1], &byte, 1) != 1) ::_exit(4);
      });
      char byte = 0;
      (void)!::read(done[0], &byte, 1);
      ::_exit(0);
    }
    ::close(told[1]);
    ::close(done[0]);
    from_ = sys::Fd(told[0]);
    release_ = sys::Fd(done[1]);
  }
  bool started() const { return pid_ > 0; }
  // The next byte it told; 0 when it ended first.
  char heard() {
    char byte = 0;
    return ::read(from_.get(), &byte, 1) == 1 ? byte : 0;
  }
  // Lets it end; true when it exited 0.
  bool finish() {
    release_.reset();
    int raw = 0;
    const bool reaped = ::waitpid(pid_, &raw, 0) == pid_;
    pid_ = -1;
    return reaped && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
  }
  ~OtherUser() {
    if (pid_ > 0) finish();
  }

 private:
  pid_t pid_ = -1;
  sys::Fd from_, release_;
};

// A connection to the server on loopback, with a head never completed; -1
// when it cannot be made. System calls only.
int open_partial(std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const char partial[] = "GET / HTTP/1.1\r\n";
  const timeval patience{2, 0};
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  [[maybe_unused]] ssize_t n = ::send(fd, partial, sizeof partial - 1, MSG_NOSIGNAL);
  return fd;
}

// Another local user holds every place the server has, then floods it with
// 10,000 connections in 10 s: the owner's page is answered throughout, and
// the other user is served only its few places.
TEST_F(ServerTest, AnotherUsersConnectionsLeaveTheOwnersPageAnswering) {
  if (::geteuid() != 0) GTEST_SKIP() << "opening connections as a second user needs root";
  start();
  constexpr int kHeld = static_cast<int>(kMaxClients), kFlood = 10000, kWindow = 256;
  const std::uint16_t at = port;
  OtherUser other([at](auto tell) {
    int held[kHeld];
    for (int& fd : held) {
      if ((fd = open_partial(at)) < 0) ::_exit(3);
    }
    timespec settle{0, 300'000'000};
    ::nanosleep(&settle, nullptr);
    tell('h');
    // The flood: new connections as fast as they go, at most 10 s, the
    // latest 256 kept open.
    int window[kWindow];
    for (int& fd : window) fd = -1;
    timespec begin{}, now{};
    ::clock_gettime(CLOCK_MONOTONIC, &begin);
    int made = 0;
    for (int i = 0; i < kFlood; ++i) {
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec - begin.tv_sec >= 10) break;
      int& slot = window[i % kWindow];
      if (slot >= 0) ::close(slot);
      slot = open_partial(at);
      if (slot >= 0) ++made;
    }
    tell(made == kFlood ? 'f' : 's');
  });
  ASSERT_TRUE(other.started());
  ASSERT_EQ(other.heard(), 'h');
  // All 64 held by the other user: the owner is answered, and the other
  // user has only its own places.
  EXPECT_EQ(get("/health").status, 200);
  // The owner's answered client may still be on its way out.
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return threads_named("rdv-http-client") <= kMaxOtherClients; }));

  // During the flood, the owner's page keeps answering.
  std::atomic<bool> flooding{true};
  int asked = 0, answered = 0;
  std::thread owner([&] {
    while (flooding.load()) {
      ++asked;
      if (get("/health").status == 200) ++answered;
      std::this_thread::sleep_for(20ms);
    }
  });
  const char flood = other.heard();
  flooding.store(false);
  owner.join();
  EXPECT_EQ(flood, 'f') << "the other user could not make its 10,000 connections in 10 s";
  EXPECT_GT(asked, 0);
  EXPECT_EQ(answered, asked);
  // A closed connection's client leaves soon after its place is given to
  // the next one: the count settles within the other user's places.
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return threads_named("rdv-http-client") <= kMaxOtherClients; }));
  EXPECT_TRUE(other.finish());
}

// Another user that asks for every place gets its share of 16, and the
// owner still has the other 48: all of them served, the next one busy.
TEST_F(ServerTest, AnotherUsersShareLeavesTheOwnerTheRest) {
  if (::geteuid() != 0) GTEST_SKIP() << "opening connections as a second user needs root";
  start();
  const std::uint16_t at = port;
  OtherUser other([at](auto tell) {
    for (std::uint32_t i = 0; i < kMaxClients; ++i) {
      if (open_partial(at) < 0) ::_exit(3);
    }
    tell('h');
  });
  ASSERT_TRUE(other.started());
  ASSERT_EQ(other.heard(), 'h');
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return threads_named("rdv-http-client") == kMaxOtherClients; }));
  std::vector<sys::Fd> held = hold(port, kMaxClients - kMaxOtherClients);
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return threads_named("rdv-http-client") == kMaxClients; }));
  EXPECT_EQ(get("/health").status, 503);
  held.clear();
  EXPECT_TRUE(other.finish());
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return threads_named("rdv-http-client") == 0; }));
  EXPECT_EQ(get("/health").status, 200);
}

TEST_F(ServerTest, ConnectionThreadsStayWithinTheBoundUnderLoad) {
  start();
  // Clients that open a connection for every request: a connection thread
  // that has answered must still count until it has ended.
  constexpr int kClients = 32;
  constexpr int kRequestsEach = 150;
  std::atomic<bool> done{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      for (int r = 0; r < kRequestsEach && !done.load(); ++r) {
        const Answer a = send_request(port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        if (a.status == 200) answered.fetch_add(1);
      }
    });
  }
  std::size_t most = 0;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (answered.load() < kClients * kRequestsEach && std::chrono::steady_clock::now() < until) {
    most = std::max(most, threads_named("rdv-http-client"));
    if (most > kMaxClients) break;
  }
  done.store(true);
  for (auto& t : clients) t.join();
  EXPECT_LE(most, kMaxClients);
  EXPECT_GT(answered.load(), 0);
}

TEST_F(ServerTest, ReleaseOnUnspecifiedAddressIsPrompt) {
  start({}, "0.0.0.0");
  EXPECT_EQ(get("/health").status, 200);  // not loopback-bound: any valid Host
  EXPECT_EQ(send_request(port, "GET /health HTTP/1.1\r\nHost: camera-host.lan\r\n\r\n").status, 200);
  const auto begin = std::chrono::steady_clock::now();
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
  EXPECT_FALSE(connect_to(port));
}

}  // namespace
}  // namespace rudivedava::remote
