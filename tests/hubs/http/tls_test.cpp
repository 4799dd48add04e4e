#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fixtures/test_ca.hpp"
#include "fixtures/tls_server.hpp"
#include "hubs/http/connection.hpp"
#include "hubs/http/request.hpp"
#include "hubs/pump/failure.hpp"
#include "hubs/tls/policy.hpp"

namespace http = rudivedava::hubs::http;
namespace reg = rudivedava::hubs::registry;
namespace tls = rudivedava::hubs::tls;
namespace pump = rudivedava::hubs::pump;
using http::ProblemKind;
using rdv_fixtures::TestCa;
using namespace std::chrono_literals;

namespace {

const TestCa& ca() {
  static TestCa c;
  return c;
}

reg::Hub hub_at(const std::string& host, std::uint16_t port) {
  reg::Hub hub;
  hub.name = "home";
  hub.kind = reg::Kind::home_assistant;
  hub.url = "https://" + host + ":" + std::to_string(port);
  hub.secret = reg::SecretStorage::keychain;
  return hub;
}

reg::Fingerprint fingerprint(TestCa::Leaf leaf) {
  reg::Fingerprint out{};
  const std::string d = ca().digest(leaf);
  std::copy(d.begin(), d.end(), out.begin());
  return out;
}

struct Served {
  std::optional<http::HttpError> error;
  std::string body;
};

Served fetch(const http::Endpoint& endpoint) {
  http::Request request;
  request.path = "/api/";
  request.what = "the API status";
  request.limits.timeout = 5s;
  Served out;
  try {
    http::Response r = http::request(endpoint, request, http::Auth::bearer("a-long-lived-token"));
    out.body = r.read_to_end(1 << 16);
  } catch (const rudivedava::Error& e) {
    if (const auto* record = e.record<http::HttpError>()) {
      out.error = *record;
    } else {
      throw;
    }
  }
  return out;
}

rdv_fixtures::HttpServer::Script answer_ok() {
  return [](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) {
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n{\"message\":\"ok\"}");
  };
}

TEST(HubTls, TrustedCertificatesForTheAddressOrTheGivenName) {
  rdv_fixtures::HttpServer local(answer_ok(), rdv_fixtures::tls_streams(ca().leaf(TestCa::Leaf::local)));
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    const Served s = fetch(rudivedava::hubs::client::connection(hub_at(host, local.port()), ca().file()));
    EXPECT_FALSE(s.error) << host << ": " << s.error->message;
    EXPECT_EQ(s.body, "{\"message\":\"ok\"}");
  }
  rdv_fixtures::HttpServer other(answer_ok(), rdv_fixtures::tls_streams(ca().leaf(TestCa::Leaf::other_name)));
  reg::Hub named = hub_at("127.0.0.1", other.port());
  named.tls_server_name = "other.example";
  const Served s = fetch(rudivedava::hubs::client::connection(named, ca().file()));
  EXPECT_FALSE(s.error) << s.error->message;
  // Without the test CA the system's store decides, and refuses.
  EXPECT_EQ(fetch(rudivedava::hubs::client::connection(named)).error->problem.cert.reason, tls::RejectReason::untrusted);
}

TEST(HubTls, RefusalsNameTheOfferedCertificate) {
  struct Case {
    TestCa::Leaf leaf;
    tls::RejectReason reason;
  };
  const Case cases[] = {
      {TestCa::Leaf::other_name, tls::RejectReason::name_mismatch},
      {TestCa::Leaf::self_signed, tls::RejectReason::untrusted},
      {TestCa::Leaf::expired, tls::RejectReason::untrusted},
  };
  for (const auto& c : cases) {
    rdv_fixtures::HttpServer server(answer_ok(), rdv_fixtures::tls_streams(ca().leaf(c.leaf)));
    const Served s = fetch(rudivedava::hubs::client::connection(hub_at("127.0.0.1", server.port()), ca().file()));
    ASSERT_TRUE(s.error);
    ASSERT_EQ(s.error->problem.kind, ProblemKind::certificate) << s.error->message;
    EXPECT_EQ(s.error->problem.cert.reason, c.reason);
    EXPECT_EQ(s.error->problem.cert.offered, fingerprint(c.leaf));
    EXPECT_NE(s.error->message.find(reg::format_fingerprint(fingerprint(c.leaf))), std::string::npos);
    const pump::Failure f = pump::Failure::from(*s.error);
    EXPECT_TRUE(f.permanent);
    EXPECT_FALSE(f.try_next);
  }
}

TEST(HubTls, APinAcceptsItsCertificateAlone) {
  rdv_fixtures::HttpServer self_signed(answer_ok(), rdv_fixtures::tls_streams(ca().leaf(TestCa::Leaf::self_signed)));
  reg::Hub pinned = hub_at("127.0.0.1", self_signed.port());
  pinned.certificate = reg::format_fingerprint(fingerprint(TestCa::Leaf::self_signed));
  EXPECT_FALSE(fetch(rudivedava::hubs::client::connection(pinned)).error);
  rdv_fixtures::HttpServer expired(answer_ok(), rdv_fixtures::tls_streams(ca().leaf(TestCa::Leaf::expired)));
  pinned.url = "https://127.0.0.1:" + std::to_string(expired.port());
  const Served s = fetch(rudivedava::hubs::client::connection(pinned));
  ASSERT_TRUE(s.error);
  EXPECT_EQ(s.error->problem.cert.reason, tls::RejectReason::changed);
  EXPECT_EQ(s.error->message, "Home Assistant hub home presented a different certificate: expected " +
                                  reg::format_fingerprint(fingerprint(TestCa::Leaf::self_signed)) + ", offered " +
                                  reg::format_fingerprint(fingerprint(TestCa::Leaf::expired)) +
                                  "; confirm with the server administrator and add the hub again with --certificate " +
                                  reg::format_fingerprint(fingerprint(TestCa::Leaf::expired)));
}

TEST(HubTls, CaptureRecordsTheLeafAndSendsNothing) {
  rdv_fixtures::HttpServer server(answer_ok(), rdv_fixtures::tls_streams(ca().leaf(TestCa::Leaf::self_signed)));
  http::Endpoint endpoint = rudivedava::hubs::client::connection(hub_at("127.0.0.1", server.port()));
  tls::Capture capture;
  endpoint.tls = tls::tls_config(capture);
  const Served s = fetch(endpoint);
  ASSERT_TRUE(s.error);
  EXPECT_EQ(s.error->problem.kind, ProblemKind::tls);
  std::lock_guard lock(capture.seen->mutex);
  EXPECT_EQ(capture.seen->digest, fingerprint(TestCa::Leaf::self_signed));
  EXPECT_TRUE(server.requests().empty());
}

TEST(HubTls, OldProtocolsAndUnannouncedCloses) {
  rdv_fixtures::HttpServer old(answer_ok(), rdv_fixtures::tls_streams(ca().leaf(TestCa::Leaf::local), {TLS1_1_VERSION, true}));
  const Served s = fetch(rudivedava::hubs::client::connection(hub_at("127.0.0.1", old.port()), ca().file()));
  ASSERT_TRUE(s.error);
  EXPECT_EQ(s.error->problem.kind, ProblemKind::tls);
  EXPECT_EQ(s.error->problem.detail, "the server offered only TLS 1.0 or 1.1, which Rudivedava does not support");

  // A body read until the close ends normally when the peer skips its closing alert.
  rdv_fixtures::HttpServer abrupt(
      [](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) { c.send("HTTP/1.1 200 OK\r\n\r\nall of it"); },
      rdv_fixtures::tls_streams(ca().leaf(TestCa::Leaf::local), {0, false}));
  const Served body = fetch(rudivedava::hubs::client::connection(hub_at("127.0.0.1", abrupt.port()), ca().file()));
  EXPECT_FALSE(body.error) << body.error->message;
  EXPECT_EQ(body.body, "all of it");
}

// The handshake runs with the request's first write and read, under the
// request's deadline: a peer that takes the connection and never answers
// it runs the request out of time while it waits for the answer head, and
// one that drops the connection mid-handshake ends it as a failed handshake.
TEST(HubTls, TheHandshakeRunsWithTheFirstExchangeUnderTheRequestsDeadline) {
  rdv_fixtures::HttpServer silent(answer_ok(), rdv_fixtures::StreamFactory([](int fd) -> std::unique_ptr<rdv_fixtures::ServerStream> {
    pollfd p{fd, POLLRDHUP, 0};
    ::poll(&p, 1, 5000);  // until the client gives up
    return nullptr;
  }));
  http::Endpoint endpoint = rudivedava::hubs::client::connection(hub_at("127.0.0.1", silent.port()), ca().file());
  http::Request request;
  request.path = "/api/";
  request.what = "the API status";
  request.limits.timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  std::optional<http::HttpError> error;
  try {
    http::request(endpoint, request, http::Auth::bearer("a-long-lived-token"));
  } catch (const rudivedava::Error& e) {
    if (const auto* record = e.record<http::HttpError>()) error = *record;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->problem.kind, ProblemKind::timeout) << error->message;
  EXPECT_EQ(error->problem.phase, http::Phase::response);
  EXPECT_EQ(error->problem.ms, 300u);

  rdv_fixtures::HttpServer dropping(
      answer_ok(), rdv_fixtures::StreamFactory([](int) -> std::unique_ptr<rdv_fixtures::ServerStream> { return nullptr; }));
  const Served s = fetch(rudivedava::hubs::client::connection(hub_at("127.0.0.1", dropping.port()), ca().file()));
  ASSERT_TRUE(s.error);
  EXPECT_EQ(s.error->problem.kind, ProblemKind::tls) << s.error->message;
}

TEST(HubTls, AnHttpHubWithAPinConnectsWithoutTls) {
  reg::Hub plain = hub_at("127.0.0.1", 80);
  plain.url = "http://127.0.0.1:80";
  plain.certificate = std::string(64, 'a');
  EXPECT_EQ(rudivedava::hubs::client::connection(plain).tls, nullptr);
  reg::Hub odd = hub_at("under_score", 443);
  EXPECT_THROW(rudivedava::hubs::client::connection(odd), rudivedava::Error);
}

}  // namespace
