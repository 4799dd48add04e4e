// The one credential-store operation: what each request answers, with the
// environment's variable before a saved key and a typed key checked before
// it is stored.
#include "gui/credentials/credentials.hpp"

#include <gtest/gtest.h>

#include <map>

namespace rudivedava::gui::credentials {
namespace {

struct Keys final : KeyStore {
  mutable std::map<ai::Provider, std::string> saved_keys;
  std::optional<std::string> variable;
  std::optional<std::string> environment(ai::Provider) const override { return variable; }
  Result<bool> saved(ai::Provider p) const override { return saved_keys.count(p) > 0; }
  Result<std::monostate> save(ai::Provider p, std::string_view key) const override {
    saved_keys[p] = std::string(key);
    return std::monostate{};
  }
  Result<std::monostate> remove(ai::Provider p) const override {
    saved_keys.erase(p);
    return std::monostate{};
  }
};

TEST(Credentials, AnswersForEachRequest) {
  Keys store;
  struct Case {
    KeyRequest request;
    std::optional<std::string> variable;
    std::string typed;
    std::optional<std::string> failure, status, confirmation;
  };
  const std::string none = "No saved key. Enter an API key to enable prompt measurements.";
  const std::string saved = "A Gemini key is saved in the OS credential store.";
  const Case cases[] = {
      {KeyRequest::status, std::nullopt, "", std::nullopt, none, std::nullopt},
      {KeyRequest::save, std::nullopt, "key with space", "An API key is 1 to 4096 printable characters without spaces.",
       std::nullopt, std::nullopt},
      {KeyRequest::save, std::nullopt, "bad\x01key", "An API key is 1 to 4096 printable characters without spaces.",
       std::nullopt, std::nullopt},
      {KeyRequest::save, std::nullopt, " AIzaKey ", std::nullopt, saved, "API key saved in the OS credential store."},
      {KeyRequest::status, "GEMINI_API_KEY", "", std::nullopt,
       "Using GEMINI_API_KEY from the environment. It takes precedence over a saved key.", std::nullopt},
      {KeyRequest::remove, "GEMINI_API_KEY", "", std::nullopt,
       "Using GEMINI_API_KEY from the environment. It takes precedence over a saved key.",
       "Saved API key removed. Environment variables still take precedence."},
      {KeyRequest::remove, std::nullopt, "", std::nullopt, none, "Saved API key removed."},
  };
  for (const Case& c : cases) {
    store.variable = c.variable;
    sys::SecretBuffer key(c.typed);
    const auto a = run_credentials(store, ai::Provider::gemini, c.request, &key);
    EXPECT_EQ(a.failure, c.failure) << c.typed;
    if (!c.failure) {
      EXPECT_EQ(a.status, *c.status) << c.typed;
    }
    EXPECT_EQ(a.confirmation, c.confirmation) << c.typed;
  }
}

}  // namespace
}  // namespace rudivedava::gui::credentials
