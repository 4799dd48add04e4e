#include "assistant/credential_resolve/resolve.hpp"

#include <gtest/gtest.h>

#include "fake_source.hpp"

namespace rudivedava::assistant::credentials {
namespace {

using testing::FakeSource;

ProviderId id(std::string_view text) { return *ProviderId::from_text(text); }

std::string rule(std::string_view what) {
  return std::string(what) + " must contain 1..4096 printable ASCII characters without whitespace";
}

// "name: value" of a header credential, "none", "aws REGION", or the error.
std::string outcome(const Result<Auth>& r) {
  if (!r) return "error: " + r.error().message();
  if (const auto* h = std::get_if<HeaderCredential>(&r->credential)) {
    return h->name + ": " + std::string(h->value.view()) + (h->quota_project ? " +" + *h->quota_project : "");
  }
  if (const auto* a = std::get_if<AwsCredential>(&r->credential)) return "aws " + a->credentials.access_key_id + " " + a->region;
  return "none";
}

ProviderSettings with(std::function<void(ProviderSettings&)> set) {
  ProviderSettings s;
  set(s);
  return s;
}

TEST(Resolve, EachProviderFindsItsCredentialInOrder) {
  struct Case {
    const char* what;
    const char* provider;
    std::map<std::string, std::string, std::less<>> env;
    std::map<std::string, std::string, std::less<>> keyring;
    ProviderSettings saved;
    std::string expected;
  };
  const std::string long_key(4096, 'k');
  const Case cases[] = {
      {"env key as bearer", "openai", {{"OPENAI_API_KEY", "sk-env"}}, {{"openai", "sk-saved"}}, {}, "authorization: Bearer sk-env"},
      {"saved key when no variable", "openai", {}, {{"openai", "sk-saved"}}, {}, "authorization: Bearer sk-saved"},
      {"a key with a space", "openai", {{"OPENAI_API_KEY", "a b"}}, {}, {}, "error: " + rule("OPENAI_API_KEY")},
      {"4,096 bytes", "openai", {{"OPENAI_API_KEY", long_key}}, {}, {}, "authorization: Bearer " + long_key},
      {"4,097 bytes", "openai", {{"OPENAI_API_KEY", long_key + "k"}}, {}, {}, "error: " + rule("OPENAI_API_KEY")},
      {"a bad saved key", "openai", {}, {{"openai", "sk\n"}}, {}, "error: " + rule("saved API key")},
      {"invalid text", "openai", {{"OPENAI_API_KEY", "\xff"}}, {}, {}, "error: OPENAI_API_KEY contains invalid text"},
      {"nothing", "openai", {}, {}, {}, "error: No credentials configured for OpenAI"},
      {"second Gemini variable", "gemini", {{"GOOGLE_API_KEY", ""}, {"GEMINI_API_KEY", "g-key"}}, {}, {}, "x-goog-api-key: g-key"},
      {"first Gemini variable decides", "gemini", {{"GOOGLE_API_KEY", "a b"}, {"GEMINI_API_KEY", "g-key"}}, {}, {},
       "error: " + rule("GOOGLE_API_KEY")},
      {"Anthropic's account and header", "anthropic", {}, {{"claude", "sk-ant"}}, {}, "x-api-key: sk-ant"},
      {"Azure's header", "azure", {{"AZURE_OPENAI_API_KEY", "az"}, {"AZURE_OPENAI_ENDPOINT", "https://r.openai.azure.com"}},
       {}, {}, "api-key: az"},
      {"local Ollama", "ollama", {}, {}, {}, "none"},
      {"hosted Ollama without a key", "ollama", {}, {}, with([](auto& s) { s.base_url = "https://OLLAMA.com/v1"; }),
       "error: No credentials configured for Ollama"},
      {"hosted Ollama with a key", "ollama", {{"OLLAMA_API_KEY", "ol"}}, {},
       with([](auto& s) { s.base_url = "https://ollama.com/v1"; }), "authorization: Bearer ol"},
      {"LM Studio without a key", "lmstudio", {}, {}, with([](auto& s) { s.model = "qwen"; }), "none"},
      {"LM Studio with a key", "lmstudio", {{"LM_API_TOKEN", "lm"}}, {}, with([](auto& s) { s.model = "qwen"; }),
       "authorization: Bearer lm"},
      {"Vertex express key", "vertex", {{"GOOGLE_CLOUD_API_KEY", "AIza1"}}, {}, {}, "x-goog-api-key: AIza1"},
      {"Vertex saved express key", "vertex", {}, {{"vertex", "AIza2"}}, {}, "x-goog-api-key: AIza2"},
      {"Claude on Vertex with a key", "vertex", {{"GOOGLE_CLOUD_API_KEY", "AIza1"}}, {},
       with([](auto& s) { s.model = "claude-opus-5"; }),
       "error: Claude on Vertex AI needs Google Cloud credentials (ADC). API keys work only for Gemini models."},
      {"Vertex with nothing", "vertex", {}, {}, {},
       "error: No Google Cloud credentials or Vertex express API key are configured"},
      {"Vertex ADC without a project", "vertex", {{"GOOGLE_APPLICATION_CREDENTIALS", "/missing"}}, {}, {},
       "error: GOOGLE_APPLICATION_CREDENTIALS does not name a readable ADC file"},
      {"Bedrock token", "bedrock", {{"AWS_BEARER_TOKEN_BEDROCK", "bt"}, {"AWS_REGION", "us-east-1"}}, {}, {},
       "authorization: Bearer bt"},
      {"Bedrock session token alone", "bedrock", {{"AWS_SESSION_TOKEN", "st"}, {"AWS_REGION", "us-east-1"}}, {}, {},
       "error: Set both AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY, or unset AWS credential variables to use a profile"},
      {"Bedrock key id with a space", "bedrock",
       {{"AWS_ACCESS_KEY_ID", "AK ID"}, {"AWS_SECRET_ACCESS_KEY", "s"}, {"AWS_REGION", "us-east-1"}}, {}, {},
       "error: AWS_ACCESS_KEY_ID is invalid"},
      {"Bedrock saved token", "bedrock", {{"AWS_REGION", "eu-west-1"}}, {{"bedrock", "saved-bt"}}, {},
       "authorization: Bearer saved-bt"},
      {"Bedrock keys", "bedrock", {{"AWS_ACCESS_KEY_ID", "AKID"}, {"AWS_SECRET_ACCESS_KEY", "s"}, {"AWS_REGION", "eu-west-1"}},
       {{"bedrock", "saved-bt"}}, {}, "aws AKID eu-west-1"},
  };
  for (const Case& c : cases) {
    FakeSource s;
    s.env = c.env;
    s.keyring = c.keyring;
    s.aws = aws::Credentials{"AKID", sys::SecretBuffer("secret"), std::nullopt};
    EXPECT_EQ(outcome(resolve_with_settings(s, id(c.provider), c.saved)), c.expected) << c.what;
    if (c.env.contains("OPENAI_API_KEY")) {
      EXPECT_EQ(s.calls["keychain"], 0) << c.what;
    }
    if (c.env.contains("AWS_BEARER_TOKEN_BEDROCK")) {
      EXPECT_EQ(s.calls["aws_chain"], 0) << c.what;
    }
  }
}

TEST(Resolve, EffectiveSettingsAreCompletedFromTheEnvironment) {
  FakeSource s;
  s.env = {{"CLOUDFLARE_ACCOUNT_ID", "ABCDEF0123456789ABCDEF0123456789"},
           {"AZURE_OPENAI_ENDPOINT", "https://R.openai.azure.com/openai/v1/"},
           {"GOOGLE_CLOUD_PROJECT", "my-proj-1"},
           {"AWS_PROFILE", "work"}};
  s.regions = {{"work", "ap-south-1"}, {"mine", "eu-north-1"}};
  EXPECT_EQ(effective_settings(s, id("cloudflare"), {})->account_id, "abcdef0123456789abcdef0123456789");
  EXPECT_EQ(effective_settings(s, id("azure"), {})->endpoint, "https://r.openai.azure.com");
  const auto vertex = effective_settings(s, id("vertex"), {});
  ASSERT_TRUE(vertex.has_value()) << vertex.error().message();
  EXPECT_EQ(vertex->project, "my-proj-1");
  EXPECT_EQ(vertex->location, "global");
  // A saved value wins over a variable.
  EXPECT_EQ(effective_settings(s, id("vertex"), with([](auto& v) { v.project = "saved-proj"; }))->project, "saved-proj");
  EXPECT_EQ(effective_settings(s, id("bedrock"), {})->region, "ap-south-1");
  EXPECT_EQ(effective_settings(s, id("bedrock"), with([](auto& v) { v.profile = "mine"; }))->region, "eu-north-1");
  s.env["AWS_DEFAULT_REGION"] = "us-west-2";
  EXPECT_EQ(effective_settings(s, id("bedrock"), {})->region, "us-west-2");
  s.env["OLLAMA_HOST"] = "192.168.1.20:11434";
  const auto ollama = effective_settings(s, id("ollama"), {});
  ASSERT_TRUE(ollama.has_value()) << ollama.error().message();
  EXPECT_EQ(ollama->base_url, "http://192.168.1.20:11434/v1");
}

TEST(Resolve, VertexUsesAGoogleTokenWithItsQuotaProject) {
  FakeSource s;
  s.env = {{"HOME", "/home/u"}, {"GOOGLE_CLOUD_API_KEY", "AIza1"}};
  s.gcloud_path = "/usr/bin/gcloud";
  s.gcloud_run = [] { return Result<sys::SecretBuffer>(sys::SecretBuffer("ya29.t")); };
  EXPECT_EQ(outcome(resolve_with_settings(s, id("vertex"), {})),
            "error: Project: Enter your Google Cloud project ID to use ADC.");
  const ProviderSettings project = with([](auto& v) {
    v.project = "my-proj-1";
    v.model = "claude-opus-5";
  });
  EXPECT_EQ(outcome(resolve_with_settings(s, id("vertex"), project)), "authorization: Bearer ya29.t");
}

TEST(Resolve, ABoundedResolutionStopsAndNeverTouchesTheStore) {
  FakeSource s;
  s.env = {{"OPENAI_API_KEY", "sk-env"}};
  std::atomic<bool> stop{false};
  EXPECT_EQ(outcome(resolve_with_settings_bounded(s, id("openai"), {}, std::chrono::seconds(5), stop)),
            "authorization: Bearer sk-env");
  s.during_call = [&] { stop = true; };
  EXPECT_EQ(outcome(resolve_with_settings_bounded(s, id("openai"), {}, std::chrono::seconds(5), stop)),
            "error: The assistant task was stopped.");
  stop = false;
  s.during_call = nullptr;
  const auto late = resolve_with_settings_bounded(s, id("openai"), {}, std::chrono::seconds(0), stop);
  ASSERT_FALSE(late.has_value());
  EXPECT_NE(late.error().record<http::ProviderError>(), nullptr);
}

// With no credential store running there is no saved key: a provider that
// needs none goes on without one, and one that needs a key says which
// variable would give it.
TEST(Resolve, WithoutACredentialStoreOnlyAKeyThatIsNeededIsMissed) {
  const auto local = with([](auto& s) {
    s.base_url = "http://127.0.0.1:9/v1";
    s.model = "m1";
  });
  const std::string no_store = "could not open the OS credential store; set ";
  struct Case {
    const char* provider;
    std::map<std::string, std::string, std::less<>> env;
    ProviderSettings saved;
    std::string resolved;
    CredentialStatus checked;
  };
  const Case cases[] = {
      {"custom", {}, local, "none", {"No API key required", {}, true}},
      {"lmstudio", {}, local, "none", {"No API key required", {}, true}},
      {"custom", {{"RUDIVEDAVA_AI_API_KEY", "k-1"}}, local, "authorization: Bearer k-1", {"RUDIVEDAVA_AI_API_KEY", {}, true}},
      {"openai", {}, {}, "error: " + no_store + "OPENAI_API_KEY to give the key without it",
       {"Not configured", {no_store + "OPENAI_API_KEY to give the key without it"}, false}},
      {"gemini", {}, {}, "error: " + no_store + "GOOGLE_API_KEY or GEMINI_API_KEY to give the key without it",
       {"Not configured", {no_store + "GOOGLE_API_KEY or GEMINI_API_KEY to give the key without it"}, false}},
      {"vertex", {}, {}, "error: " + no_store + "GOOGLE_CLOUD_API_KEY to give the key without it",
       {"Not configured", {no_store + "GOOGLE_CLOUD_API_KEY to give the key without it"}, false}},
  };
  for (const Case& c : cases) {
    FakeSource s;
    s.env = c.env;
    s.store_running = false;
    EXPECT_EQ(outcome(resolve_with_settings(s, id(c.provider), c.saved)), c.resolved) << c.provider;
    EXPECT_EQ(status(s, id(c.provider), c.saved, true), c.checked) << c.provider;
  }
  // Bedrock without a saved key still asks the AWS chain, and names its
  // token variable only when that finds nothing either.
  FakeSource s;
  s.env = {{"AWS_REGION", "us-east-1"}};
  s.store_running = false;
  EXPECT_EQ(outcome(resolve_with_settings(s, id("bedrock"), {})),
            "error: " + no_store + "AWS_BEARER_TOKEN_BEDROCK to give the key without it");
  s.aws = aws::Credentials{"AKID", sys::SecretBuffer("secret"), std::nullopt};
  EXPECT_EQ(outcome(resolve_with_settings(s, id("bedrock"), {})), "aws AKID us-east-1");
}

TEST(Status, SaysWhereACredentialWouldComeFromWithoutSendingAnything) {
  struct Case {
    const char* provider;
    std::map<std::string, std::string, std::less<>> env;
    std::map<std::string, std::string, std::less<>> keyring;
    bool hint;
    bool check;
    CredentialStatus expected;
  };
  const Case cases[] = {
      {"openai", {{"OPENAI_API_KEY", "sk"}}, {}, false, true, {"OPENAI_API_KEY", {}, true}},
      {"openai", {{"OPENAI_API_KEY", "a b"}}, {}, false, true, {"Not configured", {rule("OPENAI_API_KEY")}, false}},
      {"openai", {}, {}, true, false, {"Saved API key (not checked)", {}, true}},
      {"openai", {}, {}, true, true, {"Not configured", {"No credentials configured for OpenAI"}, false}},
      {"openai", {}, {{"openai", "sk"}}, false, true, {"OS credential store", {}, true}},
      {"openai", {}, {{"openai", "sk"}}, false, false, {"Not configured", {"No credentials configured for OpenAI"}, false}},
      {"ollama", {}, {}, false, false, {"No API key required", {}, true}},
      {"vertex", {{"GOOGLE_APPLICATION_CREDENTIALS", "/missing"}}, {}, false, true,
       {"Not configured", {"GOOGLE_APPLICATION_CREDENTIALS does not name a readable ADC file"}, false}},
      {"apple_foundation_models", {}, {}, false, false,
       {"On-device model", {"Test Apple Intelligence to check on-device model availability."}, false}},
  };
  for (const Case& c : cases) {
    FakeSource s;
    s.env = c.env;
    s.keyring = c.keyring;
    ProviderSettings saved;
    saved.saved_key = c.hint;
    EXPECT_EQ(status(s, id(c.provider), saved, c.check), c.expected) << c.provider << " " << c.check;
    if (!c.check) {
      EXPECT_EQ(s.calls["keychain"], 0);
    }
  }
}

TEST(SavedKeys, AreCheckedStoredUnderTheAccountAndHinted) {
  FakeSource s;
  EXPECT_EQ(store_key(s, id("anthropic"), sys::SecretBuffer("sk-ant\n")).error().message(), rule("API key"));
  EXPECT_EQ(store_key(s, id("apple_foundation_models"), sys::SecretBuffer("k")).error().message(),
            "Apple Intelligence does not use an API key.");
  EXPECT_TRUE(s.keyring.empty());
  ASSERT_TRUE(store_key(s, id("anthropic"), sys::SecretBuffer("sk-ant")).has_value());
  EXPECT_EQ(s.keyring.at("claude"), "sk-ant");
  ASSERT_TRUE(remove_key(s, id("anthropic")).has_value());
  ASSERT_TRUE(remove_key(s, id("groq")).has_value());  // never saved
  EXPECT_TRUE(s.keyring.empty());
  EXPECT_EQ(s.hints, (std::vector<std::pair<std::string, bool>>{{"anthropic", true}, {"anthropic", false}, {"groq", false}}));
}

}  // namespace
}  // namespace rudivedava::assistant::credentials
