// The assistant section of the automation contract: the stored text, its
// provider list against the catalogue, and one answer on every call.

#include <gtest/gtest.h>

#include "assistant/provider/catalogue.hpp"
#include "cli/assistant/contract.hpp"
#include "cli/golden.hpp"
#include "cli/schema.hpp"

namespace rudivedava::cli::assistant {
namespace {

// Returns a pointer into `section`, so callers keep the section in a named variable for as long as
// they use the result. An id without a match gives nullptr.
const json::Value* provider(const json::Value& section, std::string_view id) {
  for (const auto& p : section["providers"])
    if (p["id"] == id) return &p;
  return nullptr;
}

TEST(AssistantContract, MatchesTheStoredTextOnEveryCall) {
  const std::string text = json::dump_pretty(contract_section()) + "\n";
  // Two separate calls are compared with each other, so a section that depended on an earlier call
  // would differ here even if one of them matched the stored text.
  EXPECT_EQ(json::dump(contract_section()), json::dump(contract_section()));
  rdv_golden::expect_stored("assistant_contract.json", text);
}

TEST(AssistantContract, ProvidersFollowTheCatalogue) {
  const json::Value s = contract_section();
  // ASSERT rather than EXPECT: with an empty list, `back()` below would have no element to return.
  ASSERT_EQ(s["providers"].size(), rudivedava::assistant::provider::catalogue().size());
  ASSERT_EQ(s["providers"].size(), 23u);
  EXPECT_EQ(s["providers"].back()["id"], "apple_foundation_models");
  struct Case {
    std::string_view id;
    // Three states: true, false, or JSON null, written as nullptr in the table below.
    json::Value vision_default;
    std::string_view protocol;
  };
  for (const Case& c : {Case{"openai", true, "responses"}, Case{"anthropic", true, "messages"}, Case{"vertex", true, "generate"},
                        Case{"bedrock", true, "converse"}, Case{"groq", false, "chat"},
                        Case{"apple_foundation_models", false, "chat"}, Case{"openrouter", nullptr, "chat"},
                        Case{"lmstudio", nullptr, "chat"}, Case{"custom", nullptr, "chat"}}) {
    const json::Value* p = provider(s, c.id);
    // This also guards the unchecked dereferences further down: ASSERT leaves the test, and the
    // ids looked up there are all in this table.
    ASSERT_NE(p, nullptr) << c.id;
    EXPECT_EQ((*p)["vision_default"], c.vision_default) << c.id;
    EXPECT_EQ((*p)["protocol"], c.protocol) << c.id;
  }
  for (std::string_view id : {"lmstudio", "custom"}) {
    EXPECT_EQ((*provider(s, id))["default_model"], "") << id;
    EXPECT_EQ((*provider(s, id))["suggested_models"], json::Value::array()) << id;
    EXPECT_TRUE((*provider(s, id))["suggested_vision_model"].is_null()) << id;
  }
  EXPECT_TRUE((*provider(s, "apple_foundation_models"))["suggested_vision_model"].is_null());
  EXPECT_EQ((*provider(s, "custom"))["env_vars"], json::Value::array({"RUDIVEDAVA_AI_API_KEY"}));
  EXPECT_EQ((*provider(s, "openai"))["vision"]["mode"], "auto");
}

TEST(AssistantContract, LimitsKeepIntegersAndNulls) {
  const json::Value s = contract_section();
  EXPECT_TRUE(s["limits"]["defaults"]["max_cost_usd"].is_null());
  // The number's kind is checked apart from its value, so a ceiling stored as 500.0 is refused
  // here.
  EXPECT_TRUE(s["limits"]["ceilings"]["max_cost_usd"].is_number_integer());
  EXPECT_EQ(s["limits"]["ceilings"]["max_cost_usd"], 500);
  EXPECT_EQ(s["limits"]["defaults"]["max_rounds"], 40);
  EXPECT_EQ(s["scope"]["effects_may_outlive_run"], false);
}

TEST(AssistantContract, SitsInTheSchemaDocument) {
  const json::Value doc = contract::document();
  ASSERT_TRUE(doc.contains("assistant"));
  // The document must carry the section unchanged, not a reworded or trimmed copy.
  EXPECT_EQ(doc["assistant"], contract_section());
}

}  // namespace
}  // namespace rudivedava::cli::assistant
