// The model session's own decisions around one request, over a scripted
// wire protocol and a scripted transport: stops and deadlines, the effort
// retry, refused images, credential echoes, estimated usage, the on-device
// provider, Google Cloud refreshes and image estimates.

#include "assistant/agent/session.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "assistant/scripted_wire.hpp"
#include "assistant/vision/vision.hpp"

namespace rudivedava::assistant::agent {
namespace {

using conversation::Conversation;
using http::ProviderErrorKind;

ProviderId p(std::string_view id) { return *ProviderId::from_text(id); }

struct FixedClock final : Clock {
  std::uint64_t now = 1'000'000;
  std::uint64_t now_ms() const override { return now; }
  bool wait(Duration, const Stop&) const override { return true; }
};

using ScriptedWire = testing::ScriptedWire;

struct Scripted final : http::Transport {
  std::deque<http::TransportResponse> replies;
  std::vector<json::Value> bodies;
  std::variant<http::TransportResponse, http::ProviderError> send(const http::ProviderRequest& r,
                                                                  const std::atomic<bool>&) override {
    bodies.push_back(json::parse(r.body.view()));
    auto reply = replies.front();
    replies.pop_front();
    return reply;
  }
};

struct Resolver final : CredentialResolver {
  Auth answer;
  mutable int refreshes = 0;
  Result<Auth> resolve(ProviderId, const ProviderSettings&) const override { return copy(); }
  Result<Auth> resolve_bounded(ProviderId, const ProviderSettings&, Duration, const Stop&) const override { return copy(); }
  Result<Auth> refresh_vertex(ProviderId, Duration, const Stop&) const override {
    ++refreshes;
    return copy();
  }
  Auth copy() const {
    Auth a;
    a.settings = answer.settings;
    if (const auto* h = std::get_if<credentials::HeaderCredential>(&answer.credential))
      a.credential = credentials::HeaderCredential{h->name, h->value.copy(), h->quota_project};
    return a;
  }
};

struct Harness {
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
  std::shared_ptr<Scripted> transport = std::make_shared<Scripted>();
  std::shared_ptr<Resolver> resolver = std::make_shared<Resolver>();
  std::shared_ptr<ScriptedWire> wire = std::make_shared<ScriptedWire>();
  Deps deps;
  Stop stop{false};

  Harness() {
    deps.clock = clock;
    deps.credentials = resolver;
    deps.http = std::make_shared<const http::Http>(http::Http::with_transport(transport));
  }
  ModelSession session(std::string_view provider, std::string model = "m-1",
                       std::string_view header = "authorization", std::string_view key = "Bearer sk-test-key") {
    ModelSession s;
    s.provider = p(provider);
    s.model = std::move(model);
    s.endpoint = {"https://api.example.com/v1/chat/completions", provider::WireProtocol::chat};
    s.auth.credential = credentials::HeaderCredential{std::string(header), sys::SecretBuffer(key), {}};
    s.wire = wire;
    s.vision = vision::resolve(s.provider, s.model, provider::VisionSetting::on, std::nullopt);
    return s;
  }
  Conversation conversation(std::string_view provider, std::string model = "m-1") {
    wire->kind = static_cast<std::uint8_t>(provider::protocol_for(p(provider), model));
    Conversation c(p(provider), std::move(model), "system", {});
    EXPECT_TRUE(c.append_user("hello", *wire).has_value());
    return c;
  }
  void reply(std::uint16_t status, std::string body) { transport->replies.push_back({status, {}, std::move(body)}); }
};

const http::ProviderError* provider_error(const Error& e) { return e.record<http::ProviderError>(); }

TEST(ModelSession, StopsAndDeadlinesComeBeforeAnythingIsSent) {
  Harness h;
  ModelSession s = h.session("groq");
  Conversation conv = h.conversation("groq");
  h.stop = true;
  EXPECT_EQ(s.send(conv, h.deps, h.stop, std::nullopt).error().text(), "The assistant task was stopped.");
  EXPECT_EQ(s.request(conv, h.deps, h.stop).error().text(), "The assistant task was stopped.");
  EXPECT_EQ(ModelSession::open(h.deps, p("groq"), {}, true, true, std::nullopt, h.stop).error().text(),
            "The assistant task was stopped.");
  h.stop = false;
  auto late = s.send(conv, h.deps, h.stop, h.clock->now);
  ASSERT_FALSE(late);
  ASSERT_NE(provider_error(late.error()), nullptr);
  EXPECT_EQ(provider_error(late.error())->kind, ProviderErrorKind::timeout);
  EXPECT_TRUE(h.transport->bodies.empty());
}

TEST(ModelSession, RetriesOnceWithoutTheEffortOptionWhereProvidersRefuseIt) {
  Harness h;
  ModelSession groq = h.session("groq");
  Conversation conv = h.conversation("groq");
  h.reply(400, R"({"error":{"message":"Unsupported parameter: reasoning EFFORT"}})");
  h.reply(200, R"({"text":"ok","usage":5})");
  auto done = groq.send(conv, h.deps, h.stop, std::nullopt);
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(done->text, "ok");
  ASSERT_EQ(h.transport->bodies.size(), 2u);
  EXPECT_EQ(h.transport->bodies[0]["effort"], true);
  EXPECT_EQ(h.transport->bodies[1]["effort"], false);
  EXPECT_TRUE(conv.effort_refused);

  h.reply(400, R"({"error":{"message":"effort again"}})");
  EXPECT_FALSE(groq.send(conv, h.deps, h.stop, std::nullopt)) << "no second retry once refused";
  EXPECT_EQ(h.transport->bodies.size(), 3u);

  ModelSession openai = h.session("openai");
  Conversation other = h.conversation("openai");
  h.reply(400, R"({"error":{"message":"effort is not supported"}})");
  EXPECT_FALSE(openai.send(other, h.deps, h.stop, std::nullopt));
  EXPECT_EQ(h.transport->bodies.size(), 4u);
  EXPECT_FALSE(other.effort_refused);
}

TEST(ModelSession, ARefusalOfImagesIsRememberedForTheModel) {
  Harness h;
  h.wire->with_image = true;
  ModelSession s = h.session("groq", "vision-test-model");
  Conversation conv = h.conversation("groq", "vision-test-model");
  h.reply(400, R"({"error":{"message":"This model does not accept Image input"}})");
  auto refused = s.send(conv, h.deps, h.stop, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(conv.images_refused);
  EXPECT_FALSE(s.vision.images);
  EXPECT_EQ(s.vision.source, vision::kRefused);
  EXPECT_EQ(h.deps.vision_cache->get(vision::VisionKey::make(s.provider, s.model, s.endpoint.url), h.clock->now),
            false);
}

// Only a 400 or 422 that speaks of images, to a request that carried one,
// turns images off; every other failure leaves the decision and the cache
// as they were. Once refused, the model's next session in the process asks
// the cache and sends none.
TEST(ModelSession, OnlyARefusalOfImagesSentTurnsThemOff) {
  struct Case {
    std::uint16_t status;
    const char* body;
    bool images;
    bool refused;
  };
  const Case cases[] = {
      {422, R"({"error":{"message":"unsupported content type"}})", true, true},
      {400, R"({"error":{"message":"Vision is not available"}})", true, true},
      {400, R"({"error":{"message":"multimodal input is not supported for this model"}})", true, true},
      {400, R"({"error":{"message":"This model does not accept Image input"}})", false, false},
      {403, R"({"error":{"message":"image input needs a paid plan"}})", true, false},
      {400, R"({"error":{"message":"context length exceeded"}})", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body + std::string(c.images ? " with an image" : " without images"));
    Harness h;
    h.wire->with_image = c.images;
    ModelSession s = h.session("groq", "vision-test-model");
    Conversation conv = h.conversation("groq", "vision-test-model");
    h.reply(c.status, c.body);
    ASSERT_FALSE(s.send(conv, h.deps, h.stop, std::nullopt));
    EXPECT_EQ(conv.images_refused, c.refused);
    EXPECT_EQ(s.vision.images, !c.refused);
    const auto key = vision::VisionKey::make(s.provider, s.model, s.endpoint.url + "/");
    EXPECT_EQ(h.deps.vision_cache->get(key, h.clock->now), c.refused ? std::optional(false) : std::nullopt);
    if (!c.refused) continue;
    const auto next = h.deps.vision_cache->resolve(key, provider::VisionSetting::automatic, nullptr, h.clock->now);
    EXPECT_FALSE(next.images);
    EXPECT_EQ(next.source, vision::kByMetadata);
  }
}

TEST(ModelSession, RepliesThatEchoTheKeyAreRefusedAndMissingUsageIsEstimated) {
  Harness h;
  ModelSession s = h.session("groq");
  Conversation conv = h.conversation("groq");
  h.reply(200, R"({"text":"your key sk%2Dtest%2Dkey"})");
  auto echoed = s.send(conv, h.deps, h.stop, std::nullopt);
  ASSERT_FALSE(echoed);
  EXPECT_EQ(provider_error(echoed.error())->kind, ProviderErrorKind::malformed);

  h.reply(200, R"({"text":"fine","choices":[]})");
  auto estimated = s.send(conv, h.deps, h.stop, std::nullopt);
  ASSERT_TRUE(estimated);
  EXPECT_TRUE(estimated->usage.estimated);
  EXPECT_GT(estimated->usage.input, 0u);
}

TEST(ModelSession, TheOnDeviceProviderIsNotInThisBuild) {
  Harness h;
  ModelSession s = h.session("apple_foundation_models");
  Conversation conv = h.conversation("apple_foundation_models");
  auto none = s.send(conv, h.deps, h.stop, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(provider_error(none.error())->kind, ProviderErrorKind::unavailable);
  EXPECT_EQ(none.error().text(), kNoAppleModels);
  EXPECT_TRUE(h.transport->bodies.empty());
}

TEST(ModelSession, VertexSignInsAreRefreshedBeforeEveryRequest) {
  Harness h;
  h.resolver->answer.credential = credentials::HeaderCredential{"authorization", sys::SecretBuffer("Bearer ya29.new"), {}};
  ModelSession signed_in = h.session("vertex", "gemini-3-pro");
  Conversation conv = h.conversation("vertex", "gemini-3-pro");
  h.reply(200, R"({"text":"a","usage":1})");
  h.reply(200, R"({"text":"b","usage":1})");
  ASSERT_TRUE(signed_in.request(conv, h.deps, h.stop));
  ASSERT_TRUE(signed_in.request(conv, h.deps, h.stop));
  EXPECT_EQ(h.resolver->refreshes, 2);
  EXPECT_EQ(std::get<credentials::HeaderCredential>(signed_in.auth.credential).value.view(), "Bearer ya29.new");

  ModelSession keyed = h.session("vertex", "gemini-3-pro", "x-goog-api-key", "AIza-test");
  h.reply(200, R"({"text":"c","usage":1})");
  ASSERT_TRUE(keyed.request(conv, h.deps, h.stop));
  EXPECT_EQ(h.resolver->refreshes, 2);

  h.resolver->answer.credential = credentials::HeaderCredential{"x-api-key", sys::SecretBuffer("k"), {}};
  EXPECT_EQ(refresh_google_auth(h.deps, {}, h.stop, std::nullopt).error().text(), kGoogleSignInGone);
}

TEST(ModelSession, OpeningRefusesVertexClaudeWithAnApiKey) {
  Harness h;
  h.resolver->answer.settings.project = "lab-project";
  h.resolver->answer.settings.location = "global";
  h.resolver->answer.settings.model = "claude-opus-5";
  h.resolver->answer.credential = credentials::HeaderCredential{"x-goog-api-key", sys::SecretBuffer("AIza-test"), {}};
  EXPECT_EQ(ModelSession::open(h.deps, p("vertex"), {}, true, true, std::nullopt, h.stop).error().text(),
            "Claude on Vertex AI needs Google Cloud credentials (ADC). API keys work only for Gemini models.");
}

TEST(ModelSession, ImageTokensFollowTheModelFamily) {
  Conversation claude(p("anthropic"), "claude-opus-5", "s", {});
  Conversation other(p("groq"), "m", "s", {});
  for (Conversation* c : {&claude, &other}) {
    conversation::ResultsTurn turn;
    conversation::ResultRecord record;
    record.images.push_back(conversation::ImagePart::make("a", "image/png", "x", 1000, 1000));
    record.images.push_back(conversation::ImagePart::make("b", "image/png", "y", 1000, 1000));
    turn.records.push_back(record);
    c->turns.push_back(turn);
  }
  EXPECT_EQ(image_tokens(claude, p("anthropic"), 2), 2u * 36 * 36);
  EXPECT_EQ(image_tokens(other, p("groq"), 2), 3200u);
  EXPECT_EQ(image_tokens(other, p("groq"), 3), 4800u);
  EXPECT_EQ(image_tokens(claude, p("anthropic"), 3), 2u * 36 * 36 + 3136);
}

}  // namespace
}  // namespace rudivedava::assistant::agent
