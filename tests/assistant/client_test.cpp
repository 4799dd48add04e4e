/*
 * Drives the HTTP client without a network or real waiting, apart from the test of the real
 * sleeper. Harness hands Http a scripted transport, a sleeper that records each wait, a fake clock
 * and a fixed wall time; sleeps and transport cost move the same clock, so budgets and retries can
 * be checked to the millisecond. The remaining tests cover error classification, removal of keys
 * from what is handed back, the body limit, and the checks a URL must pass before sending.
 */
#include "assistant/client/client.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace rudivedava::assistant::http {
namespace {

using K = ProviderErrorKind;
using Result = std::variant<TransportResponse, ProviderError>;

// Replies from a script; each send may also move the fake clock on.
struct Scripted : Transport {
  std::deque<Result> replies;
  std::vector<Millis> timeouts;  // request.timeout at each send
  // Points at the harness clock and has to be set before the first send, which dereferences it.
  Millis* now = nullptr;
  Millis cost{0};
  // Each attempt uses up one reply, so a script needs as many replies as the attempts it expects.
  // The request must arrive with a timeout set, since it is dereferenced here.
  Result send(const ProviderRequest& request, const std::atomic<bool>&) override {
    timeouts.push_back(*request.timeout);
    *now += cost;
    Result r = replies.front();
    replies.pop_front();
    return r;
  }
};

TransportResponse reply(std::uint16_t status, std::string body, Headers headers = {}) {
  return {status, std::move(headers), std::move(body)};
}

// The transport points at this object's clock and the request at its auth, so a Harness must stay
// where it was built: a copy or move would leave both pointing at the old one.
struct Harness {
  Millis now{0};
  std::vector<Millis> sleeps;
  std::shared_ptr<Scripted> transport = std::make_shared<Scripted>();
  std::atomic<bool> stop{false};
  bool stop_in_sleep = false;
  // The key contains "/" and "+", which change under percent-encoding, so the redaction test can
  // tell the encoded forms from the plain one.
  credentials::Auth auth{{}, credentials::HeaderCredential{"authorization", sys::SecretBuffer("Bearer sk/key+1"), {}}};
  ProviderRequest request;

  Harness() {
    transport->now = &now;
    request.url = "https://api.example.com/v1/chat/completions";
    request.auth = &auth;
  }
  Http http() {
    // The fake wall time is Tue, 14 Nov 2023 22:13:20 GMT, and the Retry-After dates below are
    // chosen around it. The sleeper returns false to report that the wait was stopped.
    return Http(
        transport,
        [this](Millis d, const std::atomic<bool>&) {
          sleeps.push_back(d);
          now += d;
          return !stop_in_sleep;
        },
        [this] { return now; }, [] { return std::int64_t{1'700'000'000}; });
  }
  std::variant<ProviderReply, ProviderError> run(std::vector<Result> script) {
    transport->replies.assign(script.begin(), script.end());
    return http().send_json(request, stop);
  }
};

// On a success reply this records a failure and returns an empty error, so the test carries on
// instead of throwing from std::get.
ProviderError error_of(const std::variant<ProviderReply, ProviderError>& r) {
  EXPECT_TRUE(std::holds_alternative<ProviderError>(r));
  return std::holds_alternative<ProviderError>(r) ? std::get<ProviderError>(r) : ProviderError{};
}

TEST(SendJson, RetriesServerErrorsWithGrowingWaits) {
  Harness h;
  auto r = h.run({reply(503, "busy"), reply(503, "{}"), reply(200, R"({"ok":1})", {{"x-request-id", "7"}})});
  ASSERT_TRUE(std::holds_alternative<ProviderReply>(r));
  EXPECT_EQ(std::get<ProviderReply>(r).body["ok"], 1);
  EXPECT_EQ(std::get<ProviderReply>(r).headers.at("x-request-id"), "7");
  // The wait doubles from 500 ms to 1000 ms. With a budget of 120 s, the attempts therefore see
  // 120000, 119500 and 118500 ms left.
  EXPECT_EQ(h.sleeps, (std::vector<Millis>{Millis(500), Millis(1000)}));
  // The transport sees the time left before each attempt.
  EXPECT_EQ(h.transport->timeouts, (std::vector<Millis>{Millis(120'000), Millis(119'500), Millis(118'500)}));

  Harness three;
  const ProviderError e = error_of(three.run({reply(503, ""), reply(503, ""), reply(503, "")}));
  EXPECT_EQ(e.kind, K::unavailable);
  EXPECT_EQ(e.status, 503);
  // Three attempts are the limit: two waits lie between them and none follows the last.
  EXPECT_EQ(three.sleeps.size(), 2u);
}

TEST(SendJson, RetryAfterHints) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> hint;
    Millis sleep;
  };
  // Seconds are capped at 20, so 120 gives 20. A date counts from the fake now: 22:13:30 gives 10,
  // and 22:13:10 has passed and gives 0, an immediate retry. Without a usable hint the ordinary
  // first wait of 500 ms applies.
  const Case cases[] = {
      {"120", 20, Millis(20'000)},
      {"+5", 5, Millis(5000)},
      {" 3 ", 3, Millis(3000)},
      {"-5", std::nullopt, Millis(500)},
      {"Tue, 14 Nov 2023 22:13:10 GMT", 0, Millis(0)},  // before "now"
      {"Tue, 14 Nov 2023 22:13:30 GMT", 10, Millis(10'000)},
      {"Thu, 01 Jan 1960 00:00:00 GMT", std::nullopt, Millis(500)},
      {"soon", std::nullopt, Millis(500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Harness h;
    auto r = h.run({reply(429, "{}", {{"retry-after", c.value}}), reply(200, "{}")});
    ASSERT_TRUE(std::holds_alternative<ProviderReply>(r));
    EXPECT_EQ(h.sleeps, std::vector<Millis>{c.sleep});
    EXPECT_EQ(retry_hint({{"retry-after", c.value}}, 1'700'000'000), c.hint);
  }
  // A hint longer than the budget left: the wait is cut and the call times out.
  Harness h;
  h.request.timeout = Millis(10'000);
  // One reply is enough here: the 20 s hint is cut to the 10 s budget, which is then used up, so
  // no second attempt is made.
  const ProviderError e = error_of(h.run({reply(429, "{}", {{"retry-after", "20"}})}));
  EXPECT_EQ(e.kind, K::timeout);
  EXPECT_EQ(h.sleeps, std::vector<Millis>{Millis(10'000)});
}

TEST(SendJson, KindsOfErrorResponses) {
  struct Case {
    std::uint16_t status;
    const char* body;
    K kind;
    std::optional<std::string> message;
    Headers headers = {};
  };
  // A 200 can still be an error, by a false success flag, an error inside a choice, or a body that
  // is not JSON. The message is looked for in several shapes, and an x-amzn-errortype header is
  // put in front of it.
  const Case cases[] = {
      {200, R"({"success":false})", K::rejected, std::nullopt},
      {200, R"({"choices":[{"finish_reason":"error","error":{"message":"boom"}}]})", K::malformed, "boom"},
      {200, "not json", K::malformed, std::nullopt},
      {400, R"({"error":{"code":"tool_use_failed","message":"bad call"}})", K::malformed, "bad call"},
      {400, "plain text", K::rejected, std::nullopt},
      {401, R"({"message":"no"})", K::auth, "AccessDeniedException: no", {{"x-amzn-errortype", "AccessDeniedException"}}},
      {403, R"({"error":"invalid_grant","error_description":"expired"})", K::auth, "expired"},
      {404, R"({"errors":[{"message":"gone"}]})", K::not_found, "gone"},
      {302, R"({"detail":"moved"})", K::rejected, "moved"},
      {422, R"([1,2])", K::rejected, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Harness h;
    const ProviderError e = error_of(h.run({reply(c.status, c.body, c.headers)}));
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.provider_message, c.message);
    EXPECT_FALSE(e.show_message);
    // None of these replies is retried, not even the malformed ones with status 200.
    EXPECT_TRUE(h.sleeps.empty());
  }
  Harness ok;
  // A null "error" member does not count as an error, and the body need not be an object.
  EXPECT_TRUE(std::holds_alternative<ProviderReply>(ok.run({reply(200, R"({"error":null,"v":[1]})")})));
  Harness array;
  EXPECT_TRUE(std::holds_alternative<ProviderReply>(array.run({reply(200, "[1]")})));
}

TEST(SendJson, NeverHandsBackTheKey) {
  Harness h;
  // The server echoes the key plain and percent-encoded with upper-case and lower-case hex digits;
  // all three spellings have to be replaced.
  const ProviderError e = error_of(h.run({reply(
      401, R"({"error":{"message":"key sk/key+1 and sk%2Fkey%2B1 and sk%2fkey%2b1 refused"}})",
      {{"set-cookie", "s=1"}, {"Authorization", "Bearer sk/key+1"}, {"x-echo", "Bearer sk/key+1"}})}));
  EXPECT_EQ(e.provider_message, "key <redacted> and <redacted> and <redacted> refused");
  // Secret headers are dropped whole, whatever their case. The others keep a lower-cased name and
  // have known secrets cut out of their value.
  const Headers safe = safe_headers({{"set-cookie", "s=1"}, {"Authorization", "x"}, {"X-Echo", "sk/key+1"}}, {"sk/key+1"});
  EXPECT_EQ(safe, (Headers{{"x-echo", "<redacted>"}}));
  EXPECT_FALSE(is_secret_header("X-Request-Id"));
  EXPECT_TRUE(is_secret_header("Proxy-Authorization"));
}

TEST(SendJson, BodySizeLimit) {
  // Two quotes plus kMaxBody - 2 letters make exactly kMaxBody bytes, which passes. The extra
  // space below keeps the JSON valid, so only the size can cause the refusal.
  const std::string exact = "\"" + std::string(kMaxBody - 2, 'a') + "\"";
  Harness h;
  auto r = h.run({reply(200, exact)});
  ASSERT_TRUE(std::holds_alternative<ProviderReply>(r));
  Harness over;
  const ProviderError e = error_of(over.run({reply(200, exact + " ")}));
  EXPECT_EQ(e.kind, K::cut_off);
  EXPECT_EQ(e.status, 200);
}

TEST(SendJson, BudgetsStopsAndTransportFailures) {
  Harness local;
  local.request.url = "http://localhost:11434/v1/chat/completions";
  local.request.timeout = Millis(900'000);
  local.run({reply(200, "{}")});
  // The 900 s asked for is cut to 600 s for this local endpoint; a timeout under the ceiling, as
  // in the next case, is passed on unchanged.
  EXPECT_EQ(local.transport->timeouts, std::vector<Millis>{Millis(600'000)});

  Harness shorter;
  shorter.request.timeout = Millis(30'000);
  shorter.run({reply(200, "{}")});
  EXPECT_EQ(shorter.transport->timeouts, std::vector<Millis>{Millis(30'000)});

  Harness slow;
  // The send alone uses the whole default budget of 120 s, so even a 200 reply is turned into a
  // timeout.
  slow.transport->cost = Millis(120'000);
  EXPECT_EQ(error_of(slow.run({reply(200, "{}")})).kind, K::timeout);

  Harness stopped;
  stopped.stop = true;
  // The script is empty because the flag must be seen before the first send.
  EXPECT_EQ(error_of(stopped.run({})).kind, K::rejected);
  EXPECT_TRUE(stopped.transport->timeouts.empty());

  Harness in_wait;
  in_wait.stop_in_sleep = true;
  const ProviderError e = error_of(in_wait.run({reply(503, "")}));
  EXPECT_EQ(e.kind, K::rejected);
  // The 503 that led to the wait is not carried over: a stop during the wait reports its own error
  // without a status.
  EXPECT_FALSE(e.status);

  Harness broken;
  ProviderError transport_error = {K::unreachable};
  transport_error.provider_message = "connect failed for Bearer sk/key+1";
  const ProviderError t = error_of(broken.run({transport_error, reply(200, "{}")}));
  EXPECT_EQ(t.kind, K::unreachable);
  EXPECT_EQ(t.provider_message, "connect failed for <redacted>");
  // A transport failure ends the call at once, so the second scripted reply stays unused.
  EXPECT_EQ(broken.transport->timeouts.size(), 1u);
}

TEST(SleepUnlessStopped, EndsWithinAStepOfTheFlag) {
  std::atomic<bool> stop{false};
  EXPECT_TRUE(sleep_unless_stopped(Millis(1), stop));
  // The thread holds a reference to the local flag, so it has to be joined before the test
  // returns.
  std::thread setter([&] {
    std::this_thread::sleep_for(Millis(20));
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sleep_unless_stopped(Millis(60'000), stop));
  setter.join();
  // The bound is loose so that a busy machine does not fail the test, yet half of the 60 s wait,
  // so sleeping to the end would.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(CheckRequest, SchemesHostsAndQueries) {
  credentials::Auth keyed{{}, credentials::HeaderCredential{"api-key", sys::SecretBuffer("k"), {}}};
  struct Case {
    const char* url;
    bool with_auth;
    const char* method;
    int local;  // -1: refused
  };
  // Plain http to a private address is accepted only without credentials, while localhost may have
  // them; a public address over http is refused either way. %E2%82%AC is valid UTF-8 and %FF is
  // not. Query names that look like credentials are refused even with a separator inside, as in
  // "pass-word".
  const Case cases[] = {
      {"https://api.example.com/v1", true, "POST", 0},
      {"https://10.0.0.5/v1", true, "POST", 1},
      {"http://192.168.1.4:1234/v1", true, "POST", -1},
      {"http://192.168.1.4:1234/v1", false, "POST", 1},
      {"http://169.254.169.254/computeMetadata/v1/x", false, "GET", 1},
      {"http://169.254.169.254/computeMetadata/v1/x", true, "GET", -1},
      {"http://localhost:11434/v1", true, "POST", 1},
      {"http://203.0.113.5/v1", false, "POST", -1},
      {"https://h/v1", true, "PUT", -1},
      {"https://h/v1#x", true, "POST", -1},
      {"https://u@h/v1", true, "POST", -1},
      {"ftp://h/v1", true, "POST", -1},
      {"https://h/v1?alt=sse&x=%E2%82%AC", true, "GET", 0},
      {"https://h/v1?x=%FF", true, "GET", -1},
      {"https://h/v1?api_key=1", true, "GET", -1},
      {"https://h/v1?X-Goog-Signature=1", true, "GET", -1},
      {"https://h/v1?pass-word=1", true, "GET", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ProviderRequest r;
    r.url = c.url;
    r.method = c.method;
    r.auth = c.with_auth ? &keyed : nullptr;
    auto got = check_request(r);
    if (c.local < 0) {
      ASSERT_TRUE(std::holds_alternative<ProviderError>(got));
      EXPECT_EQ(std::get<ProviderError>(got).kind, K::rejected);
    } else {
      ASSERT_TRUE(std::holds_alternative<CheckedTarget>(got));
      EXPECT_EQ(std::get<CheckedTarget>(got).local, c.local == 1);
    }
  }
}

}  // namespace
}  // namespace rudivedava::assistant::http
