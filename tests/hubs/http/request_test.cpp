#include "hubs/http/request.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "fixtures/closed_port.hpp"
#include "fixtures/http_server.hpp"
#include "fixtures/run.hpp"
#include "fixtures/wait_for.hpp"
#include "http/tls_session.hpp"
#include "hubs/http/connection.hpp"
#include "hubs/pump/failure.hpp"
#include "network/network.hpp"
#include "scrub/scrub.hpp"

namespace http = rudivedava::hubs::http;
namespace reg = rudivedava::hubs::registry;
namespace pump = rudivedava::hubs::pump;
using http::Body;
using http::ProblemKind;
using namespace std::chrono_literals;

namespace {

http::Endpoint endpoint_for(std::uint16_t port, const std::string& host = "127.0.0.1", const std::string& path = "") {
  reg::Hub hub;
  hub.name = "nvr";
  hub.kind = reg::Kind::go2rtc;
  hub.url = "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port) + path;
  return rudivedava::hubs::client::connection(hub);
}

http::Request get(std::string path = "/api/streams") {
  http::Request r;
  r.path = std::move(path);
  r.what = "the stream list";
  r.limits.timeout = 3s;
  r.limits.read_timeout = 3s;
  return r;
}

// What an exchange came to: the failure, or the answer and its whole body.
struct Outcome {
  std::optional<http::HttpError> error;
  std::uint16_t status = 0;
  Body body = Body::until_close;
  std::string content;
  rudivedava::hubs::http::Headers headers;
};

Outcome run(const http::Endpoint& endpoint, const http::Request& request, const http::Auth& auth = http::Auth::none(),
            std::shared_ptr<http::CancelState> cancel = nullptr, std::uint64_t limit = 1 << 20) {
  Outcome out;
  try {
    http::Response r = http::request(endpoint, request, auth, std::move(cancel));
    out.status = r.status;
    out.body = r.body;
    out.headers = r.headers;
    out.content = r.read_to_end(limit);
  } catch (const rudivedava::Error& e) {
    const auto* record = e.record<http::HttpError>();
    if (record == nullptr) throw;
    out.error = *record;
  }
  return out;
}

// A server that answers every request with these bytes and closes.
Outcome answer(const std::string& raw, http::Request request = get(), std::uint64_t limit = 1 << 20) {
  rdv_fixtures::HttpServer server([raw](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) { c.send(raw); });
  return run(endpoint_for(server.port()), request, http::Auth::none(), nullptr, limit);
}

std::string detail_of(const Outcome& o) {
  if (!o.error) return "(answered)";
  return std::string(http::name(o.error->problem.kind)) + ":" + o.error->problem.detail;
}

TEST(HubRequest, WritesTheHeadInItsOrderAndRegistersBasicCredentials) {
  rdv_fixtures::HttpServer server([](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  });
  http::Request request = get("/streams");
  request.method = http::Method::post;
  request.body = "{\"a\":1}";
  const Outcome o = run(endpoint_for(server.port(), "127.0.0.1", "/api"), request,
                        http::Auth::basic("admin", "pw5ch-and-more"));
  ASSERT_FALSE(o.error) << o.error->message;
  EXPECT_EQ(o.content, "{}");
  const std::string port = std::to_string(server.port());
  ASSERT_EQ(server.requests().size(), 1u);
  // base64("admin:pw5ch-and-more")
  EXPECT_EQ(server.requests()[0].raw_head,
            "POST /api/streams HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                "\r\nUser-Agent: rudivedava/0.5.0\r\nAccept: application/json\r\nConnection: close\r\n"
                "Authorization: Basic YWRtaW46cHc1Y2gtYW5kLW1vcmU=\r\nContent-Type: application/json\r\n"
                "Content-Length: 7\r\n\r\n");
  EXPECT_EQ(server.requests()[0].body, "{\"a\":1}");
  EXPECT_EQ(rudivedava::scrub::scrubbed("sent YWRtaW46cHc1Y2gtYW5kLW1vcmU="), "sent <redacted>");
}

TEST(HubRequest, TheHostLineOfAnIpv6HubHasBrackets) {
  rdv_fixtures::HttpServer server(
      [](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) { c.send("HTTP/1.1 204 No Content\r\n\r\n"); },
      true);
  const Outcome o = run(endpoint_for(server.port(), "::1"), get());
  ASSERT_FALSE(o.error) << o.error->message;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers.at("host"), "[::1]:" + std::to_string(server.port()));
}

TEST(HubRequest, InvalidRequestsAreRefusedBeforeAnythingIsSent) {
  rdv_fixtures::HttpServer server([](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) { c.send("x"); });
  const auto ep = endpoint_for(server.port());
  for (const std::string& path : {std::string(""), std::string("api"), std::string("/a b"), std::string("/a\x7F"),
                                  std::string("/caf\xC3\xA9")}) {
    const Outcome o = run(ep, get(path));
    ASSERT_TRUE(o.error) << path;
    EXPECT_EQ(o.error->problem.kind, ProblemKind::invalid_request);
    EXPECT_EQ(o.error->message, "refused to send an invalid request for the stream list to go2rtc hub nvr");
  }
  http::Request bad_accept = get();
  bad_accept.accept = "text/plain\r\nX: y";
  EXPECT_EQ(run(ep, bad_accept).error->problem.kind, ProblemKind::invalid_request);
  EXPECT_EQ(run(ep, get(), http::Auth::bearer("tok\nen")).error->problem.kind, ProblemKind::invalid_request);
  EXPECT_EQ(run(ep, get(), http::Auth::basic("us\ter", "password")).error->problem.kind, ProblemKind::invalid_request);
  EXPECT_EQ(server.accepted(), 0);
  EXPECT_NO_THROW(run(ep, get("/")));
}

TEST(HubRequest, HeadRules) {
  const std::string ok_tail = "Content-Length: 0\r\n\r\n";
  std::string hundred, too_many, too_big;
  for (int i = 0; i < 99; ++i) hundred += "X-" + std::to_string(i) + ": v\r\n";
  too_many = hundred + "X-extra: v\r\nX-more: v\r\n";
  for (int i = 0; i < 9; ++i) too_big += "X-" + std::to_string(i) + ": " + std::string(8000, 'v') + "\r\n";
  struct Case {
    std::string raw, want;
  };
  const Case cases[] = {
      {"HTTP/1.1 200\r\n" + ok_tail, "(answered)"},
      {"HTTP/1.0 200 OK\r\n" + ok_tail, "(answered)"},
      {"HTTP/1.1 200X\r\n" + ok_tail, "Protocol:bad status line"},
      {"HTTP/2.0 200 OK\r\n" + ok_tail, "Protocol:bad status line"},
      {"HTTP/1.1 099 Low\r\n" + ok_tail, "Protocol:bad status line"},
      {"HTTP/1.1 600 High\r\n" + ok_tail, "Protocol:bad status line"},
      {"HTTP/1.1 200 " + std::string(4096 - 13, 'r') + "\r\n" + ok_tail, "(answered)"},
      {"HTTP/1.1 200 " + std::string(4097 - 13, 'r') + "\r\n" + ok_tail, "Protocol:status line too long"},
      {"HTTP/1.1 200 OK\r\nX: " + std::string(8192 - 3, 'v') + "\r\n" + ok_tail, "(answered)"},
      {"HTTP/1.1 200 OK\r\nX: " + std::string(8193 - 3, 'v') + "\r\n" + ok_tail, "Protocol:header too long"},
      {"HTTP/1.1 200 OK\r\n" + hundred + ok_tail, "(answered)"},
      {"HTTP/1.1 200 OK\r\n" + too_many + ok_tail, "Protocol:too many headers"},
      {"HTTP/1.1 200 OK\r\n" + too_big + ok_tail, "Protocol:too many headers"},
      {"HTTP/1.1 200 OK\r\nX: a\r\n folded\r\n" + ok_tail, "Protocol:folded header"},
      {"HTTP/1.1 200 OK\r\nX: caf\xC3\r\n" + ok_tail, "Protocol:non-UTF-8 header"},
      {"HTTP/1.1 200 OK\r\nBad Name: v\r\n" + ok_tail, "Protocol:bad header"},
      {"HTTP/1.1 200 OK\r\nno colon\r\n" + ok_tail, "Protocol:bad header"},
      {"HTTP/1.1 200 OK\r\n: v\r\n" + ok_tail, "Protocol:bad header"},
      {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n" + ok_tail, "Protocol:compressed response"},
      {"HTTP/1.1 200 OK\r\nContent-Encoding: IDENTITY\r\n" + ok_tail, "(answered)"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", "Protocol:unsupported transfer coding"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "Protocol:unsupported transfer coding"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5, 6\r\n\r\nhello", "Protocol:conflicting lengths"},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "Protocol:bad length"},
      {"HTTP/1.1 200 OK\r\nContent-Length: +\r\n\r\n", "Protocol:bad length"},
      {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", "Protocol:bad length"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", "Protocol:bad length"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", "Closed:"},
      {"", "Closed:"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail_of(answer(c.raw)), c.want) << c.raw.substr(0, 60);
}

TEST(HubRequest, FramingOfTheFinalAnswer) {
  struct Case {
    std::string raw;
    std::uint16_t status;
    Body body;
    std::string content;
  };
  const Case cases[] = {
      {"HTTP/1.1 100 Continue\r\nX-First: 1\r\n\r\nHTTP/1.1 200 OK\r\nX-Second: 2\r\nContent-Length: 2\r\n\r\nok", 200,
       Body::length, "ok"},
      {"HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello", 204, Body::none, ""},
      {"HTTP/1.1 304 Not Modified\r\nLocation: http://x/\r\n\r\n", 304, Body::none, ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: ChUnKeD\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 200, Body::chunked, "hello"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\nhello", 200, Body::length, "hello"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: +5\r\n\r\nhello", 200, Body::length, "hello"},
      {"HTTP/1.1 200 OK\r\n\r\nuntil the end", 200, Body::until_close, "until the end"},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", 404, Body::length, "gone"},
  };
  for (const auto& c : cases) {
    const Outcome o = answer(c.raw);
    ASSERT_FALSE(o.error) << o.error->message;
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.body, c.body);
    EXPECT_EQ(o.content, c.content);
  }
  const Outcome interim = answer(cases[0].raw);
  ASSERT_EQ(interim.headers.size(), 2u);
  EXPECT_EQ(interim.headers[0].first, "x-second");
}

TEST(HubRequest, RedirectsAreReportedNotFollowed) {
  const Outcome with_host =
      answer("HTTP/1.1 302 Found\r\nLocation: https://user:pw@hub.example:8443/login?x=1\r\nContent-Length: 0\r\n\r\n");
  ASSERT_TRUE(with_host.error);
  EXPECT_EQ(with_host.error->problem.kind, ProblemKind::redirect);
  EXPECT_EQ(with_host.error->problem.status, 302);
  EXPECT_EQ(with_host.error->problem.location, "hub.example:8443");
  EXPECT_EQ(with_host.error->message,
            "go2rtc hub nvr answered with a redirect to hub.example:8443 (HTTP 302); add the hub with that address");
  const Outcome relative = answer("HTTP/1.1 301 Moved\r\nLocation: /elsewhere\r\n\r\n");
  EXPECT_EQ(relative.error->problem.location, std::nullopt);
  EXPECT_EQ(relative.error->message,
            "go2rtc hub nvr answered with a redirect (HTTP 301); add the hub with the address it redirects to");
}

TEST(HubRequest, BodyRules) {
  struct Case {
    std::string body;
    std::string want;  // the content, or the failure's detail
  };
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const Case cases[] = {
      {chunked + "5;name=value\r\nhello\r\n0\r\n\r\n", "hello"},
      {chunked + "+5\r\nhello\r\n0\r\n\r\n", "hello"},
      {chunked + "5\r\nhello\r\n0\r\nX-Trailer: t\r\n\r\n", "hello"},
      {chunked + "0x5\r\nhello\r\n0\r\n\r\n", "Protocol:bad chunk size"},
      {chunked + "-5\r\nhello\r\n0\r\n\r\n", "Protocol:bad chunk size"},
      {chunked + "+\r\nhello\r\n0\r\n\r\n", "Protocol:bad chunk size"},
      {chunked + "00000000000000005\r\nhello\r\n0\r\n\r\n", "Protocol:bad chunk size"},
      {chunked + "5\r\nhelloX\r\n0\r\n\r\n", "Protocol:bad chunk end"},
      {chunked + "5\r\nhel", "Protocol:truncated chunk"},
      {chunked + "0\r\nX: " + std::string(8188, 't') + "\r\n\r\n", "Protocol:trailers too long"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", "Protocol:truncated body"},
  };
  for (const auto& c : cases) {
    const Outcome o = answer(c.body);
    EXPECT_EQ(o.error ? detail_of(o) : o.content, c.want) << c.body.substr(0, 70);
  }
}

TEST(HubRequest, BodyCaps) {
  http::Request capped = get();
  capped.limits.body_cap = 5;
  EXPECT_EQ(answer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", capped).content, "hello");
  const Outcome declared = answer("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nhello!", capped);
  ASSERT_TRUE(declared.error);
  EXPECT_EQ(declared.error->message, "go2rtc hub nvr sent more than 5 bytes for the stream list");
  const Outcome chunk = answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nhello!\r\n0\r\n\r\n", capped);
  EXPECT_EQ(detail_of(chunk), "TooLarge:");
  EXPECT_EQ(answer("HTTP/1.1 200 OK\r\n\r\nhello", capped).content, "hello");
  EXPECT_EQ(answer("HTTP/1.1 200 OK\r\n\r\nhello!", capped).error->problem.cap, 5u);
  // A larger limit keeps the smaller cap; a smaller limit wins.
  EXPECT_EQ(answer("HTTP/1.1 200 OK\r\n\r\nhello!", capped, 100).error->problem.cap, 5u);
  EXPECT_EQ(answer("HTTP/1.1 200 OK\r\n\r\nhello!", get(), 3).error->problem.cap, 3u);
}

TEST(HubRequest, TimeOutsOfTheHeadAndTheBody) {
  rdv_fixtures::HttpServer trickle([](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) {
    for (char ch : std::string("HTTP/1.1 200 OK\r\nX-Slow: ") + std::string(200, 's')) {
      if (!c.send(std::string(1, ch))) return;
      c.pause(20);
    }
  });
  http::Request quick = get();
  quick.limits.timeout = 400ms;
  Outcome o = run(endpoint_for(trickle.port()), quick);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->problem.kind, ProblemKind::timeout);
  EXPECT_EQ(o.error->problem.phase, http::Phase::response);
  EXPECT_EQ(o.error->message,
            "go2rtc hub nvr at http://127.0.0.1:" + std::to_string(trickle.port()) +
                " did not answer within 400 ms (timed out)");

  rdv_fixtures::HttpServer stalls([](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf");
    c.hold();
  });
  http::Request idle = get();
  idle.limits.read_timeout = 200ms;
  o = run(endpoint_for(stalls.port()), idle);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->problem.phase, http::Phase::idle);
  EXPECT_EQ(o.error->message, "go2rtc hub nvr at http://127.0.0.1:" + std::to_string(stalls.port()) +
                                  " sent nothing for the stream list in 200 ms (timed out)");

  rdv_fixtures::HttpServer dribbles([](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) {
    c.send("HTTP/1.1 200 OK\r\n\r\n");
    for (int i = 0; i < 200 && c.send("x"); ++i) c.pause(20);
  });
  http::Request bounded = get();
  bounded.limits.read_timeout = 1s;
  bounded.limits.total = 500ms;
  o = run(endpoint_for(dribbles.port()), bounded);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->problem.phase, http::Phase::total);
  EXPECT_EQ(o.error->message, "go2rtc hub nvr at http://127.0.0.1:" + std::to_string(dribbles.port()) +
                                  " did not finish sending the stream list within 500 ms (timed out)");
}

TEST(HubRequest, CancellingEndsABlockedReadAndRefusesLaterOnes) {
  rdv_fixtures::HttpServer silent([](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) { c.hold(); });
  auto cancel = std::make_shared<http::CancelState>();
  std::thread stopper([&] {
    while (silent.requests().empty()) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    cancel->cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  http::Request patient = get();
  patient.limits.timeout = 20s;
  Outcome o = run(endpoint_for(silent.port()), patient, http::Auth::none(), cancel);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->problem.kind, ProblemKind::closed);  // the shut-down connection ended the read

  // Once cancelled, the next request on the state fails before it connects.
  o = run(endpoint_for(silent.port()), patient, http::Auth::none(), cancel);
  EXPECT_EQ(o.error->problem.kind, ProblemKind::cancelled);
  EXPECT_EQ(o.error->message, "the request to go2rtc hub nvr was cancelled");

  // Between two body reads: the next read fails even with data waiting.
  rdv_fixtures::HttpServer streams([](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) {
    c.send("HTTP/1.1 200 OK\r\n\r\n" + std::string(100, 'd'));
    c.hold();
  });
  auto between = std::make_shared<http::CancelState>();
  http::Response r = http::request(endpoint_for(streams.port()), get(), http::Auth::none(), between);
  char buf[10];
  EXPECT_EQ(r.read(buf), 10u);
  between->cancel();
  try {
    r.read(buf);
    ADD_FAILURE() << "read after cancel succeeded";
  } catch (const rudivedava::Error& e) {
    ASSERT_NE(e.record<http::HttpError>(), nullptr);
    EXPECT_EQ(e.record<http::HttpError>()->problem.kind, ProblemKind::cancelled);
  }
}

TEST(HubRequest, ConnectionFailuresAndTheirRecords) {
  const std::uint16_t port = rdv_fixtures::closed_port();
  const Outcome refused = run(endpoint_for(port), get());
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->message,
            "cannot reach go2rtc hub nvr at http://127.0.0.1:" + std::to_string(port) + ": connection refused");
  const pump::Failure f = pump::Failure::from(*refused.error);
  EXPECT_TRUE(f.try_next);
  EXPECT_FALSE(f.permanent);
  EXPECT_EQ(f.category, rudivedava::Category::unavailable);
  EXPECT_EQ(f.message, refused.error->message);
}

// A hub on the local network that the host cannot route to gets the hint
// that a firewall may be in the way; one elsewhere is told no route alone.
// Both addresses are unreachable routes of a namespace of the test's own.
TEST(HubRequest, NoRouteToALocalHubHintsAtTheFirewall) {
  const std::string ns = "rdv-hubs-" + std::to_string(::getpid());
  bool ok = ::geteuid() == 0;
  for (const auto& cmd : std::vector<std::vector<std::string>>{{"ip", "netns", "add", ns},
                                                               {"ip", "-n", ns, "link", "set", "lo", "up"},
                                                               {"ip", "-n", ns, "route", "add", "unreachable", "10.66.0.7/32"},
                                                               {"ip", "-n", ns, "route", "add", "unreachable", "203.0.113.7/32"}}) {
    if (!ok) break;
    ok = rdv_fixtures::run(cmd).status == 0;
  }
  struct Cleanup {
    std::string ns;
    ~Cleanup() { rdv_fixtures::run({"ip", "netns", "del", ns}); }
  } cleanup{ns};
  if (!ok) GTEST_SKIP() << "needs root and `ip netns` to build a private network namespace";

  struct Case {
    const char* host;
    std::string detail;
  };
  const Case cases[] = {
      {"10.66.0.7", "no route to host; " + *rudivedava::network::local_network_hint(EHOSTUNREACH, std::nullopt)},
      {"203.0.113.7", "no route to host"},
  };
  for (const Case& c : cases) {
    Outcome o;
    std::thread inside([&] {
      const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        if (fd >= 0) ::close(fd);
        return;
      }
      ::close(fd);
      o = run(endpoint_for(80, c.host), get());
    });
    inside.join();
    ASSERT_TRUE(o.error) << c.host;
    EXPECT_EQ(o.error->problem.kind, ProblemKind::unreachable) << c.host;
    EXPECT_EQ(o.error->message, "cannot reach go2rtc hub nvr at http://" + std::string(c.host) + ": " + c.detail);
  }
}

// With a cancel state that holds no connection of its own to shut down, a
// read blocked on a silent peer still notices the flag within its 100 ms
// slice, and fails as cancelled rather than waiting out its time-out.
TEST(HubRequest, AReadPollsTheCancelFlagWhenNoConnectionWasRegistered) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  rudivedava::sys::Fd peer(pair[1]);
  http::Socket socket{rudivedava::sys::Fd(pair[0])};
  socket.timeout = 20s;
  socket.cancel = std::make_shared<http::CancelState>();
  http::Stream stream(std::move(socket), nullptr);
  std::thread stopper([cancel = stream.socket().cancel] {
    std::this_thread::sleep_for(150ms);
    cancel->cancel();
  });
  char buf[16];
  int err = 0;
  const auto start = std::chrono::steady_clock::now();
  const long n = stream.read(buf, sizeof buf, &err);
  const auto waited = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_EQ(n, -1);
  EXPECT_EQ(err, ECONNABORTED);
  EXPECT_LT(waited, 5s) << "the read waited out its time-out";
}

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(HubRequest, AnUnknownNameFailsWithinTheDeadlineAndLeavesNoThread) {
  const std::size_t before = thread_count();
  reg::Hub hub;
  hub.name = "nvr";
  hub.kind = reg::Kind::go2rtc;
  hub.url = "http://no-such-hub.invalid:1984";
  http::Request request = get();
  request.limits.timeout = 1500ms;
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = run(rudivedava::hubs::client::connection(hub), request);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  ASSERT_TRUE(o.error);
  // Without a reachable name server the lookup runs out of time instead.
  if (o.error->problem.kind == ProblemKind::timeout) {
    EXPECT_EQ(o.error->problem.phase, http::Phase::resolve);
    EXPECT_EQ(o.error->message, "go2rtc hub nvr at http://no-such-hub.invalid:1984 did not answer within 1500 ms (timed out)");
  } else {
    EXPECT_EQ(o.error->message,
              "cannot reach go2rtc hub nvr at http://no-such-hub.invalid:1984: cannot resolve no-such-hub.invalid");
  }
  // The resolver's helpers end on their own once the lookup is over.
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return thread_count() <= before; }, 30s)) << thread_count() << " > " << before;
}

TEST(HubFailure, ConversionFollowsTheProblemKind) {
  using rudivedava::Category;
  struct Case {
    ProblemKind kind;
    bool permanent, try_next;
    Category category;
  };
  const Case cases[] = {
      {ProblemKind::resolve, false, true, Category::unavailable},
      {ProblemKind::refused, false, true, Category::unavailable},
      {ProblemKind::unreachable, false, true, Category::unavailable},
      {ProblemKind::timeout, false, true, Category::timeout},
      {ProblemKind::certificate, true, false, Category::operation_failed},
      {ProblemKind::tls, true, false, Category::operation_failed},
      {ProblemKind::redirect, true, false, Category::operation_failed},
      {ProblemKind::invalid_request, true, false, Category::operation_failed},
      {ProblemKind::cancelled, true, false, Category::operation_failed},
      {ProblemKind::protocol, false, true, Category::operation_failed},
      {ProblemKind::too_large, false, true, Category::operation_failed},
      {ProblemKind::closed, false, true, Category::operation_failed},
      {ProblemKind::io, false, true, Category::operation_failed},
  };
  for (const auto& c : cases) {
    http::HttpError e{http::Problem::of(c.kind), "sentence"};
    e.problem.status = 401;
    const pump::Failure f = pump::Failure::from(e);
    EXPECT_EQ(f.permanent, c.permanent) << http::name(c.kind);
    EXPECT_EQ(f.try_next, c.try_next) << http::name(c.kind);
    EXPECT_EQ(f.category, c.category) << http::name(c.kind);
    EXPECT_FALSE(f.retry_after.has_value());
    EXPECT_FALSE(f.rejected.has_value());
    EXPECT_FALSE(f.reconnect_now);
    EXPECT_EQ(e.error().category(), c.category);
  }
}

TEST(HubDescribe, EverySentence) {
  http::Identity who{"Frigate hub nvr", reg::parse_url("https://[fe80::2]:8971")};
  reg::Fingerprint offered{}, expected{};
  offered.fill(0xAB);
  expected.fill(0x01);
  const std::string off = reg::format_fingerprint(offered), exp = reg::format_fingerprint(expected);
  auto cert = [&](rudivedava::hubs::tls::RejectReason reason) {
    http::Problem p = http::Problem::of(ProblemKind::certificate);
    p.cert = {offered, reason, expected};
    return p;
  };
  using rudivedava::hubs::tls::RejectReason;
  const std::string base = "https://[fe80::2]:8971";
  struct Case {
    http::Problem problem;
    std::string message;
  };
  const Case cases[] = {
      {http::Problem::of(ProblemKind::resolve), "cannot reach Frigate hub nvr at " + base + ": cannot resolve fe80::2"},
      {http::Problem::of(ProblemKind::unreachable, "host is down"), "cannot reach Frigate hub nvr at " + base + ": host is down"},
      {http::Problem::timed_out(http::Phase::connect, 3000), "Frigate hub nvr at " + base + " did not answer within 3000 ms (timed out)"},
      {cert(RejectReason::untrusted),
       "the certificate of [fe80::2]:8971 is not trusted (" + off + "); if the administrator confirms this fingerprint, add "
       "Frigate hub nvr again with --certificate " + off + " or --accept-certificate"},
      {cert(RejectReason::name_mismatch),
       "the certificate of [fe80::2]:8971 does not match that address (" + off + "); add Frigate hub nvr again with "
       "--tls-server-name NAME (the name on the certificate), --certificate or --accept-certificate"},
      {cert(RejectReason::changed),
       "Frigate hub nvr presented a different certificate: expected " + exp + ", offered " + off +
           "; confirm with the server administrator and add the hub again with --certificate " + off},
      {http::Problem::of(ProblemKind::tls, "the TLS handshake failed"), "Frigate hub nvr at " + base + ": the TLS handshake failed"},
      {http::Problem::of(ProblemKind::protocol, "bad header"), "Frigate hub nvr at " + base + " sent an invalid HTTP response (bad header)"},
      {http::Problem::of(ProblemKind::closed), "Frigate hub nvr at " + base + " closed the connection before answering"},
      {http::Problem::of(ProblemKind::io, "the connection was reset"), "Frigate hub nvr at " + base + ": the connection was reset"},
  };
  for (const auto& c : cases) EXPECT_EQ(http::describe(who, "the events", c.problem).message, c.message);

  rudivedava::scrub::register_secret("token-in-a-detail");
  EXPECT_EQ(http::describe(who, "x", http::Problem::of(ProblemKind::io, "token-in-a-detail")).message,
            "Frigate hub nvr at " + base + ": <redacted>");
}

}  // namespace
