// Model sessions opened for real providers and speaking their own wire
// protocols to a fake provider on each provider's real host and path:
// over TLS for the hosted providers, over loopback HTTP for local ones,
// Ollama found through OLLAMA_HOST with its model metadata asked first.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "assistant/agent/session.hpp"
#include "assistant/fake_source.hpp"
#include "fixtures/fake_provider.hpp"

namespace rudivedava::assistant::agent {
namespace {

using conversation::Conversation;
using rdv_fixtures::FakeProvider;
using rdv_fixtures::KeyCheck;
using rdv_fixtures::Step;

ProviderId p(std::string_view id) { return *ProviderId::from_text(id); }

std::string fixture(const std::string& path) {
  std::ifstream in(std::string(RDV_FIXTURES_DIR) + "/providers/" + path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Resolver final : CredentialResolver {
  ProviderSettings settings;
  std::function<Auth()> make;
  Result<Auth> resolve(ProviderId, const ProviderSettings&) const override { return with_settings(); }
  Result<Auth> resolve_bounded(ProviderId, const ProviderSettings&, Duration, const Stop&) const override {
    return with_settings();
  }
  Result<Auth> refresh_vertex(ProviderId, Duration, const Stop&) const override { return make(); }
  Auth with_settings() const {
    Auth a = make();
    a.settings = settings;
    return a;
  }
};

Auth header(std::string name, std::string value, std::optional<std::string> project = std::nullopt) {
  Auth a;
  a.credential = credentials::HeaderCredential{std::move(name), sys::SecretBuffer(value), std::move(project)};
  return a;
}

std::string path_of(const std::string& url) {
  const auto scheme = url.find("://");
  const auto slash = url.find('/', scheme + 3);
  return url.substr(slash);
}

struct Case {
  const char* provider;
  const char* protocol;  // the reply fixture's folder
  std::string host;      // empty: a local provider over plain HTTP
  KeyCheck check;
  std::function<Auth()> auth;
  std::function<void(ProviderSettings&, const FakeProvider&)> configure;
};

TEST(ModelSessionProviders, EachProviderIsSpokenToInItsOwnProtocol) {
  std::vector<Case> cases;
  cases.push_back({"openai", "responses", "api.openai.com", KeyCheck::bearer("sk-openai"),
                   [] { return header("authorization", "Bearer sk-openai"); }, [](ProviderSettings&, const FakeProvider&) {}});
  cases.push_back({"anthropic", "messages", "api.anthropic.com", KeyCheck::header(KeyCheck::x_api_key, "sk-ant"),
                   [] { return header("x-api-key", "sk-ant"); }, [](ProviderSettings&, const FakeProvider&) {}});
  cases.push_back({"gemini", "generate", "generativelanguage.googleapis.com",
                   KeyCheck::header(KeyCheck::goog_api_key, "AIza-gemini"), [] { return header("x-goog-api-key", "AIza-gemini"); },
                   [](ProviderSettings&, const FakeProvider&) {}});
  cases.push_back({"vertex", "generate", "aiplatform.googleapis.com", KeyCheck::google("ya29.vertex", "lab-project"),
                   [] { return header("authorization", "Bearer ya29.vertex", "lab-project"); },
                   [](ProviderSettings& s, const FakeProvider&) { s.project = "lab-project"; }});
  cases.push_back({"vertex", "messages", "aiplatform.googleapis.com", KeyCheck::google("ya29.vertex", "lab-project"),
                   [] { return header("authorization", "Bearer ya29.vertex", "lab-project"); },
                   [](ProviderSettings& s, const FakeProvider&) {
                     s.project = "lab-project";
                     s.model = "claude-sonnet-5-5";
                   }});
  cases.push_back({"bedrock", "converse", "bedrock-runtime.us-east-1.amazonaws.com", KeyCheck::aws("AKIDBEDROCKTEST1"),
                   [] {
                     Auth a;
                     credentials::AwsCredential aws;
                     aws.credentials.access_key_id = "AKIDBEDROCKTEST1";
                     aws.credentials.secret_access_key = sys::SecretBuffer("bedrock-secret");
                     aws.region = "us-east-1";
                     a.credential = std::move(aws);
                     return a;
                   },
                   [](ProviderSettings& s, const FakeProvider&) { s.region = "us-east-1"; }});
  cases.push_back({"azure", "responses", "lab.openai.azure.com", KeyCheck::header(KeyCheck::api_key, "az-key"),
                   [] { return header("api-key", "az-key"); },
                   [](ProviderSettings& s, const FakeProvider&) {
                     s.endpoint = "https://lab.openai.azure.com";
                     s.model = "gpt-6.1-sol";
                   }});
  cases.push_back({"custom", "chat", "", KeyCheck::bearer("local-key"), [] { return header("authorization", "Bearer local-key"); },
                   [](ProviderSettings& s, const FakeProvider& f) {
                     s.base_url = f.url("/v1");
                     s.model = "local-model";
                   }});
  cases.push_back({"lmstudio", "chat", "", KeyCheck{}, [] { return Auth{}; },
                   [](ProviderSettings& s, const FakeProvider& f) {
                     s.base_url = f.url("/v1");
                     s.model = "qwen3.8-27b";
                   }});

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + c.protocol);
    auto provider = c.host.empty() ? std::make_unique<FakeProvider>(c.check, FakeProvider::Plain{})
                                   : std::make_unique<FakeProvider>(c.check, c.host);
    auto [ca, connect_to] = provider->network();
    auto resolver = std::make_shared<Resolver>();
    c.configure(resolver->settings, *provider);
    resolver->make = c.auth;
    Deps deps;
    deps.clock = SystemClock::shared();
    deps.credentials = resolver;
    deps.http = std::make_shared<const http::Http>(http::Http::create_for_test({ca, connect_to}));
    Stop stop{false};

    auto opened = ModelSession::open(deps, p(c.provider), resolver->settings, false, false, std::nullopt, stop);
    ASSERT_TRUE(opened) << opened.error().text();
    ModelSession& session = *opened;
    Conversation conv(session.provider, session.model, "You run a camera bench.", {});
    ASSERT_TRUE(conv.append_user("Is the camera ready?", *session.wire).has_value());

    const json::Value expected = json::parse(fixture(std::string(c.protocol) + "/text.expected.json"));
    provider->push(Step::ok(fixture(std::string(c.protocol) + "/text.reply.json")));
    auto reply = session.request(conv, deps, stop);
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(reply->text, expected["text"]);
    EXPECT_EQ(reply->usage.to_json(), expected["usage"]);
    const auto seen = provider->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, path_of(session.endpoint.url));
    EXPECT_EQ(session.endpoint.url.substr(0, session.endpoint.url.find('/', 8)), provider->url(""));
  }
}

TEST(ModelSessionProviders, AProviderRefusingTheEffortOptionIsAskedAgainWithoutIt) {
  FakeProvider provider(KeyCheck::bearer("gsk-groq"), "api.groq.com");
  auto [ca, connect_to] = provider.network();
  auto resolver = std::make_shared<Resolver>();
  resolver->make = [] { return header("authorization", "Bearer gsk-groq"); };
  resolver->settings.model = "qwen3.8-32b";
  resolver->settings.effort = provider::Effort::high;
  Deps deps;
  deps.clock = SystemClock::shared();
  deps.credentials = resolver;
  deps.http = std::make_shared<const http::Http>(http::Http::create_for_test({ca, connect_to}));
  Stop stop{false};
  auto opened = ModelSession::open(deps, p("groq"), resolver->settings, true, false, std::nullopt, stop);
  ASSERT_TRUE(opened) << opened.error().text();
  Conversation conv(opened->provider, opened->model, "You run a camera bench.", {});
  ASSERT_TRUE(conv.append_user("Is the camera ready?", *opened->wire).has_value());
  provider.push(Step::status_of(400, R"({"error":{"message":"`reasoning_effort` is not supported with this model"}})"));
  provider.push(Step::ok(fixture("chat/text.reply.json")));
  auto reply = opened->request(conv, deps, stop);
  ASSERT_TRUE(reply) << reply.error().text();
  const auto seen = provider.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].body.find("effort"), std::string::npos) << seen[0].body;
  EXPECT_EQ(seen[1].body.find("effort"), std::string::npos) << seen[1].body;
  EXPECT_TRUE(conv.effort_refused);
}

TEST(ModelSessionProviders, OllamaIsFoundThroughItsHostVariableAndAskedAboutImages) {
  FakeProvider provider(KeyCheck{}, FakeProvider::Plain{});
  auto source = std::make_shared<credentials::testing::FakeSource>();
  source->env["OLLAMA_HOST"] = "127.0.0.1:" + std::to_string(provider.port());
  Deps deps;
  deps.clock = SystemClock::shared();
  deps.credentials = std::make_shared<NativeCredentials>(source);
  deps.http = std::make_shared<const http::Http>(http::Http::create_for_test({}));
  Stop stop{false};
  ProviderSettings settings;
  settings.model = "gemma4-bench:12b";

  provider.push(Step::ok(R"({"capabilities":["completion","vision"]})"));
  auto opened = ModelSession::open(deps, p("ollama"), settings, false, true, std::nullopt, stop);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_TRUE(opened->vision.images);
  ASSERT_EQ(provider.requests().size(), 1u);
  EXPECT_EQ(provider.requests()[0].target, "/api/show");
  EXPECT_EQ(json::parse(provider.requests()[0].body), (json::Value{{"model", "gemma4-bench:12b"}}));

  Conversation conv(opened->provider, opened->model, "You run a camera bench.", {});
  ASSERT_TRUE(conv.append_user("Is the camera ready?", *opened->wire).has_value());
  provider.push(Step::ok(fixture("chat/text.reply.json")));
  auto reply = opened->request(conv, deps, stop);
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply->text, "The camera is ready.");
  EXPECT_EQ(provider.requests().back().target, "/v1/chat/completions");
}

}  // namespace
}  // namespace rudivedava::assistant::agent
