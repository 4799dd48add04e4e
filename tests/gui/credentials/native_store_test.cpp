// The key card's store against a real gnome-keyring in a private D-Bus
// session: a key saved for a provider is the item that measurements and the
// assistant read ("rudivedava-ai", the provider's account), the next lookup
// finds it, and a removal leaves nothing for the lookup after.
#include "gui/credentials/credentials.hpp"

#include <gtest/gtest.h>

#include <list>
#include <string>

#include "ai/keys.hpp"
#include "fixtures/keyring.hpp"
#include "fixtures/scoped_env.hpp"
#include "keychain/keychain.hpp"

namespace rudivedava::gui::credentials {
namespace {

TEST(NativeKeyStore, ASavedKeyIsTheProvidersItemAndARemovalLeavesNone) {
  if (!rdv_fixtures::keyring().ready()) GTEST_SKIP() << "no private Secret Service: " << rdv_fixtures::keyring().reason();
  struct Case {
    ai::Provider provider;
    const char* account;
  };
  const auto store = native_key_store();
  for (const Case& c : {Case{ai::Provider::openai, "openai"}, Case{ai::Provider::claude, "claude"},
                        Case{ai::Provider::gemini, "gemini"}}) {
    SCOPED_TRACE(c.account);
    // The environment comes first: none of its variables may be set here.
    std::list<rdv_fixtures::ScopedEnv> unset;
    for (std::string_view name : ai::key_variables(c.provider)) unset.emplace_back(std::string(name), std::nullopt);
    const std::string typed = std::string("sk-test-") + c.account + "-0123456789";

    sys::SecretBuffer key(typed);
    const auto saved = run_credentials(*store, c.provider, KeyRequest::save, &key);
    EXPECT_EQ(saved.failure, std::nullopt);
    EXPECT_EQ(saved.confirmation, std::optional<std::string>("API key saved in the OS credential store."));
    const auto item = keychain::read_secret(keychain::kAiService, c.account);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(*item, std::optional<std::string>(typed));
    const auto found = ai::api_key(c.provider);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->source, std::nullopt) << "from the credential store";
    EXPECT_EQ(found->value.view(), typed);

    const auto removed = run_credentials(*store, c.provider, KeyRequest::remove, nullptr);
    EXPECT_EQ(removed.failure, std::nullopt);
    EXPECT_EQ(removed.confirmation, std::optional<std::string>("Saved API key removed."));
    EXPECT_EQ(removed.status, "No API key configured");
    const auto gone = keychain::read_secret(keychain::kAiService, c.account);
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(*gone, std::nullopt);
    EXPECT_FALSE(ai::api_key(c.provider)) << "the next lookup finds no key";
  }
}

}  // namespace
}  // namespace rudivedava::gui::credentials
