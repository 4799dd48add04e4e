#include "assistant/provider/catalogue.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace rudivedava::assistant {
namespace {

// Credential variables of every provider, cleared for the test and put back.
class CleanEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& p : provider::catalogue()) {
      for (std::string_view name : p.env_vars) {
        std::string n(name);
        if (const char* v = ::getenv(n.c_str())) saved_.emplace_back(n, v);
        ::unsetenv(n.c_str());
      }
    }
  }
  void TearDown() override {
    for (const auto& [n, v] : saved_) ::setenv(n.c_str(), v.c_str(), 1);
  }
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
  EXPECT_EQ(c["providers"][20]["default_model"], "");
}

}  // namespace
}  // namespace rudivedava::assistant
