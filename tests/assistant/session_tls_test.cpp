// The model session over TLS against a fake provider: every credential
// style arrives as the provider expects it, and slow, hung, cut, oversized
// and unreadable replies end in a clear error, at the deadline or soon
// after a stop, with the conversation left at its last complete turn.

#include <gtest/gtest.h>

#include <thread>

#include "assistant/agent/session.hpp"
#include "assistant/scripted_wire.hpp"
#include "fixtures/fake_provider.hpp"

namespace rudivedava::assistant::agent {
namespace {

using conversation::Conversation;
using rdv_fixtures::FakeProvider;
using rdv_fixtures::KeyCheck;
using rdv_fixtures::Step;

// Dereferences the lookup without a check, so pass only ids that from_text accepts.
ProviderId p(std::string_view id) { return *ProviderId::from_text(id); }

// Ties one fake provider to the client settings that reach it. The wire is shared: the session and
// the conversation of a test hold the same one, so a change made through either is seen by both.
// The provider is declared first and is therefore destroyed last, after the HTTP client that talks
// to it.
struct Harness {
  FakeProvider provider;
  std::shared_ptr<testing::ScriptedWire> wire = std::make_shared<testing::ScriptedWire>();
  Deps deps;
  Stop stop{false};

  // The client is built from the CA and connection target that the fake itself reports, which is
  // how a URL naming a public host still ends at the fake. The body relies on provider having been
  // constructed in the initializer list.
  explicit Harness(KeyCheck check, std::string host = "api.provider.test") : provider(std::move(check), std::move(host)) {
    auto [ca, connect_to] = provider.network();
    deps.clock = SystemClock::shared();
    deps.http = std::make_shared<const http::Http>(http::Http::create_for_test({ca, connect_to}));
  }
  // The protocol is derived from the provider id and the model, so the endpoint and the wire agree
  // only if conversation() is called with the same id.
  ModelSession session(std::string_view id, credentials::Auth auth) {
    ModelSession s;
    s.provider = p(id);
    s.model = "m-1";
    s.endpoint = {provider.url("/v1/requests"), provider::protocol_for(s.provider, s.model)};
    s.auth = std::move(auth);
    s.wire = wire;
    return s;
  }
  Conversation conversation(std::string_view id) {
    // Must come before append_user, which is handed the wire and would otherwise meet the kind
    // left by an earlier call. The model "m-1" has to match the one in session(), since both feed
    // protocol_for.
    wire->kind = static_cast<std::uint8_t>(provider::protocol_for(p(id), "m-1"));
    Conversation c(p(id), "m-1", "system", {});
    EXPECT_TRUE(c.append_user("hello", *wire).has_value());
    return c;
  }
};

// A bearer token is passed with its "Bearer " prefix in the value, as nothing here adds it. The
// project stays empty except for the vertex row.
credentials::Auth header(std::string name, std::string value, std::optional<std::string> project = std::nullopt) {
  credentials::Auth auth;
  auth.credential = credentials::HeaderCredential{std::move(name), sys::SecretBuffer(value), std::move(project)};
  return auth;
}

TEST(ModelSessionTls, EveryCredentialStyleArrivesAsTheProviderExpects) {
  // auth is a factory, so each credential, with its secret buffer, is made when its row runs. host
  // has a default because only the bedrock row needs a different one.
  struct Case {
    const char* provider;
    KeyCheck check;
    std::function<credentials::Auth()> auth;
    std::string host = "api.provider.test";
  };
  std::vector<Case> cases;
  cases.push_back({"groq", KeyCheck::bearer("gsk-one"), [] { return header("authorization", "Bearer gsk-one"); }});
  cases.push_back({"anthropic", KeyCheck::header(KeyCheck::x_api_key, "ant-two"), [] { return header("x-api-key", "ant-two"); }});
  cases.push_back({"azure", KeyCheck::header(KeyCheck::api_key, "az-three"), [] { return header("api-key", "az-three"); }});
  cases.push_back({"gemini", KeyCheck::header(KeyCheck::goog_api_key, "AIza-four"),
                   [] { return header("x-goog-api-key", "AIza-four"); }});
  // The check takes both the token and the project, so a request with the right token but no
  // project would not match what is configured here.
  cases.push_back({"vertex", KeyCheck::google("ya29.five", "lab-project"),
                   [] { return header("authorization", "Bearer ya29.five", "lab-project"); }});
  cases.push_back({"bedrock", KeyCheck::aws("AKIDSIXSIXSIXSIX"),
                   [] {
                     credentials::Auth auth;
                     credentials::AwsCredential aws;
                     aws.credentials.access_key_id = "AKIDSIXSIXSIXSIX";
                     aws.credentials.secret_access_key = sys::SecretBuffer("secret-six");
                     // The same region appears in the host of this row; change both together.
                     aws.region = "us-east-1";
                     auth.credential = std::move(aws);
                     return auth;
                   },
                   "bedrock-runtime.us-east-1.amazonaws.com"});
  for (const Case& c : cases) {
    // A new harness for each row keeps the request count below at one and lets the row choose its
    // key check and host.
    Harness setup(c.check, c.host);
    setup.provider.push(Step::ok(R"({"text":"hello back","usage":3})"));
    ModelSession s = setup.session(c.provider, c.auth());
    Conversation conv = setup.conversation(c.provider);
    auto reply = s.send(conv, setup.deps, setup.stop, std::nullopt);
    ASSERT_TRUE(reply) << c.provider << ": " << reply.error().text();
    EXPECT_EQ(reply->text, "hello back");
    EXPECT_EQ(reply->usage.input, 3u);
    ASSERT_EQ(setup.provider.requests().size(), 1u);
  }

  // No reply is queued: the fake refuses the wrong key by itself, and the client must report that
  // as an auth error.
  Harness wrong(KeyCheck::header(KeyCheck::x_api_key, "ant-right"));
  ModelSession s = wrong.session("anthropic", header("x-api-key", "ant-wrong"));
  Conversation conv = wrong.conversation("anthropic");
  auto refused = s.send(conv, wrong.deps, wrong.stop, std::nullopt);
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().record<http::ProviderError>(), nullptr);
  EXPECT_EQ(refused.error().record<http::ProviderError>()->kind, http::ProviderErrorKind::auth);
}

TEST(ModelSessionTls, BadRepliesEndInAClearErrorAndLeaveTheConversation) {
  // One harness serves all the rows, so a row has to queue one step for its one send; a leftover
  // step would answer the next row.
  Harness setup(KeyCheck::bearer("gsk-one"));
  struct Case {
    Step step;
    http::ProviderErrorKind kind;
  };
  // An oversized reply is reported as cut_off, the same as a broken connection. The last row is a
  // well-formed reply that repeats the key, and it counts as malformed.
  const Case cases[] = {
      {Step::status_of(400, R"({"error":{"message":"model not found"}})"), http::ProviderErrorKind::rejected},
      {Step::cut(), http::ProviderErrorKind::cut_off},
      {Step::too_big(), http::ProviderErrorKind::cut_off},
      {Step::garbage(), http::ProviderErrorKind::malformed},
      {Step::ok(R"({"text":"your key is gsk-one"})"), http::ProviderErrorKind::malformed},
  };
  for (const Case& c : cases) {
    setup.provider.push(c.step);
    ModelSession s = setup.session("groq", header("authorization", "Bearer gsk-one"));
    Conversation conv = setup.conversation("groq");
    // Counted after the user message went in, so an equal count later means the failed send
    // neither added a reply nor took a turn away.
    const auto turns = conv.turns.size();
    auto failed = s.send(conv, setup.deps, setup.stop, std::nullopt);
    ASSERT_FALSE(failed);
    const auto* error = failed.error().record<http::ProviderError>();
    ASSERT_NE(error, nullptr) << failed.error().text();
    EXPECT_EQ(error->kind, c.kind) << failed.error().text();
    EXPECT_EQ(conv.turns.size(), turns);
    // Matters most for the row whose reply contains the key: the error must not quote it.
    EXPECT_EQ(failed.error().text().find("gsk-one"), std::string::npos);
  }

  // Runs on the same client after five failures, so it also shows that they did not leave it
  // unusable. With no deadline given, slowness alone is not an error.
  setup.provider.push(Step::later(200, R"({"text":"late but fine","usage":1})"));
  ModelSession s = setup.session("groq", header("authorization", "Bearer gsk-one"));
  Conversation conv = setup.conversation("groq");
  auto slow = s.send(conv, setup.deps, setup.stop, std::nullopt);
  ASSERT_TRUE(slow) << slow.error().text();
  EXPECT_EQ(slow->text, "late but fine");
}

TEST(ModelSessionTls, AHungProviderEndsAtTheDeadlineOrSoonAfterAStop) {
  Harness setup(KeyCheck::bearer("gsk-one"));
  ModelSession s = setup.session("groq", header("authorization", "Bearer gsk-one"));
  Conversation conv = setup.conversation("groq");

  setup.provider.push(Step::hung());
  const auto start = std::chrono::steady_clock::now();
  // The deadline is a point on the clock in deps, not a duration: now plus 400 ms.
  auto timed_out = s.send(conv, setup.deps, setup.stop, setup.deps.clock->now_ms() + 400);
  ASSERT_FALSE(timed_out);
  ASSERT_NE(timed_out.error().record<http::ProviderError>(), nullptr) << timed_out.error().text();
  EXPECT_EQ(timed_out.error().record<http::ProviderError>()->kind, http::ProviderErrorKind::timeout);
  // The bound is loose on purpose for busy machines; a hang without a working deadline would still
  // exceed it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  setup.provider.push(Step::hung());
  // The 150 ms delay lets send get into the hung exchange before the flag changes. No deadline is
  // passed, so the flag is what has to end the wait.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    setup.stop = true;
  });
  const auto before_stop = std::chrono::steady_clock::now();
  auto stopped = s.send(conv, setup.deps, setup.stop, std::nullopt);
  const auto waited = std::chrono::steady_clock::now() - before_stop;
  // Join before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable terminates the program.
  stopper.join();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text(), "The assistant task was stopped.");
  EXPECT_LT(waited, std::chrono::seconds(5)) << "the exchange watches the stop flag";
}

}  // namespace
}  // namespace rudivedava::assistant::agent
