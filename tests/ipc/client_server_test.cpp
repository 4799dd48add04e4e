/*
 * Tests the line protocol between a session client and its server from both ends, over real
 * loopback sockets. The client is set against `RawServer`, which sends what a script says; the
 * server is set against a `FakeSession`, which records calls and answers through `reply`, and is
 * also fed raw lines by `round_trip`. A client finds a named server through a descriptor file in
 * the directory that `RUDIVEDAVA_SESSION_DIR` names, so that variable has to be set before a
 * server starts. The last tests count how often a command is checked on its way.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "fixtures/counting_family.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "ipc/client.hpp"
#include "ipc/server.hpp"
#include "ipc/session_client.hpp"
#include "runtime/threads.hpp"
#include "session/handle.hpp"
#include "session/local_client.hpp"
#include "sys/fd.hpp"

namespace rudivedava::ipc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rdv_fixtures::error_of;
using session::Op;
using session::op_of;
using session::SessionCommand;

// Shows whether the name of a code survives the trip through a reply, where it must appear as
// `test.gone`.
inline constexpr ErrorCode gone_code{"test.gone"};

// As long as the tokens a real server makes: 64 characters from the hexadecimal digits.
const std::string kToken(64, 'b');

// A listener on an ephemeral loopback port that runs `script` on each
// accepted connection, one at a time, on its own thread.
class RawServer {
 public:
  // Binding to port 0 lets the kernel choose a free port, which `getsockname` then reads back. The
  // socket listens before the constructor returns, so a client may connect at once even if the
  // thread has not reached `accept4` yet.
  explicit RawServer(std::function<void(int)> script) : script_(std::move(script)) {
    fd_ = sys::Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd_.get(), 16);
    socklen_t len = sizeof sa;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        sys::Fd c(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        // A failed accept ends the loop as well. Otherwise `c` closes the connection as soon as
        // the script returns, so a script that wants it open has to block.
        if (!c || stop_) return;
        script_(c.get());
      }
    });
  }
  ~RawServer() {
    // The flag is set first, then the shutdown wakes a thread blocked in `accept4`. The join waits
    // for a running script, so a script that blocks must be released before the server is
    // destroyed.
    stop_ = true;
    ::shutdown(fd_.get(), SHUT_RDWR);
    thread_.join();
  }
  Descriptor descriptor() const { return {1, "bench", SessionKind::serve, 1, SocketAddress::loopback(port_), kToken}; }

 private:
  std::function<void(int)> script_;
  sys::Fd fd_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The request line without its line feed. Read in large pieces: a line of a
// mebibyte read a byte at a time takes seconds on a loaded machine, past the
// client's deadline.
std::string read_request(int fd) {
  std::string line;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return line;
    line.append(buf, static_cast<std::size_t>(n));
    // Only the piece just received is searched, so a long line is not scanned again from its start
    // after each read.
    const std::size_t lf = line.find('\n', line.size() - static_cast<std::size_t>(n));
    if (lf != std::string::npos) {
      line.resize(lf);
      return line;
    }
  }
}

// Without `MSG_NOSIGNAL`, writing to a connection the peer has closed would raise SIGPIPE and end
// the whole test program.
void send_text(int fd, std::string_view text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// One line-oriented exchange over a raw socket, for requests the client
// would never write.
std::string round_trip(const SocketAddress& address, std::string_view line) {
  sys::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(address.port);
  ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return "(connect failed)";
  send_text(fd.get(), line);
  try {
    // The reply keeps its line feed. Failures come back in parentheses, which no JSON reply begins
    // with, so a comparison cannot mistake one for the other.
    return read_line(std::move(fd), kReplyLimit, Clock::now() + 10s);
  } catch (const Error& e) {
    return "(" + e.text() + ")";
  }
}

SessionCommand status() { return SessionCommand(session::Status{}); }

TEST(RequestClient, RequestLineForm) {
  // An absent camera is written as null, while an absent actor or command leaves no trace in the
  // line. Parsing is strict both ways: a missing `version` and an unknown `x` are refused.
  Request r;
  r.token = "t";
  EXPECT_EQ(r.to_text(), R"({"version":1,"token":"t","camera":null})");
  r.camera = "sim:0";
  r.actor = session::SessionActor{"a", "A", session::ActorKind::agent};
  r.command = status();
  EXPECT_EQ(r.to_text(),
            R"({"version":1,"token":"t","camera":"sim:0","actor":{"id":"a","name":"A","kind":"agent"},)"
            R"("command":{"op":"status"}})");
  Request back = Request::parse(r.to_text());
  EXPECT_EQ(back.camera, r.camera);
  EXPECT_EQ(back.actor, r.actor);
  EXPECT_EQ(back.command, r.command);
  EXPECT_TRUE(error_of([] { (void)Request::parse(R"({"token":"t"})"); }).starts_with("missing field `version`"));
  EXPECT_TRUE(error_of([] { (void)Request::parse(R"({"version":1,"token":"t","x":1})"); })
                  .starts_with("unknown field `x`"));
}

TEST(RequestClient, RefusesBeforeConnecting) {
  // The directory is empty and no session `nowhere` exists, so a message about anything else shows
  // that the check came before the lookup.
  rdv_fixtures::TempDir dir;
  rdv_fixtures::ScopedEnv env("RUDIVEDAVA_SESSION_DIR", dir.path().string());
  // A zero timeout is refused before the descriptor is looked for.
  EXPECT_EQ(error_of([] { (void)call_to(rdv_fixtures::families(), "nowhere", std::nullopt, status(), 0ms); }), "RPC timeout must be positive");
  auto capture = SessionCommand::from_json_slice(R"({"op":"capture","output":"-","count":1,"timeout_ms":1000,"format":"png"})");
  EXPECT_EQ(error_of([&] { (void)call_to(rdv_fixtures::families(), "nowhere", std::nullopt, capture, 1s); }),
            "remote captures require an output file");
  session::SessionActor bad{"has space", "x", session::ActorKind::human};
  EXPECT_EQ(error_of([&] { (void)call_to_as(rdv_fixtures::families(), "nowhere", std::nullopt, status(), 1s, bad); }),
            "actor id must use 1..128 letters, digits, '-', '_', '.' or ':'");
  EXPECT_EQ(error_of([] { (void)call_to(rdv_fixtures::families(), "nowhere", std::string("gige:1.2.3"), status(), 1s); }).empty(), false);
  // A wait of this length cannot be added to the clock's present time without overflow, so it is
  // refused.
  EXPECT_EQ(error_of([] {
              (void)request(Descriptor{}, std::nullopt, std::nullopt, std::nullopt, RequestKind::probe,
                            std::chrono::milliseconds::max());
            }),
            "RPC timeout is too large");
}

TEST(RequestClient, RequestSizeLimit) {
  std::atomic<std::size_t> received{0};
  RawServer server([&](int fd) {
    // Adds back the line feed that `read_request` cuts off, so even an empty connection would
    // store 1 here.
    received = read_request(fd).size() + 1;
    send_text(fd, "{\"ok\":true,\"result\":1,\"version\":1}\n");
  });
  // Measuring a request with an empty camera gives the fixed cost of the line. A camera of
  // kRequestLimit - 1 - overhead characters, plus the line feed, then fills the limit exactly; `c`
  // needs no JSON escaping, so each one costs one byte.
  Request base;
  base.token = kToken;
  base.camera = "";
  const std::size_t overhead = base.to_text().size();
  std::optional<std::string> camera = std::string(kRequestLimit - 1 - overhead, 'c');
  EXPECT_EQ(request(server.descriptor(), camera, std::nullopt, std::nullopt, RequestKind::operation, 5s), 1);
  EXPECT_EQ(received.load(), kRequestLimit);
  camera->push_back('c');
  received = 0;
  EXPECT_EQ(error_of([&] {
              (void)request(server.descriptor(), camera, std::nullopt, std::nullopt, RequestKind::operation, 5s);
            }),
            "RPC request exceeds 1 MiB");
  // Zero means that the script has not run: the oversized request was refused before any of it was
  // sent.
  EXPECT_EQ(received.load(), 0u);
}

// Each reply is sent as it stands to a client that made a valid request. A null result is a
// result, a missing one is an error; version 1.0 is not the integer 1; an unknown category such as
// `weird` is dropped while its message is kept.
TEST(RequestClient, RepliesAndTheirErrors) {
  struct Case {
    std::string reply;
    std::string expected;
    std::optional<Category> category;
    std::vector<std::string> codes = {};
  } cases[] = {
      {"{\"ok\":true,\"version\":1}\n", "invalid RPC response: missing result", std::nullopt},
      {"{\"ok\":false,\"version\":1}\n", "session request failed", std::nullopt},
      {"{\"ok\":true,\"result\":null,\"version\":1}\n", "null", std::nullopt},
      {"{\"ok\":true,\"result\":{\"a\":[1]},\"version\":1}\n", "{\"a\":[1]}", std::nullopt},
      {"{\"ok\":true,\"result\":1,\"version\":2}\n", "session protocol version mismatch", std::nullopt},
      {"{\"ok\":true,\"result\":1,\"version\":1.0}\n", "session protocol version mismatch", std::nullopt},
      {"[1]\n", "session protocol version mismatch", std::nullopt},
      {"{\"error\":{\"code\":\"timeout\",\"message\":\"too slow\"},\"ok\":false,\"version\":1}\n", "too slow",
       Category::timeout},
      {"{\"error\":{\"code\":\"weird\",\"message\":\"odd\"},\"ok\":false,\"version\":1}\n", "odd", std::nullopt},
      // Code names are taken where they are well formed and ignored otherwise.
      {"{\"error\":{\"codes\":[\"test.gone\",7,\"storage.busy\"],\"message\":\"gone\"},\"ok\":false,\"version\":1}\n",
       "gone", std::nullopt, {"test.gone", "storage.busy"}},
      {"{\"error\":{\"codes\":\"test.gone\",\"message\":\"gone\"},\"ok\":false,\"version\":1}\n", "gone",
       std::nullopt},
      {"{\"ok\":true,\n", "invalid RPC response: EOF while parsing a value at line 2 column 0", std::nullopt},
      // A session that hangs up without answering has gone away.
      {"",
       "waiting for session 'bench' response; an accepted command may still complete: RPC connection closed "
       "before a complete response",
       Category::unavailable},
  };
  for (const auto& c : cases) {
    RawServer server([&](int fd) {
      (void)read_request(fd);
      send_text(fd, c.reply);
    });
    std::string got;
    std::optional<Category> category;
    std::vector<std::string> codes;
    try {
      got = json::dump(request(server.descriptor(), std::nullopt, status(), std::nullopt, RequestKind::operation, 5s));
    } catch (const Error& e) {
      got = e.text();
      category = e.category();
      for (auto name : e.code_names()) codes.emplace_back(name);
    }
    EXPECT_EQ(got, c.expected) << c.reply;
    EXPECT_EQ(category, c.category) << c.reply;
    EXPECT_EQ(codes, c.codes) << c.reply;
  }
}

TEST(RequestClient, DeadlinesAndRefusals) {
  // A reply without its line feed, the connection kept open: the deadline ends the wait.
  std::mutex m;
  // Declared outside the block so that they outlive the server, whose script waits on them.
  std::condition_variable cv;
  bool release = false;
  {
    RawServer server([&](int fd) {
      (void)read_request(fd);
      send_text(fd, "{\"ok\":true");
      std::unique_lock g(m);
      cv.wait_for(g, 5s, [&] { return release; });
    });
    const auto start = Clock::now();
    EXPECT_EQ(error_of([&] {
                (void)request(server.descriptor(), std::nullopt, status(), std::nullopt, RequestKind::operation, 300ms);
              }),
              "waiting for session 'bench' response; an accepted command may still complete: RPC deadline exceeded");
    // The script holds the connection for up to 5 s, so returning within 2 s means that the 300 ms
    // deadline ended the wait.
    EXPECT_LT(Clock::now() - start, 2s);
    {
      std::lock_guard g(m);
      // Has to happen before the block ends, because the destructor of the server joins the thread
      // that waits for it.
      release = true;
    }
    cv.notify_all();
  }
  // A port where nothing listens: refused at once, not at the deadline.
  Descriptor gone{1, "bench", SessionKind::serve, 1, SocketAddress::loopback(0), kToken};
  {
    // Borrows a port from a listener that is gone by the end of the block, so that connecting to
    // it is refused.
    RawServer placeholder([](int) {});
    gone.address = placeholder.descriptor().address;
  }
  const auto start = Clock::now();
  std::string got =
      error_of([&] { (void)request(gone, std::nullopt, status(), std::nullopt, RequestKind::operation, 10s); });
  EXPECT_EQ(got, "session 'bench' is not responding while connecting: " + std::string(std::strerror(ECONNREFUSED)));
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_FALSE(probe(gone));
  EXPECT_EQ(connection_error("bench", "connecting", ETIMEDOUT).text(),
            "RPC deadline exceeded while connecting to session 'bench'");
}

// ---- the server --------------------------------------------------------------------------

struct Call {
  // One request as the fake session saw it, not the `session::Call` that `request` receives. The
  // actor is required here; the camera may be absent.
  std::optional<std::string> camera;
  SessionCommand command;
  session::SessionActor actor;
};

// A session that records what it is asked and answers through `reply`.
class FakeSession : public session::Client {
 public:
  std::function<json::Value(const Call&)> reply = [](const Call&) { return json::Value("done"); };
  // Activity requests refer to this number: `after` 5 has nothing newer to report and waits,
  // `after` 4 is answered at once.
  std::atomic<std::uint64_t> revision{5};

  // A request's early stop is counted as a stop of its capture.
  json::Value request(const SessionCommand& command, const session::Call& call) override {
    // `value()` throws when no actor was given, so an anonymous request must have been named
    // before it gets here.
    if (call.stop == nullptr) return record({call.camera, command, call.actor.value()});
    call.stop->attach([this] {
      std::lock_guard g(mutex_);
      ++stops_;
      stopped_.notify_all();
    });
    // Detaches on each way out, also when `reply` throws, so that the callback, which uses this
    // session, does not stay attached after the request.
    struct Detach {
      session::EarlyStop* stop;
      ~Detach() { stop->detach(); }
    } detach{call.stop};
    return record({call.camera, command, call.actor.value()});
  }
  std::uint64_t activity_revision() override { return revision; }
  // Waits, at most 20 s, for a client to ask for its capture to stop.
  bool wait_stop() {
    std::unique_lock g(mutex_);
    // The count is the condition, so a stop that came before the wait is seen too. False means
    // that none came in time.
    return stopped_.wait_for(g, 20s, [&] { return stops_ > 0; });
  }
  int stops() {
    std::lock_guard g(mutex_);
    return stops_;
  }

  // Returns a copy, so a test can look at it while further requests are being recorded.
  std::vector<Call> calls() {
    std::lock_guard g(mutex_);
    return calls_;
  }

 private:
  // The call is stored before `reply` runs, which lets another thread see that it has arrived.
  // `reply` runs without the lock: it may block, and `wait_stop` takes this same mutex, so holding
  // it here would deadlock.
  json::Value record(Call call) {
    {
      std::lock_guard g(mutex_);
      calls_.push_back(call);
    }
    return reply(call);
  }
  std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<Call> calls_;
  int stops_ = 0;
};

// Requests held inside the fake session until opened.
class Gate {
 public:
  // Counts itself in and wakes `wait_waiting` before it blocks. The answer is `released` even if
  // the 20 s run out, so that limit merely keeps a failing test from hanging.
  json::Value hold() {
    std::unique_lock g(m_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait_for(g, 20s, [&] { return open_; });
    --waiting_;
    return json::Value("released");
  }
  bool wait_waiting(int n) {
    std::unique_lock g(m_);
    return cv_.wait_for(g, 10s, [&] { return waiting_ >= n; });
  }
  // The gate stays open: later calls to `hold` return without waiting.
  void open() {
    std::lock_guard g(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int waiting_ = 0;
  bool open_ = false;
};

// Gives each test its own session directory and fake session. Servers are made in the test bodies,
// so they are destroyed before these members, while the directory and the variable still exist.
class ServerTest : public ::testing::Test {
 protected:
  rdv_fixtures::TempDir dir;
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  runtime::Threads threads{std::chrono::seconds(30)};
  std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
};

TEST_F(ServerTest, PublishesAnswersAndRemovesItsDescriptor) {
  fs::path descriptor_file;
  {
    // The inner block ends the life of this server, so the checks after it see what its destructor
    // leaves behind.
    Server server = Server::start_with_kind(rdv_fixtures::families(), session, "bench", SessionKind::serve, threads);
    descriptor_file = server.descriptor_path();
    Descriptor d = read_descriptor("bench");
    EXPECT_EQ(d.address, server.address());
    EXPECT_EQ(d.pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(d.token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(d.token.size(), 64u);
    EXPECT_TRUE(probe(d));
    EXPECT_EQ(json::dump(list()), R"({"sessions":[{"active":true,"kind":"serve","name":"bench","pid":)" +
                                      std::to_string(::getpid()) + "}]}");

    EXPECT_EQ(call_to(rdv_fixtures::families(), "bench", std::string("sim:0"), status(), 5s), "done");
    auto calls = session->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].camera, "sim:0");
    // The call named no actor, so the client filled in the command-line process itself.
    EXPECT_EQ(calls[0].actor, session::SessionActor::process(session::ProcessRole::command_line));

    // Errors travel with their category and the names of their codes.
    session->reply = [](const Call&) -> json::Value { throw Error(Category::unavailable, "camera is gone"); };
    try {
      (void)call_to(rdv_fixtures::families(), "bench", std::nullopt, status(), 5s);
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), "camera is gone");
      EXPECT_EQ(e.category(), Category::unavailable);
    }
    // The same failure as raw text: without code names the reply has no `codes` member at all.
    EXPECT_EQ(round_trip(server.address(), R"({"version":1,"token":")" + d.token + R"(","command":{"op":"status"}})" "\n"),
              "{\"error\":{\"code\":\"unavailable\",\"message\":\"camera is gone\"},\"ok\":false,\"version\":1}\n");
    session->reply = [](const Call&) -> json::Value {
      // The context puts `get Width: ` before the text and gives the category, and the code
      // beneath it has to survive both.
      throw Error(gone_code, "camera is gone").context(Category::unavailable, "get Width");
    };
    try {
      (void)call_to(rdv_fixtures::families(), "bench", std::nullopt, status(), 5s);
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), "get Width: camera is gone");
      EXPECT_EQ(e.category(), Category::unavailable);
      EXPECT_TRUE(e.has(gone_code));
    }
    EXPECT_EQ(round_trip(server.address(), R"({"version":1,"token":")" + d.token + R"(","command":{"op":"status"}})" "\n"),
              "{\"error\":{\"code\":\"unavailable\",\"codes\":[\"test.gone\"],\"message\":\"get Width: camera is "
              "gone\"},\"ok\":false,\"version\":1}\n");

    // Without an actor the request is the anonymous client's, named by its port.
    session->reply = [](const Call&) { return json::Value(1); };
    round_trip(server.address(), R"({"version":1,"token":")" + d.token + R"(","command":{"op":"status"}})" "\n");
    calls = session->calls();
    EXPECT_EQ(calls.back().actor.name, "CLI / API");
    EXPECT_EQ(calls.back().actor.kind, session::ActorKind::human);
    EXPECT_TRUE(calls.back().actor.id.starts_with("ipc:"));
    EXPECT_NE(calls.back().actor.id, "ipc:0");
  }
  EXPECT_FALSE(fs::exists(descriptor_file));
  // The lock file stays, yet a new server can take the name, so the file alone does not claim it.
  EXPECT_TRUE(fs::exists(dir / "bench.session.lock"));
  // The name is free again.
  Server again = Server::start_with_kind(rdv_fixtures::families(), session, "bench", SessionKind::serve, threads);
}

TEST_F(ServerTest, AClientThatShutsItsSendingSideStopsItsCaptureAndStillGetsTheReply) {
  Server server = Server::start_with_kind(rdv_fixtures::families(), session, "bench", SessionKind::serve, threads);
  session::Capture fields;
  fields.output = (dir / "shots/").string();
  fields.count = 300;
  fields.timeout_ms = 1000;
  fields.format = "png";
  const SessionCommand capture(fields);
  // A capture that runs until its client asks it to stop, then answers
  // with what it took.
  session->reply = [&](const Call& call) {
    if (!call.command.is<session::Capture>()) return json::Value("done");
    return json::Value{{"interrupted", session->wait_stop()}};
  };
  EarlyStop stop;
  // Waits until the session has recorded the capture, so that the stop meets a running operation
  // and not one still on its way.
  std::thread ctrl_c([&] {
    ASSERT_TRUE(rdv_fixtures::wait_for([&] { return !session->calls().empty(); }, 10s));
    stop.request();
    stop.request();  // a second Ctrl-C changes nothing
  });
  const json::Value reply = call_to_as(rdv_fixtures::families(), "bench", std::nullopt, capture, 30s,
                                       session::SessionActor::process(session::ProcessRole::command_line), &stop);
  ctrl_c.join();
  // True shows that the stop reached the session while the capture ran, and that the reply still
  // came back through the same call.
  EXPECT_EQ(reply, (json::Value{{"interrupted", true}}));
  // Two requests to stop, one stop at the session.
  EXPECT_EQ(session->stops(), 1);
  // A client that waits to the end asks nothing; other operations are not watched.
  session->reply = [](const Call&) { return json::Value("done"); };
  EXPECT_EQ(call_to(rdv_fixtures::families(), "bench", std::nullopt, capture, 5s), "done");
  EXPECT_EQ(call_to(rdv_fixtures::families(), "bench", std::nullopt, status(), 5s), "done");
  EXPECT_EQ(session->stops(), 1);
}

TEST_F(ServerTest, RequestChecks) {
  Server server = Server::start_with_kind(rdv_fixtures::families(), session, "bench", SessionKind::gui, threads);
  const std::string token = load_descriptor(dir.path(), "bench").token;
  // Has the right length but differs from the token in its first character, whatever that is, so
  // only the comparison can refuse it.
  const std::string other(64, token[0] == 'a' ? 'b' : 'a');
  auto failure = [](std::string_view message) {
    return "{\"error\":{\"message\":\"" + std::string(message) + "\"},\"ok\":false,\"version\":1}\n";
  };
  // The order of the checks shows in the row with version 2 and a bad token, which reports the
  // version. These errors have no category, so their replies lack `code`.
  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      {R"({"version":1,"token":")" + token + R"(","camera":null,"probe":true})" "\n",
       "{\"ok\":true,\"result\":{\"probe\":true},\"version\":1}\n"},
      {R"({"version":1,"token":")" + other + R"(","probe":true})" "\n", failure("unauthorized RPC request")},
      {R"({"version":1,"token":"short","probe":true})" "\n", failure("unauthorized RPC request")},
      {R"({"version":2,"token":"short","probe":true})" "\n", failure("session protocol version mismatch")},
      {R"({"version":1,"token":")" + token + R"(","probe":true,"command":{"op":"status"}})" "\n",
       failure("session probes cannot include a command, camera or actor")},
      {R"({"version":1,"token":")" + token + R"("})" "\n", failure("RPC request requires a command")},
      {R"({"version":1,"token":")" + token + R"(","command":{"op":"capture","output":"-","count":1,"timeout_ms":10,"format":"png"}})"
       "\n",
       failure("remote captures require an output file")},
      {R"({"version":1,"token":")" + token + R"(","command":{"op":"capture","output":"a.png","count":0,"timeout_ms":10,"format":"png"}})"
       "\n",
       failure("count must be 1..100000")},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip(server.address(), c.line), c.expected) << c.line;
  EXPECT_TRUE(round_trip(server.address(), "{\"version\":1}\n")
                  .starts_with("{\"error\":{\"message\":\"invalid RPC request: missing field `token`"));
  // None of the rows, not even the accepted probe, reached the session.
  EXPECT_TRUE(session->calls().empty());

  // An over-long line is cut off at the limit.
  std::string huge = R"({"version":1,"token":")" + token + R"(","camera":")" + std::string(kRequestLimit, 'x');
  // The text has no line feed and its camera alone is as long as the limit, so the server has to
  // answer before the line is complete.
  EXPECT_EQ(round_trip(server.address(), huge), failure("RPC message exceeds limit"));
}

TEST_F(ServerTest, SilentClientGetsTheDeadlineAfterFiveSeconds) {
  Server server = Server::start_with_kind(rdv_fixtures::families(), session, "bench", SessionKind::serve, threads);
  const auto start = Clock::now();
  // Sending an empty text sends no bytes. `round_trip` waits 10 s for a reply, long enough for the
  // server's own deadline to come first.
  EXPECT_EQ(round_trip(server.address(), ""),
            "{\"error\":{\"message\":\"RPC deadline exceeded\"},\"ok\":false,\"version\":1}\n");
  EXPECT_GE(Clock::now() - start, 4900ms);
}

TEST_F(ServerTest, ActivityObserversAreLimitedToEight) {
  Gate gate;
  session->reply = [&](const Call& c) {
    return c.command.is<session::Activity>() ? gate.hold() : json::Value("x");
  };
  Server server = Server::start_with_kind(rdv_fixtures::families(), session, "bench", SessionKind::serve, threads);
  // 5 is the revision of the fake session, so there is nothing newer to report and the request
  // occupies an observer slot.
  auto waiting = SessionCommand::from_json_slice(R"({"op":"activity","after":5,"timeout_ms":20000})");
  std::vector<std::thread> observers;
  std::atomic<int> released{0};
  for (int i = 0; i < 8; ++i) {
    observers.emplace_back([&] {
      if (call_to(rdv_fixtures::families(), "bench", std::nullopt, waiting, 30s) == "released") ++released;
    });
  }
  // All eight must be inside the session before the ninth is sent, or it could find a slot still
  // free.
  ASSERT_TRUE(gate.wait_waiting(8));
  EXPECT_EQ(error_of([&] { (void)call_to(rdv_fixtures::families(), "bench", std::nullopt, waiting, 5s); }),
            "session activity observer queue is full (8 waiting clients); retry after an observer returns");
  // Older revisions are answered at once and take no slot.
  auto older = SessionCommand::from_json_slice(R"({"op":"activity","after":4,"timeout_ms":20000})");
  session->reply = [&](const Call& c) {
    auto& a = c.command.as<session::Activity>();
    return a.after == 4u ? json::Value("now") : gate.hold();
  };
  // Answered while the eight observers are still held, since the gate opens only after this call.
  EXPECT_EQ(call_to(rdv_fixtures::families(), "bench", std::nullopt, older, 5s), "now");
  gate.open();
  for (auto& t : observers) t.join();
  EXPECT_EQ(released.load(), 8);
}

TEST_F(ServerTest, SeventeenthConnectionIsClosedWithoutReply) {
  Gate gate;
  session->reply = [&](const Call&) { return gate.hold(); };
  Server server = Server::start_with_kind(rdv_fixtures::families(), session, "bench", SessionKind::serve, threads);
  std::vector<std::thread> clients;
  for (int i = 0; i < 16; ++i) clients.emplace_back([&] { (void)call_to(rdv_fixtures::families(), "bench", std::nullopt, status(), 30s); });
  ASSERT_TRUE(gate.wait_waiting(16));
  // The seventeenth client gets no message from the server, so its error is the client's own, and
  // which one depends on how far the request got.
  std::string got = error_of([&] { (void)call_to(rdv_fixtures::families(), "bench", std::nullopt, status(), 5s); });
  // Closed unread, the connection may also reach the client as a reset.
  EXPECT_TRUE(got.starts_with("waiting for session 'bench' response; an accepted command may still complete: ") ||
              got.starts_with("session 'bench' is not responding while sending a request"))
      << got;
  gate.open();
  for (auto& t : clients) t.join();
  // Slots come back: the server answers again.
  session->reply = [](const Call&) { return json::Value("ok"); };
  // Asked repeatedly, because a slot may come free a moment after the client has its reply; an
  // error only means not yet.
  EXPECT_TRUE(rdv_fixtures::wait_for([&] {
    try {
      return call_to(rdv_fixtures::families(), "bench", std::nullopt, status(), 5s) == "ok";
    } catch (const Error&) {
      return false;
    }
  }));
}

// Another user, who cannot read the token, opens many connections and sends
// nothing: the owner's commands are still answered, and the other user is
// served only a few connections, each for its 5 s.
TEST_F(ServerTest, AnotherUsersIdleConnectionsLeaveTheOwnerServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "opening connections as a second user needs root";
  Server server = Server::start_with_kind(rdv_fixtures::families(), session, "bench", SessionKind::serve, threads);
  // The address is prepared before the fork, since the child must get by with system calls alone.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(server.address().port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  constexpr int kHeld = 32;
  // Carries two bytes from the child: the first when all its connections are open, the second with
  // the number that were answered.
  int told[2];
  ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // Only system calls from here: the test's threads are not in this child.
    ::close(told[0]);
    // The group goes first, because after `setuid` the process no longer has the right to change
    // it. The exit codes 2 to 5 tell which step failed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int held[kHeld];
    for (int& fd : held) {
      fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) ::_exit(3);
    }
    char byte = 'r';
    if (::write(told[1], &byte, 1) != 1) ::_exit(4);
    // How many of them the server read and answered; the others it closed.
    const timeval limit{15, 0};
    char answered = 0;
    for (int fd : held) {
      char buf[256];
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      // A connection the server closed gives 0 or an error here; one that it served gives a reply.
      // The 15 s limit exceeds the 5 s that a silent client is given.
      if (::recv(fd, buf, sizeof buf, 0) > 0) ++answered;
    }
    if (::write(told[1], &answered, 1) != 1) ::_exit(5);
    ::_exit(0);
  }
  ::close(told[1]);
  sys::Fd from_other(told[0]);
  char byte = 0;
  // If the child fails early, its end of the pipe closes and this read returns 0, so the test
  // fails without hanging. That works because the parent has closed its own writing end.
  ASSERT_EQ(::read(from_other.get(), &byte, 1), 1);
  // The owner's connections wait behind all 32 and are still served.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NO_THROW(EXPECT_EQ(call_to(rdv_fixtures::families(), "bench", std::nullopt, status(), 3s), "done"));
  }
  char answered = -1;
  EXPECT_EQ(::read(from_other.get(), &answered, 1), 1);
  EXPECT_EQ(answered, static_cast<char>(kMaxOtherUsersInFlight));
  int raw = 0;
  ASSERT_EQ(::waitpid(other, &raw, 0), other);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
}

TEST_F(ServerTest, NameClaims) {
  Server first = Server::start_with_kind(rdv_fixtures::families(), session, "bench", SessionKind::serve, threads);
  // The message names the kind of the server that holds the name, `serve`, not the `gui` that was
  // asked for.
  EXPECT_EQ(error_of([&] { (void)Server::start_with_kind(rdv_fixtures::families(), session, "bench", SessionKind::gui, threads); }),
            "session 'bench' is already running (serve, pid " + std::to_string(::getpid()) +
                "); use --session bench to talk to it or choose another --name");

  // A damaged descriptor blocks its name until someone looks at it.
  { std::ofstream(dir / "broken.json") << "garbage"; }
  ::chmod((dir / "broken.json").c_str(), 0600);
  EXPECT_EQ(error_of([&] { (void)Server::start_with_kind(rdv_fixtures::families(), session, "broken", SessionKind::serve, threads); }),
            "session 'broken' already exists with an invalid descriptor; inspect " + (dir / "broken.json").string() +
                " before removing it");
  // Refused for the name itself, although no session uses it.
  EXPECT_EQ(error_of([&] { (void)Server::start_with_kind(rdv_fixtures::families(), session, "Hubs", SessionKind::serve, threads); }),
            "session name is reserved for application bookkeeping; choose a different name");
}

TEST_F(ServerTest, DroppingLeavesAReplacedDescriptorAlone) {
  fs::path path;
  std::string text;
  {
    Server server = Server::start_with_kind(rdv_fixtures::families(), session, "bench", SessionKind::serve, threads);
    path = server.descriptor_path();
    Descriptor d = load_descriptor(dir.path(), "bench");
    d.token = std::string(64, 'c');  // a later server of the same name
    text = d.to_text();
    fs::remove(path);
    // The path now holds a descriptor with another token. The server is destroyed just after this
    // and must recognise that the file is not its own.
    write_descriptor(dir.path(), "bench", d, dir / ".bench.x.tmp", path);
  }
  ASSERT_TRUE(fs::exists(path));
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

TEST_F(ServerTest, LookupSuggestsOneCloseRunningSession) {
  Server bench = Server::start_with_kind(rdv_fixtures::families(), session, "bench", SessionKind::serve, threads);
  Server gui = Server::start_with_kind(rdv_fixtures::families(), session, "gui", SessionKind::gui, threads);
  // `bnch` is one letter short of `bench` and far from `gui`, so there is a single candidate; `x`
  // is close to neither and gets the list alone.
  EXPECT_EQ(error_of([] { (void)read_descriptor("bnch"); }),
            "session 'bnch' is not running. Running sessions: bench (serve), gui (gui); did you mean --session bench?");
  EXPECT_EQ(error_of([] { (void)read_descriptor("x"); }),
            "session 'x' is not running. Running sessions: bench (serve), gui (gui)");
  EXPECT_EQ(active_sessions().size(), 2u);
}

TEST_F(ServerTest, LookupGivesNoSuggestionBetweenTwoCandidates) {
  Server a = Server::start_with_kind(rdv_fixtures::families(), session, "bench-a", SessionKind::serve, threads);
  Server b = Server::start_with_kind(rdv_fixtures::families(), session, "bench-b", SessionKind::serve, threads);
  // Both names are two characters away, so naming one of them would be a guess.
  EXPECT_EQ(error_of([] { (void)read_descriptor("bench"); }),
            "session 'bench' is not running. Running sessions: bench-a (serve), bench-b (serve)");
}

// A server in a child process that is killed: its lock dies with it, its
// descriptor goes stale and the next server of the name replaces it.
TEST(ServerProcess, KilledServerIsReplaced) {
  // Does not use `ServerTest`, whose `Threads` object would be made before the fork, while a child
  // inherits only the forking thread. Each process makes its own after it.
  rdv_fixtures::TempDir dir;
  rdv_fixtures::ScopedEnv env("RUDIVEDAVA_SESSION_DIR", dir.path().string());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    runtime::Threads threads;
    Server server = Server::start_with_kind(rdv_fixtures::families(), std::make_shared<FakeSession>(), "bench", SessionKind::serve, threads);
    (void)::write(ready[1], "r", 1);
    // The child stays here until it is killed, so no destructor runs and the descriptor file stays
    // behind.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c = 0;
  // The byte comes after the server has started, so the descriptor can be read from here on.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  Descriptor stale = load_descriptor(dir.path(), "bench");
  EXPECT_TRUE(probe(stale));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  const auto start = Clock::now();
  EXPECT_FALSE(probe(stale));
  EXPECT_LT(Clock::now() - start, 400ms);
  // The dead session is still listed, as inactive and with the pid of the child, until its
  // descriptor is replaced.
  EXPECT_EQ(json::dump(list()), R"({"sessions":[{"active":false,"kind":"serve","name":"bench","pid":)" +
                                    std::to_string(child) + "}]}");
  EXPECT_TRUE(active_sessions().empty());

  runtime::Threads threads;
  Server server = Server::start_with_kind(rdv_fixtures::families(), std::make_shared<FakeSession>(), "bench", SessionKind::gui, threads);
  Descriptor fresh = load_descriptor(dir.path(), "bench");
  EXPECT_NE(fresh.token, stale.token);
  EXPECT_EQ(fresh.kind, SessionKind::gui);
  EXPECT_TRUE(probe(fresh));
}


// ---- one check per command in a process ------------------------------------------------

// A request carries an operation read from text, never a checked one, so
// that whatever reaches a session from another process is checked where it
// enters.
static_assert(std::is_same_v<decltype(Request::command), std::optional<session::SessionCommand>>);
static_assert(!std::is_constructible_v<session::CheckedCommand, const json::In&>);
static_assert(!std::is_constructible_v<session::CheckedCommand, std::string_view>);
static_assert(!std::is_constructible_v<session::CheckedCommand, Request>);

// A session of this process over the program's families and the counting
// one of the "count:" selectors (one count per check of an operation that
// names one), its client, and `select` of a camera it does not have:
// checked, then refused as it runs.
class CheckedOnce : public ServerTest {
 protected:
  CheckedOnce() {
    handle.emplace(session::SessionHandle::create(families, rdv_fixtures::programs(), rdv_fixtures::threads(),
                                                  rdv_fixtures::settings(), rdv_fixtures::resources(),
                                                  rdv_fixtures::ledgers()));
    client = std::make_shared<session::LocalClient>(*handle);
  }
  // Shut down explicitly while `client` and `families` still exist; the members go only after this
  // body.
  ~CheckedOnce() override { handle->shutdown(); }

  // The checks one sending made, and what the session answered.
  int checks_of(const std::function<void()>& send) {
    // The count starts from zero for each sending, and `answer` keeps the error text, or
    // `answered` when nothing was thrown, for the caller to compare.
    counting->checks = 0;
    answer = error_of(send, "answered");
    return counting->checks;
  }

  // The counting family takes `count:0`, but no such camera is connected, so the refusal proves
  // that the session ran the command after its check.
  static SessionCommand select() { return SessionCommand(session::Select{"count:0"}); }

  std::shared_ptr<rdv_fixtures::CountingFamily> counting = std::make_shared<rdv_fixtures::CountingFamily>("count:");
  camera::SourceFamilies families = rdv_fixtures::with_counting(counting);
  std::optional<session::SessionHandle> handle;
  std::shared_ptr<session::LocalClient> client;
  std::string answer;
};

TEST_F(CheckedOnce, ACommandThroughTheSessionClientIsCheckedOnce) {
  session::Client& door = *client;
  const std::pair<const char*, std::function<void()>> sendings[] = {
      {"request", [&] { (void)door.request(select()); }},
      {"call", [&] { (void)door.call(session::Select{"count:0"}); }},
      {"submit", [&] {
         // `submit` hands back a pending reply; waiting on it is what brings the refusal to
         // `error_of`.
         auto reply = door.submit(select());
         (void)session::wait_reply(reply);
       }},
      // A front end that checked it to refuse early hands on what it made.
      {"request of a checked command",
       [&] { (void)door.request(session::CheckedCommand::check(select(), families).value()); }},
  };
  for (const auto& [how, send] : sendings) {
    // Exactly one in each case: a second would mean that the session checks again what its client
    // has checked.
    EXPECT_EQ(checks_of(send), 1) << how;
    EXPECT_EQ(answer, "camera 'count:0' not connected in this session") << how;
  }
}

TEST_F(CheckedOnce, TheRequestServerChecksWhatItReadsOnceAndTheSessionNeverAgain) {
  // Serves the real session through `client`, not the fake one, with the families that count.
  Server server = Server::start_with_kind(families, client, "bench", SessionKind::serve, threads);
  const std::string token = load_descriptor(dir.path(), "bench").token;
  std::string reply;
  // A raw line has had no check on the sending side, so this one is the server's.
  EXPECT_EQ(checks_of([&] {
              reply = round_trip(server.address(), R"({"version":1,"token":")" + token +
                                                       R"(","command":{"op":"select","camera":"count:0"}})" "\n");
            }),
            1);
  // The session ran it: its refusal is the session's, not a check's.
  EXPECT_EQ(
      reply,
      "{\"error\":{\"message\":\"camera 'count:0' not connected in this session\"},\"ok\":false,\"version\":1}\n");

  // The server's client checks what it sends once, or not at all when it
  // comes checked; here it shares the server's process, which checks once more.
  SessionClient sender("bench", families);
  // Called inside the sendings, so its own check is counted too: one here plus one in the server
  // makes 2. A plain `request` reaches 2 as well, checked once by the sender and once by the
  // server.
  const auto checked = [&] { return session::CheckedCommand::check(select(), families).value(); };
  const std::pair<const char*, std::function<void()>> sendings[] = {
      {"request", [&] { (void)sender.request(select()); }},
      {"request of a checked command", [&] { (void)sender.request(checked()); }},
      {"submit of a checked command",
       [&] {
         auto sent = sender.submit(checked());
         (void)session::wait_reply(sent);
       }},
  };
  for (const auto& [how, send] : sendings) {
    EXPECT_EQ(checks_of(send), 2) << how;
    EXPECT_EQ(answer, "camera 'count:0' not connected in this session") << how;
  }
}

}  // namespace
}  // namespace rudivedava::ipc
