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
  // The store's steps that fail, with the keyring's own words.
  bool refuse_save = false, refuse_remove = false, refuse_read = false;
  std::optional<std::string> environment(ai::Provider) const override { return variable; }
  Result<bool> saved(ai::Provider p) const override {
    if (refuse_read) return unexpected(Error("org.freedesktop.Secret.Error.IsLocked: collection locked"));
    return saved_keys.count(p) > 0;
  }
  Result<std::monostate> save(ai::Provider p, std::string_view key) const override {
    if (refuse_save) return unexpected(Error("org.freedesktop.DBus.Error.ServiceUnknown"));
    saved_keys[p] = std::string(key);
    return std::monostate{};
  }
  Result<std::monostate> remove(ai::Provider p) const override {
    if (refuse_remove) return unexpected(Error("org.freedesktop.DBus.Error.NoReply"));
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
  const std::string none = "No API key configured";
  const std::string saved = "API key saved in the OS credential store";
  const Case cases[] = {
      {KeyRequest::status, std::nullopt, "", std::nullopt, none, std::nullopt},
      {KeyRequest::save, std::nullopt, "key with space", "An API key is 1 to 4096 printable characters without spaces.",
       std::nullopt, std::nullopt},
      {KeyRequest::save, std::nullopt, "bad\x01key", "An API key is 1 to 4096 printable characters without spaces.",
       std::nullopt, std::nullopt},
      {KeyRequest::save, std::nullopt, " AIzaKey ", std::nullopt, saved, "API key saved in the OS credential store."},
      {KeyRequest::status, "GEMINI_API_KEY", "", std::nullopt,
       "Using GEMINI_API_KEY from the environment", std::nullopt},
      {KeyRequest::remove, "GEMINI_API_KEY", "", std::nullopt,
       "Using GEMINI_API_KEY from the environment",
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

// A failing store is told in the card's own sentences, never in the
// keyring's words; a save whose status cannot be read after it says only
// that.
TEST(Credentials, FailuresSayWhatTheStoreCouldNotDo) {
  struct Case {
    const char* name;
    KeyRequest request;
    bool refuse_save, refuse_remove, refuse_read;
    std::string failure;
  };
  const Case cases[] = {
      {"save", KeyRequest::save, true, false, false, "The OS credential store could not save this key."},
      {"remove", KeyRequest::remove, false, true, false, "The OS credential store could not remove the saved key."},
      {"status", KeyRequest::status, false, false, true, "The OS credential store could not be read."},
      {"save, then status", KeyRequest::save, false, false, true, "The OS credential store could not be read."},
      {"remove, then status", KeyRequest::remove, false, false, true, "The OS credential store could not be read."},
  };
  for (const Case& c : cases) {
    Keys store;
    store.refuse_save = c.refuse_save;
    store.refuse_remove = c.refuse_remove;
    store.refuse_read = c.refuse_read;
    sys::SecretBuffer key("AIzaKey");
    const auto a = run_credentials(store, ai::Provider::gemini, c.request, &key);
    EXPECT_EQ(a.failure, c.failure) << c.name;
    EXPECT_FALSE(a.confirmation) << c.name << ": nothing is confirmed beside a failure";
  }
}

}  // namespace
}  // namespace rudivedava::gui::credentials
