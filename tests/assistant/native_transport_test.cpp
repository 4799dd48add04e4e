#include "assistant/client/native.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fixtures/connect_proxy.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/tls_server.hpp"
#include "fixtures/wait_for.hpp"
#include "sys/sha256.hpp"

namespace rudivedava::assistant::http {
namespace {

using K = ProviderErrorKind;
using rdv_fixtures::Connection;
using rdv_fixtures::HttpRequest;
using rdv_fixtures::HttpServer;
using rdv_fixtures::TestCa;
using Result = std::variant<TransportResponse, ProviderError>;

// The request URLs, the host mapping and the signed host all use this one name; if they differed,
// the mapping or the signature comparison would no longer match.
constexpr std::string_view kHost = "other.example";  // the name the test CA's leaf carries

// A provider host served by a loopback TLS server whose script answers by path.
struct Provider {
  TestCa ca;
  // Declared after ca because members are initialised in declaration order and the server's TLS
  // setup asks ca for its leaf.
  HttpServer server;
  explicit Provider(HttpServer::Script script)
      : server(std::move(script), rdv_fixtures::tls_streams(ca.leaf(TestCa::Leaf::other_name))) {}
  TestNetwork network(bool trusted = true) const {
    return {trusted ? ca.file().string() : std::string(),
            {std::string(kHost) + ":443:127.0.0.1:" + std::to_string(server.port())}};
  }
};

// Answers by the request's path.
void script(Connection& c, const HttpRequest& r) {
  if (r.target == "/moved") {
    // One reply holds several header cases: a redirect target, a repeated name, and a value with
    // bytes outside ASCII. The zero Content-Length ends the message without a body.
    c.send("HTTP/1.1 302 Found\r\nLocation: https://elsewhere.example/\r\nX-Dup: 1\r\nX-Dup: 2\r\n"
           "X-High: caf\xc3\xa9\r\nSet-Cookie: s=1\r\nContent-Length: 0\r\n\r\n");
  } else if (r.target == "/huge") {
    // One byte past 16 MiB: 16,777,216 + 1 = 16,777,217. The declared length is true, so a cut_off
    // result comes from the size and not from a short body.
    const std::string body((16u << 20) + 1, 'a');
    c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    c.send(body);
  } else if (r.target == "/cut") {
    // Promises 100 bytes and sends 11, so the status line arrives whole but the body does not.
    c.send("HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\n{\"partial\":");
  } else if (r.target == "/silent") {
    // No status line goes out, so the client's exchange has to end by its own timeout or by a
    // stop.
    c.hold();
  } else if (r.target == "/denied") {
    c.send(rdv_fixtures::http_response(401, "Unauthorized", std::string(200, 'x')));
  } else {
    // Set-Cookie and Authorization are there to be filtered out by send_json, X-Request-Id to be
    // let through.
    c.send(rdv_fixtures::http_response(200, "OK", R"({"ok":true})",
                                       "Set-Cookie: s=1\r\nAuthorization: leak\r\nX-Request-Id: r7\r\n"));
  }
}

// Keeps the auth pointer without taking ownership. No headers are set, which lets a test see
// whether the transport adds a content type by itself.
ProviderRequest post(std::string_view path, const credentials::Auth* auth = nullptr) {
  ProviderRequest r;
  r.url = "https://" + std::string(kHost) + std::string(path);
  r.body = sys::SecretBuffer(R"({"q":1})");
  r.auth = auth;
  return r;
}

// The key is not checked here, so a key with a line feed reaches the transport, which has to
// refuse it.
credentials::Auth bearer(std::string key) {
  return {{}, credentials::HeaderCredential{"authorization", sys::SecretBuffer("Bearer " + key), {}}};
}

// For sends that run to their own end: the stop flag is local and nothing sets it.
Result send(NativeTransport& t, const ProviderRequest& r) {
  std::atomic<bool> stop{false};
  return t.send(r, stop);
}

// A response where an error was expected is recorded as a test failure and gives a default error,
// so the test goes on instead of throwing from std::get.
ProviderError error_of(const Result& r) {
  EXPECT_TRUE(std::holds_alternative<ProviderError>(r));
  return std::holds_alternative<ProviderError>(r) ? std::get<ProviderError>(r) : ProviderError{};
}

TEST(NativeTransport, SendsAuthenticationAndTheBodyAndReturnsVisibleHeadersOfAnyStatus) {
  Provider p(script);
  NativeTransport t(p.network());
  credentials::Auth auth = bearer("sk-live");
  // Checked below as the x-goog-user-project header, next to the bearer key.
  std::get<credentials::HeaderCredential>(auth.credential).quota_project = "proj-1";
  ProviderRequest r = post("/moved", &auth);
  // The two trace names differ only in case, so they count as the same header. The empty value
  // must still be sent as a header and not be dropped.
  r.headers = {{"x-trace", "a"}, {"X-Trace", "b"}, {"x-empty", ""}};
  Result got = send(t, r);
  ASSERT_TRUE(std::holds_alternative<TransportResponse>(got));
  const TransportResponse& resp = std::get<TransportResponse>(got);
  EXPECT_EQ(resp.status, 302);  // not followed
  EXPECT_EQ(resp.headers.at("location"), "https://elsewhere.example/");
  EXPECT_EQ(resp.headers.at("x-dup"), "2");
  // The value's two non-ASCII bytes cost the response this one header; the others are still
  // returned.
  EXPECT_FALSE(resp.headers.contains("x-high"));

  const HttpRequest seen = p.server.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, R"({"q":1})");
  EXPECT_EQ(seen.headers.at("authorization"), "Bearer sk-live");
  EXPECT_EQ(seen.headers.at("x-goog-user-project"), "proj-1");
  EXPECT_EQ(seen.headers.at("x-trace"), "b");  // a later header of the same name replaces the earlier
  EXPECT_EQ(seen.headers.at("x-empty"), "");
  EXPECT_FALSE(seen.headers.contains("content-type"));  // none of the transport's own
  // The parsed map yields one value for a name, so the raw head is searched to show that the
  // replaced value was not sent as a second line.
  EXPECT_EQ(seen.raw_head.find("x-trace: a"), std::string::npos);

  // A 401 keeps its body.
  Result denied = send(t, post("/denied"));
  ASSERT_TRUE(std::holds_alternative<TransportResponse>(denied));
  EXPECT_EQ(std::get<TransportResponse>(denied).status, 401);
  EXPECT_EQ(std::get<TransportResponse>(denied).body, std::string(200, 'x'));
}

// The same 302 that the transport hands back as a plain response becomes an error at the Http
// level, with its status kept.
TEST(NativeTransport, SendJsonReturnsOnlySafeHeadersAndReportsARedirectAsRejected) {
  Provider p(script);
  Http http = Http::create_for_test(p.network());
  std::atomic<bool> stop{false};
  credentials::Auth auth = bearer("sk-live");
  ProviderRequest ok = post("/", &auth);
  auto reply = http.send_json(ok, stop);
  ASSERT_TRUE(std::holds_alternative<ProviderReply>(reply));
  const Headers& h = std::get<ProviderReply>(reply).headers;
  EXPECT_EQ(h.at("x-request-id"), "r7");
  EXPECT_FALSE(h.contains("set-cookie"));
  EXPECT_FALSE(h.contains("authorization"));

  ProviderRequest moved = post("/moved", &auth);
  auto redirected = http.send_json(moved, stop);
  ASSERT_TRUE(std::holds_alternative<ProviderError>(redirected));
  EXPECT_EQ(std::get<ProviderError>(redirected).kind, K::rejected);
  EXPECT_EQ(std::get<ProviderError>(redirected).status, 302);
}

// Each case breaks a single property of an otherwise good request. Header values with line breaks
// count as auth errors, wherever they come from; bad URLs, names and timeouts count as rejected.
TEST(NativeTransport, RefusesBeforeSendingAnything) {
  Provider p(script);
  NativeTransport t(p.network());
  credentials::Auth good = bearer("sk-live");
  credentials::Auth line_feed = bearer("sk-live\n");
  struct Case {
    const char* what;
    ProviderRequest request;
    K kind;
  };
  std::vector<Case> cases;
  auto with_header = [&](const char* name) {
    ProviderRequest r = post("/", &good);
    r.headers = {{name, "x"}};
    return r;
  };
  ProviderRequest plain = post("/", &good);
  plain.url = "http://" + std::string(kHost) + "/";
  ProviderRequest zero = post("/", &good);
  // A zero timeout means that no time is left, not that there is no limit.
  zero.timeout = Millis(0);
  ProviderRequest bad_name = with_header("x trace");
  ProviderRequest bad_value = post("/", &good);
  // Written out as it stands, the CR LF would end this header and begin another one.
  bad_value.headers = {{"x-trace", "a\r\nx-evil: 1"}};
  cases.push_back({"plain http to a public host", std::move(plain), K::rejected});
  cases.push_back({"caller's Authorization", with_header("Authorization"), K::rejected});
  cases.push_back({"caller's HOST", with_header("HOST"), K::rejected});
  cases.push_back({"caller's x-goog-api-key", with_header("x-goog-api-key"), K::rejected});
  cases.push_back({"header name with a space", std::move(bad_name), K::rejected});
  cases.push_back({"header value with a line break", std::move(bad_value), K::auth});
  cases.push_back({"key with a line feed", post("/", &line_feed), K::auth});
  cases.push_back({"no time left", std::move(zero), K::rejected});
  for (const Case& c : cases) {
    const ProviderError e = error_of(send(t, c.request));
    EXPECT_EQ(e.kind, c.kind) << c.what;
    // No response was read, so there is no status to report.
    EXPECT_FALSE(e.status) << c.what;
  }
  // Zero accepted connections show that the checks ran before connecting, not merely before
  // writing the request.
  EXPECT_EQ(p.server.accepted(), 0);
}

TEST(NativeTransport, FailuresMapToTheirKinds) {
  Provider p(script);
  NativeTransport t(p.network());
  NativeTransport untrusting(p.network(false));

  EXPECT_EQ(error_of(send(untrusting, post("/"))).kind, K::unreachable);

  const ProviderError huge = error_of(send(t, post("/huge")));
  EXPECT_EQ(huge.kind, K::cut_off);
  // The status line had already arrived, so the error carries 200 even though the body was given
  // up.
  EXPECT_EQ(huge.status, 200);

  const ProviderError cut = error_of(send(t, post("/cut")));
  EXPECT_EQ(cut.kind, K::cut_off);
  EXPECT_EQ(cut.status, 500);

  ProviderRequest silent = post("/silent");
  silent.timeout = Millis(300);
  const ProviderError late = error_of(send(t, silent));
  EXPECT_EQ(late.kind, K::timeout);
  // Unlike the cut_off cases, no status line was seen before the time ran out.
  EXPECT_FALSE(late.status);
}

TEST(NativeTransport, AStopEndsAnExchangeWithASilentProvider) {
  Provider p(script);
  NativeTransport t(p.network());
  ProviderRequest silent = post("/silent");
  silent.timeout = Millis(60'000);
  std::atomic<bool> stop{false};
  // Waits until the server has recorded the request, so the stop falls within the exchange and not
  // before the connection. The thread refers to p and stop on this stack frame and must be joined
  // before they go away.
  std::thread stopper([&] {
    rdv_fixtures::wait_for([&] { return !p.server.requests().empty(); });
    stop = true;
  });
  const auto started = std::chrono::steady_clock::now();
  Result got = t.send(silent, stop);
  stopper.join();
  EXPECT_TRUE(std::holds_alternative<ProviderError>(got));
  // Far below the 60 s the request allowed.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(NativeTransport, BedrockRequestsCarryASignatureOverTheCallersHeaders) {
  Provider p(script);
  NativeTransport t(p.network());
  credentials::Auth auth{{},
                         credentials::AwsCredential{
                             {"AKIDEXAMPLE", sys::SecretBuffer("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"),
                              sys::SecretBuffer("session-token")},
                             "us-east-1"}};
  // The query has an escaped space and a name without a value, the two forms whose decoding
  // changes what is signed.
  ProviderRequest r = post("/model/m/converse?a=b%20c&flag", &auth);
  r.headers = {{"content-type", "application/json"}};
  ASSERT_TRUE(std::holds_alternative<TransportResponse>(send(t, r)));
  const HttpRequest seen = p.server.requests().at(0);
  const std::string& authorization = seen.headers.at("authorization");
  EXPECT_TRUE(authorization.starts_with("AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/")) << authorization;
  EXPECT_NE(authorization.find("content-type;host;x-amz-content-sha256;x-amz-date;x-amz-security-token"),
            std::string::npos)
      << authorization;
  EXPECT_EQ(seen.headers.at("x-amz-security-token"), "session-token");
  // Hashes the body independently of the transport, then serves as the payload hash for signing
  // again.
  sys::Sha256 digest;
  digest.update(R"({"q":1})");
  const std::string payload_hash = digest.hex();
  EXPECT_EQ(seen.headers.at("x-amz-content-sha256"), payload_hash);

  // The same inputs signed again give the value that was sent.
  const auto& aws = std::get<credentials::AwsCredential>(auth.credential);
  // Takes the query already decoded: "a=b%20c&flag" becomes a with "b c" and flag with an empty
  // value.
  const aws::SignRequest again{"POST",
                               kHost,
                               "/model/m/converse",
                               {{"a", "b c"}, {"flag", ""}},
                               {{"content-type", "application/json"}},
                               payload_hash};
  // Uses the date the transport sent; a fresh time would give a different signature.
  EXPECT_EQ(aws::sign(aws.credentials, "us-east-1", "bedrock", true, seen.headers.at("x-amz-date"), again).authorization,
            authorization);

  // "%zz" is not a valid escape, so the query cannot be decoded for signing and the request is
  // refused.
  ProviderRequest undecodable = post("/model/m/converse?a=%zz", &auth);
  EXPECT_EQ(error_of(send(t, undecodable)).kind, K::rejected);
}

TEST(NativeTransport, RemoteRequestsUseTheEnvironmentProxyAndLocalOnesNever) {
  Provider p(script);
  rdv_fixtures::ConnectProxy proxy;
  {
    // Clears proxy settings inherited from the machine running the tests, in both spellings, so
    // that HTTPS_PROXY alone decides.
    rdv_fixtures::ScopedEnv all("ALL_PROXY", std::nullopt), all_lower("all_proxy", std::nullopt);
    rdv_fixtures::ScopedEnv https("HTTPS_PROXY", proxy.url()), none("NO_PROXY", std::nullopt),
        none_lower("no_proxy", std::nullopt);
    // Built inside the scope, so the variables are in place whether they are read now or at the
    // send.
    NativeTransport t(p.network());
    ASSERT_TRUE(std::holds_alternative<TransportResponse>(send(t, post("/"))));
    ASSERT_EQ(proxy.targets().size(), 1u);
  }
  {
    rdv_fixtures::ScopedEnv https("HTTPS_PROXY", proxy.url()), except("NO_PROXY", std::string(kHost));
    NativeTransport t(p.network());
    ASSERT_TRUE(std::holds_alternative<TransportResponse>(send(t, post("/"))));
    // Still the one target from the first block: the host named in NO_PROXY was reached directly.
    EXPECT_EQ(proxy.targets().size(), 1u);
  }
  {
    HttpServer plain([](const HttpRequest&) { return rdv_fixtures::http_response(200, "OK", "{}"); });
    // Both variables name the proxy, so a direct connection can only come from the target being
    // local.
    rdv_fixtures::ScopedEnv all("ALL_PROXY", proxy.url()), http("HTTP_PROXY", proxy.url());
    NativeTransport t(p.network());
    ProviderRequest local = post("/");
    local.url = plain.url("/v1/chat");
    ASSERT_TRUE(std::holds_alternative<TransportResponse>(send(t, local)));
    EXPECT_EQ(plain.requests().size(), 1u);
    EXPECT_EQ(proxy.targets().size(), 1u);
  }
}

}  // namespace
}  // namespace rudivedava::assistant::http
