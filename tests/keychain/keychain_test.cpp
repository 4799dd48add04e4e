// The credential store against a real gnome-keyring in a private D-Bus
// session, and the failure when no Secret Service is running.

#include "keychain/keychain.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/keyring.hpp"

namespace kc = rudivedava::keychain;

namespace {

using rdv_fixtures::keyring;

class KeychainStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!keyring().ready()) GTEST_SKIP() << "no private Secret Service: " << keyring().reason();
  }
};

TEST_F(KeychainStore, StoresReplacesReadsAndDeletes) {
  const std::string service(kc::kCameraService);
  EXPECT_EQ(kc::read_secret(service, "never-stored").value(), std::nullopt);
  EXPECT_FALSE(kc::has_secret(service, "never-stored"));
  // Deleting what is not there succeeds, twice.
  EXPECT_TRUE(kc::delete_secret(service, "never-stored").has_value());
  EXPECT_TRUE(kc::delete_secret(service, "never-stored").has_value());

  ASSERT_TRUE(kc::store_secret(service, "alice@rtsp://cam:554/", "v1:first").has_value());
  ASSERT_TRUE(kc::store_secret(service, "alice@rtsp://cam:554/", "v1:second").has_value());
  EXPECT_EQ(kc::read_secret(service, "alice@rtsp://cam:554/").value(), "v1:second");
  EXPECT_TRUE(kc::has_secret(service, "alice@rtsp://cam:554/"));
  // The pair is the identity: another service or account is another item.
  EXPECT_EQ(kc::read_secret(kc::kHubService, "alice@rtsp://cam:554/").value(), std::nullopt);
  EXPECT_EQ(kc::read_secret(service, "alice@rtsp://cam:555/").value(), std::nullopt);

  ASSERT_TRUE(kc::delete_secret(service, "alice@rtsp://cam:554/").has_value());
  EXPECT_EQ(kc::read_secret(service, "alice@rtsp://cam:554/").value(), std::nullopt);
}

TEST_F(KeychainStore, SecretLengthIsCheckedBeforeTheStore) {
  struct Case {
    std::size_t length;
    bool stored;
  };
  for (Case c : {Case{0, false}, Case{1, true}, Case{4096, true}, Case{4097, false}}) {
    const std::string account = "len-" + std::to_string(c.length);
    auto r = kc::store_secret(kc::kHubService, account, std::string(c.length, 'x'));
    EXPECT_EQ(r.has_value(), c.stored) << c.length;
    if (!c.stored) {
      EXPECT_EQ(r.error().text(), "secret must contain 1..4096 bytes");
    }
    auto back = kc::read_secret(kc::kHubService, account).value();
    EXPECT_EQ(back.has_value(), c.stored) << c.length;
    if (back) {
      EXPECT_EQ(back->size(), c.length);
    }
  }
}

TEST_F(KeychainStore, DataThatIsNotTextFailsToReadAndIsNotHad) {
  // Written past the wrapper, as another program could.
  static const SecretSchema schema = {
      "org.rudivedava.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  const char bad[] = {'\xff', '\xfe', 'a'};
  SecretValue* value = secret_value_new(bad, sizeof bad, "application/octet-stream");
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "bad", value, nullptr, &error,
                                                "service", "rudivedava-hub", "account", "binary", nullptr));
  secret_value_unref(value);
  auto r = kc::read_secret(kc::kHubService, "binary");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("cannot read the secret from the OS credential store: ")) << r.error().text();
  EXPECT_FALSE(kc::has_secret(kc::kHubService, "binary"));
}

TEST_F(KeychainStore, ConcurrentFirstCallsShareOneClient) {
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i, &ok] {
      const std::string account = "thread-" + std::to_string(i);
      ok[i] = kc::store_secret(kc::kAiService, account, "secret-" + std::to_string(i)).has_value() &&
              kc::read_secret(kc::kAiService, account).value() == "secret-" + std::to_string(i);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ok[i], 1) << i;
}

// No Secret Service on the bus (here: no bus at all) is a failure of
// category unavailable that says how to fix it; has_secret is just false.
// In a child process: the client is set up once per process.
std::string no_store_problems() {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rdv-no-bus", 1);
  ::unsetenv("DISPLAY");
  std::string problems;
  if (kc::has_secret(kc::kHubService, "a")) problems += "has_secret was true; ";
  auto read = kc::read_secret(kc::kHubService, "a");
  auto store = kc::store_secret(kc::kHubService, "a", "secret");
  auto remove = kc::delete_secret(kc::kHubService, "a");
  struct Case {
    bool failed;
    const rudivedava::Error* error;
    std::string prefix;
  };
  const Case cases[] = {
      {!read.has_value(), read.has_value() ? nullptr : &read.error(),
       "cannot read the secret from the OS credential store: "},
      {!store.has_value(), store.has_value() ? nullptr : &store.error(),
       "cannot save the secret in the OS credential store: "},
      {!remove.has_value(), remove.has_value() ? nullptr : &remove.error(),
       "cannot remove the secret from the OS credential store: "},
  };
  for (const Case& c : cases) {
    if (!c.failed) {
      problems += "succeeded: " + c.prefix + "; ";
      continue;
    }
    const std::string& text = c.error->text();
    if (!text.starts_with(c.prefix)) problems += "wrong text: " + text + "; ";
    if (c.error->category() != rudivedava::Category::unavailable) problems += "not unavailable: " + text + "; ";
    if (text.find("start a keyring") == std::string::npos) problems += "no fix: " + text + "; ";
  }
  return problems;
}

TEST(KeychainWithoutStore, FailsAsUnavailableWithAFix) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string problems = no_store_problems();
        std::fputs(problems.c_str(), stderr);
        std::exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
