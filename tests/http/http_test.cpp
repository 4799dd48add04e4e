// The HTTP client against a loopback server: its refusals, caps, deadline
// and Digest sign-in.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <regex>

#include <fmt/format.h>

#include "fixtures/error_of.hpp"
#include "fixtures/http_digest.hpp"
#include "fixtures/http_server.hpp"
#include "http/http.hpp"

using namespace rudivedava;
using rdv_fixtures::error_of;
using rdv_fixtures::digest_expected;
using rdv_fixtures::digest_param;
using rdv_fixtures::http_response;
using rdv_fixtures::HttpRequest;
using rdv_fixtures::HttpServer;

namespace {

}  // namespace

TEST(HttpClient, RefusesAddressesOutsideItsRules) {
  struct Case {
    const char* url;
    const char* error;
  } cases[] = {
      {"ftp://127.0.0.1/x", "HTTP address must begin with http:// or https://, not ftp://"},
      {"file:///etc/passwd", "HTTP address must begin with http:// or https://, not file://"},
      {"http://admin:pw123@127.0.0.1/",
       "HTTP address must not carry a user name or password; give them as credentials"},
      {"not a url", "HTTP address is not a valid URL"},
  };
  for (const auto& c : cases) {
    http::Request r;
    r.url = c.url;
    std::string text = error_of([&] { http::send(r); });
    EXPECT_EQ(text, c.error) << c.url;
    EXPECT_EQ(text.find("pw123"), std::string::npos);
  }
}

TEST(HttpClient, PostsAndReturnsEveryStatusWithoutFollowingRedirects) {
  HttpServer server([](const HttpRequest& r) {
    if (r.target == "/moved") return http_response(302, "Found", "", "Location: /elsewhere\r\n");
    return http_response(200, "OK", "got " + r.body, "X-Thing: one\r\n");
  });
  http::Request post;
  post.method = "POST";
  post.url = server.url("/soap");
  post.headers = {{"Content-Type", "application/soap+xml"}};
  post.body = "<a/>";
  auto ok = http::send(post);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "got <a/>");
  EXPECT_EQ(ok.header("x-thing"), "one");

  http::Request get;
  get.url = server.url("/moved");
  auto moved = http::send(get);
  EXPECT_EQ(moved.status, 302);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].headers["content-type"], "application/soap+xml");
  EXPECT_EQ(seen[1].target, "/moved");  // never /elsewhere
}

TEST(HttpClient, ResponseOverTheCapFails) {
  HttpServer server([](const HttpRequest&) { return http_response(200, "OK", std::string(5000, 'x')); });
  http::Request r;
  r.url = server.url();
  r.max_response_bytes = 4096;
  try {
    http::send(r);
    FAIL() << "an over-long response was accepted";
  } catch (const Error& e) {
    EXPECT_TRUE(e.has(http::too_large_code));
    EXPECT_EQ(e.text(), fmt::format("HTTP response from http://127.0.0.1:{} exceeds 4096 bytes", server.port()));
  }
  r.max_response_bytes = 5000;
  EXPECT_EQ(http::send(r).body.size(), 5000u);
}

TEST(HttpClient, SilentServerMeetsTheDeadline) {
  HttpServer server([](const HttpRequest&) { return std::string(); });
  http::Request r;
  r.url = server.url();
  r.timeout = std::chrono::milliseconds(300);
  auto started = std::chrono::steady_clock::now();
  try {
    http::send(r);
    FAIL() << "a silent server did not time out";
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), Category::timeout);
    EXPECT_EQ(e.text(), fmt::format("HTTP request to http://127.0.0.1:{} timed out after 300 ms", server.port()));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(HttpClient, RefusedConnectionNamesTheOriginNotThePassword) {
  int port;
  {
    HttpServer gone([](const HttpRequest&) { return std::string(); });
    port = gone.port();
  }
  http::Request r;
  r.url = fmt::format("http://127.0.0.1:{}/onvif/device_service", port);
  r.credentials = http::Credentials{"admin", "pw123"};
  try {
    http::send(r);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), Category::unavailable);
    EXPECT_TRUE(e.text().starts_with(fmt::format("HTTP request to http://127.0.0.1:{} failed: ", port))) << e.text();
    EXPECT_EQ(e.text().find("pw123"), std::string::npos);
  }
}

TEST(HttpClient, AnswersDigestChallengeWithTheRightResponse) {
  const std::string user = "admin", password = "pw123", realm = "cam", nonce = "dcd98b7102dd2f0e";
  HttpServer server([&](const HttpRequest& r) {
    auto auth = r.headers.find("authorization");
    if (auth == r.headers.end()) {
      return http_response(401, "Unauthorized", "",
                           fmt::format("WWW-Authenticate: Digest realm=\"{}\", qop=\"auth\", nonce=\"{}\", "
                                       "algorithm=MD5\r\n",
                                       realm, nonce));
    }
    const std::string& h = auth->second;
    std::string expect = digest_expected(h, r.method, user, realm, password);
    bool good = h.starts_with("Digest ") && digest_param(h, "username") == user && digest_param(h, "response") == expect &&
                r.body == "<x/>";  // the body goes again with the answer
    return good ? http_response(200, "OK", "welcome") : http_response(403, "Forbidden", "bad digest");
  });
  http::Request r;
  r.method = "POST";
  r.url = server.url("/onvif/device_service");
  r.body = "<x/>";
  r.credentials = http::Credentials{user, password};
  auto res = http::send(r);
  EXPECT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.body, "welcome");
}

TEST(HttpClient, NeverSendsBasicOverPlainHttp) {
  HttpServer server([](const HttpRequest& r) {
    if (r.headers.contains("authorization")) return http_response(200, "OK", "leaked");
    return http_response(401, "Unauthorized", "", "WWW-Authenticate: Basic realm=\"cam\"\r\n");
  });
  http::Request r;
  r.url = server.url();
  r.credentials = http::Credentials{"admin", "pw123"};
  EXPECT_EQ(http::send(r).status, 401);
  for (const auto& seen : server.requests()) EXPECT_FALSE(seen.headers.contains("authorization"));
}
