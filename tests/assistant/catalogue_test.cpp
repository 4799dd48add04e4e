/*
 * Checks the provider table directly and through the two JSON views built from it, doctor() and
 * schema_contract(). Row positions matter: a ProviderId's index addresses its table row, and
 * several checks use fixed indexes such as 3, 20 and 22 together with the total of 23, so adding
 * or moving a provider means updating them. The doctor() checks read the real process environment,
 * which is why they run in a fixture that empties the credential variables first.
 */
#include "assistant/provider/catalogue.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace rudivedava::assistant {
namespace {

// Credential variables of every provider, cleared for the test and put back.
class CleanEnvironment : public ::testing::Test {
 protected:
  // A variable named by two providers is saved once: by the second visit it is already unset, so
  // getenv returns null and the empty state cannot overwrite the saved value.
  void SetUp() override {
    for (const auto& p : provider::catalogue()) {
      for (std::string_view name : p.env_vars) {
        std::string n(name);
        if (const char* v = ::getenv(n.c_str())) saved_.emplace_back(n, v);
        ::unsetenv(n.c_str());
      }
    }
  }
  // Only variables that were set beforehand are put back. One that a test adds is not removed
  // here, so the test unsets it itself.
  void TearDown() override {
    for (const auto& [n, v] : saved_) ::setenv(n.c_str(), v.c_str(), 1);
  }
  // An unknown id records a failure as well as returning false; otherwise a misspelt id would
  // satisfy an EXPECT_FALSE without testing anything.
  static bool configured(const json::Value& doc, std::string_view id) {
    for (const auto& p : doc["providers"]) {
      if (p["id"] == id) return p["env_configured"].get<bool>();
    }
    ADD_FAILURE() << id;
    return false;
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(CleanEnvironment, DoctorTellsWhichProvidersHaveCredentialsInTheEnvironment) {
  json::Value none = doctor();
  ASSERT_EQ(none["providers"].size(), 23u);
  for (const auto& p : none["providers"]) EXPECT_EQ(p["env_configured"], false) << p.dump();

  ::setenv("GROQ_API_KEY", "", 1);
  // A variable that is set but empty counts as no credential.
  EXPECT_FALSE(configured(doctor(), "groq"));
  ::setenv("GROQ_API_KEY", "x", 1);
  EXPECT_TRUE(configured(doctor(), "groq"));
  // Either of two variables serves.
  ::setenv("GEMINI_API_KEY", "k", 1);
  EXPECT_TRUE(configured(doctor(), "gemini"));
  EXPECT_FALSE(configured(doctor(), "openai"));
  ::unsetenv("GROQ_API_KEY");
  ::unsetenv("GEMINI_API_KEY");
  // The values themselves never appear.
  EXPECT_EQ(doctor().dump().find("\"k\""), std::string::npos);
}

TEST(ProviderContract, ListsEveryProviderInCatalogueOrder) {
  json::Value c = schema_contract();
  ASSERT_EQ(c["providers"].size(), 23u);
  EXPECT_EQ(c["providers"][0]["id"], "openai");
  EXPECT_EQ(c["providers"][0]["protocol"], "responses");
  const json::Value& vertex = c["providers"][3];
  EXPECT_EQ(vertex["settings"], json::Value::array({"project", "location"}));
  const json::Value& apple = c["providers"][22];
  EXPECT_EQ(apple["id"], "apple_foundation_models");
  EXPECT_TRUE(apple["env_vars"].empty());
  // A provider without a default model still has the member, as an empty string.
  EXPECT_EQ(c["providers"][20]["default_model"], "");
}

using provider::catalogue;
using provider::KeyStyle;
using provider::entry;
using provider::VisionDefault;

TEST(Catalogue, IdentifiersReadBackAndOrderTheTable) {
  ASSERT_EQ(catalogue().size(), 23u);
  for (ProviderId id : ProviderId::all()) {
    // Addresses are compared, so entry() has to return a reference to the table's own row; an
    // equal copy would fail.
    EXPECT_EQ(&entry(id), &catalogue()[id.index()]);
    EXPECT_EQ(ProviderId::from_text(id.id()), id);
  }
  EXPECT_EQ(ProviderId::from_text("anthropic")->name(), "Anthropic");
  // Matching is exact: a capital letter, a trailing space or the mere start of an id such as
  // "apple" gives no result.
  for (std::string_view bad : {"", "OpenAI", "openai ", "claude", "apple"}) EXPECT_FALSE(ProviderId::from_text(bad)) << bad;
}

TEST(Catalogue, EntriesHoldTheirModelsKeysAndDialects) {
  for (const auto& p : catalogue()) {
    SCOPED_TRACE(p.id);
    // Where a default model exists it must also be the first suggestion. Rows with an empty
    // default skip this, since their suggestion list may be empty too.
    if (!p.default_model.empty()) {
      ASSERT_FALSE(p.suggested_models.empty());
      EXPECT_EQ(p.suggested_models.front(), p.default_model);
    }
    // Only the seven first-party providers have no dialect.
    const bool first_party = p.protocol != provider::WireProtocol::chat;
    EXPECT_EQ(p.compat.has_value(), !first_party);
    EXPECT_FALSE(p.key_account.empty());
    // These two rows are exempt from the URL check; for "custom" the base URL is empty, as checked
    // below.
    if (p.id != "custom" && p.id != "apple_foundation_models") {
      EXPECT_TRUE(p.base_url.starts_with("https://") || p.base_url.starts_with("http://localhost:") ||
                  p.base_url.starts_with("{endpoint}"))
          << p.base_url;
    }
  }
  const auto& lm = entry(*ProviderId::from_text("lmstudio"));
  EXPECT_TRUE(lm.default_model.empty() && lm.suggested_models.empty() && !lm.suggested_vision_model);
  EXPECT_TRUE(entry(*ProviderId::from_text("custom")).base_url.empty());

  const auto& apple = catalogue()[22];
  EXPECT_EQ(apple.segment_image_limit(), 0u);
  EXPECT_EQ(apple.segment_image_bytes(), 0u);
  EXPECT_EQ(apple.suggested_models, std::vector<std::string_view>{"on-device"});
  EXPECT_EQ(apple.key_style, KeyStyle::none);
  EXPECT_EQ(entry(ProviderId::at(0)).segment_image_limit(), 8u);

  EXPECT_EQ(entry(*ProviderId::from_text("anthropic")).key_account, "claude");
  // These dialects fold medium into high, so a request for medium effort goes out as "high".
  for (const char* id : {"deepseek", "cloudflare", "moonshot"}) {
    const auto& e = *entry(*ProviderId::from_text(id)).compat->efforts;
    EXPECT_EQ(e.medium, "high") << id;
    EXPECT_EQ(e.high, "high") << id;
  }
  EXPECT_EQ(entry(*ProviderId::from_text("dashscope")).compat->efforts->high, "xhigh");

  std::vector<std::string_view> depends;
  for (const auto& p : catalogue()) {
    if (p.vision_default == VisionDefault::depends) depends.push_back(p.id);
  }
  // The comparison is ordered, so it pins the relative table order of these five rows as well as
  // their membership.
  EXPECT_EQ(depends, (std::vector<std::string_view>{"openrouter", "huggingface", "ollama", "lmstudio", "custom"}));

  const auto& router = *entry(*ProviderId::from_text("openrouter")).compat;
  EXPECT_TRUE(router.reasoning_object && router.require_parameters && !router.strict_tools);
  ASSERT_EQ(router.extra_headers.size(), 1u);
  EXPECT_EQ(router.extra_headers[0].second, "Rudivedava");
  const auto& fireworks = *entry(*ProviderId::from_text("fireworks")).compat;
  EXPECT_EQ(fireworks.segment_image_limit, 30u);
  EXPECT_EQ(fireworks.segment_image_bytes, 9'000'000u);
  EXPECT_EQ(entry(*ProviderId::from_text("mistral")).compat->tool_image_placement,
            provider::ToolImagePlacement::tool_message_parts);
  EXPECT_FALSE(entry(*ProviderId::from_text("ollama")).compat->tool_choice_auto);
  EXPECT_EQ(entry(*ProviderId::from_text("groq")).compat->segment_image_limit, 3u);
}

}  // namespace
}  // namespace rudivedava::assistant
