// Saved camera sign-ins over an injectable password store, and once over
// the real credential store in a private keyring.
#include "fixtures/files.hpp"
#include "logins/store/logins.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <sstream>

#include "fixtures/error_of.hpp"
#include "fixtures/keyring.hpp"
#include "fixtures/temp_dir.hpp"
#include "statefile/statefile.hpp"

using namespace rudivedava;
using namespace rudivedava::logins;
using rdv_fixtures::error_of;

namespace {

class FakeStore : public Store {
 public:
  std::map<std::string, std::string, std::less<>> items;
  bool fail_read = false, fail_write = false, fail_remove = false;
  int writes = 0;

  Result<std::optional<std::string>> read(std::string_view account) override {
    if (fail_read) return unexpected(Error("store is locked"));
    auto it = items.find(account);
    if (it == items.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Result<std::monostate> write(std::string_view account, std::string_view value) override {
    if (fail_write) return unexpected(Error("store refused"));
    ++writes;
    items[std::string(account)] = value;
    return std::monostate{};
  }
  Result<std::monostate> remove(std::string_view account) override {
    if (fail_remove) return unexpected(Error("store refused"));
    items.erase(std::string(account));
    return std::monostate{};
  }
};

void put(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
  ::chmod(p.c_str(), 0600);
}

class LoginsTest : public ::testing::Test {
 protected:
  rdv_fixtures::TempDir tmp{"rdv-logins"};
  std::filesystem::path dir = tmp.path() / "state";
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  Logins logins{dir, store};
  const std::string key = "rtsp://192.0.2.7:554/live";
};

TEST_F(LoginsTest, NothingSavedYet) {
  EXPECT_TRUE(Logins::read(dir).logins.empty());
  EXPECT_FALSE(logins.is_saved(key));
  EXPECT_TRUE(std::holds_alternative<NothingSaved>(logins.remembered(key)));
  try {
    logins.forget(key);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "no saved sign-in for " + key + "; list them with `rudivedava login list`");
    EXPECT_EQ(e.category(), Category::unavailable);
  }
  Logins without(dir, nullptr);
  EXPECT_EQ(error_of([&] { without.save(key, Login("u", "p")); }),
            "saving camera passwords in the OS credential store is unsupported in this build; put the credentials in "
            "the address instead");
  EXPECT_TRUE(std::holds_alternative<NothingSaved>(without.remembered(key)));
}

TEST_F(LoginsTest, SaveKeepsThePasswordOutOfTheFileAndRemembersIt) {
  auto [entry, replaced] = logins.save(key, Login("ad min", "s3cret-pass"));
  EXPECT_FALSE(replaced);
  EXPECT_EQ(store->items.at("ad%20min@" + key), "v1:s3cret-pass");
  const std::string text = rdv_fixtures::file_text(dir / "camera-logins.json");
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text, "{\n  \"version\": 1,\n  \"logins\": [\n    {\n      \"address\": \"" + key +
                      "\",\n      \"user\": \"ad min\",\n      \"saved_at\": \"" + entry.saved_at + "\"\n    }\n  ]\n}");
  EXPECT_EQ(entry.saved_at.size(), 20u);
  EXPECT_EQ(entry.saved_at.back(), 'Z');
  struct stat st{};
  ASSERT_EQ(::stat((dir / "camera-logins.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto remembered = logins.remembered(key);
  ASSERT_TRUE(std::holds_alternative<Login>(remembered));
  EXPECT_EQ(std::get<Login>(remembered).user, "ad min");
  EXPECT_EQ(std::get<Login>(remembered).password, "s3cret-pass");
}

TEST_F(LoginsTest, SavingAgainReplacesAndDropsAnotherUsersPassword) {
  logins.save(key, Login("alice", "pw-alice"));
  logins.touch(key);
  ASSERT_TRUE(logins.entry(key)->last_used_at);
  EXPECT_TRUE(logins.save(key, Login("alice", "pw-alice-2")).second);
  EXPECT_FALSE(logins.entry(key)->last_used_at);  // a new save resets the use
  EXPECT_TRUE(logins.save(key, Login("bob", "pw-bob")).second);
  EXPECT_EQ(store->items.count("alice@" + key), 0u);
  EXPECT_EQ(store->items.at("bob@" + key), "v1:pw-bob");
  ASSERT_EQ(Logins::read(dir).logins.size(), 1u);
  EXPECT_EQ(logins.entry(key)->user, "bob");
}

TEST_F(LoginsTest, CredentialStoreFirst) {
  store->fail_write = true;
  EXPECT_EQ(error_of([&] { logins.save(key, Login("u", "pw")); }), "store refused");
  EXPECT_FALSE(std::filesystem::exists(dir / "camera-logins.json"));
}

TEST_F(LoginsTest, EntriesStaySortedByBytesAndTouchChangesOnlyItsOwn) {
  for (const char* k : {"rtsp://b:554/", "rtsp://B:554/", "rtsp://a:554/"}) logins.save(k, Login("u", "p"));
  logins.touch("rtsp://b:554/");
  logins.touch("rtsp://nobody:554/");
  auto list = Logins::read(dir).logins;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].address, "rtsp://B:554/");
  EXPECT_EQ(list[1].address, "rtsp://a:554/");
  EXPECT_EQ(list[2].address, "rtsp://b:554/");
  EXPECT_FALSE(list[0].last_used_at);
  EXPECT_FALSE(list[1].last_used_at);
  EXPECT_TRUE(list[2].last_used_at);
  EXPECT_EQ(login_json_text(list[2]).find("{\"address\":\"rtsp://b:554/\",\"user\":\"u\",\"saved_at\":"), 0u);
}

TEST_F(LoginsTest, TouchGivesUpWhileAnotherHolderHasTheList) {
  logins.save(key, Login("u", "p"));
  auto lock = statefile::Lock::open(dir / "camera-logins.lock", {}, "test");
  lock.wait();
  pid_t child = ::fork();
  if (child == 0) {
    logins.touch(key);  // another process: the flock is held by the parent
    ::_exit(Logins::read(dir).logins[0].last_used_at ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(LoginsTest, RememberedTellsMissingDamagedAndFailingStoresApart) {
  logins.save(key, Login("u", "pw-one"));
  store->items.clear();
  auto missing = logins.remembered(key);
  ASSERT_TRUE(std::holds_alternative<PasswordMissing>(missing));
  EXPECT_EQ(std::get<PasswordMissing>(missing).user, "u");
  store->items["u@" + key] = "pw-one";
  EXPECT_EQ(error_of([&] { logins.remembered(key); }), "saved sign-in has an unknown format; sign in again");
  store->fail_read = true;
  try {
    logins.remembered(key);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(),
              "cannot read the saved sign-in for 192.0.2.7/live from the OS credential store: store is locked; unlock "
              "it and try again");
    EXPECT_EQ(e.category(), Category::operation_failed);
  }
}

TEST_F(LoginsTest, ForgetReportsWhetherThePasswordWent) {
  logins.save(key, Login("u", "pw"));
  EXPECT_TRUE(logins.forget(key));
  EXPECT_TRUE(store->items.empty());
  logins.save(key, Login("u", "pw"));
  store->fail_remove = true;
  EXPECT_FALSE(logins.forget(key));
  EXPECT_FALSE(logins.is_saved(key));
}

TEST_F(LoginsTest, TheListIsBoundedAndAFailedSaveRestoresThePassword) {
  List full;
  for (int i = 0; i < 1024; ++i) {
    full.logins.push_back(Entry{fmt::format("rtsp://h{:04}:554/", i), "u", "2026-01-01T00:00:00Z", std::nullopt});
  }
  Logins::write(dir, full);
  store->items["u@rtsp://new:554/"] = "v1:older";
  EXPECT_EQ(error_of([&] { logins.save("rtsp://new:554/", Login("u", "newer")); }),
            "too many saved camera sign-ins (maximum 1024)");
  EXPECT_EQ(store->items.at("u@rtsp://new:554/"), "v1:older");
  EXPECT_EQ(error_of([&] { logins.save("rtsp://other:554/", Login("u", "newer")); }),
            "too many saved camera sign-ins (maximum 1024)");
  EXPECT_EQ(store->items.count("u@rtsp://other:554/"), 0u);
  EXPECT_TRUE(logins.save("rtsp://h0005:554/", Login("u", "again")).second);  // replacing fits
}

TEST_F(LoginsTest, ReadingRefusesDamagedLists) {
  std::filesystem::create_directories(dir);
  const auto path = dir / "camera-logins.json";
  const std::string invalid = "invalid saved camera sign-in list " + path.string() + ": ";
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"version":2,"logins":[]})", "unsupported saved camera sign-in list version"},
      {R"({"version":1,"logins":[{"address":"a","user":"u","saved_at":"t","x":1}]})",
       invalid +
           "unknown field `x`, expected one of `address`, `user`, `saved_at`, `last_used_at` at line 1 column 67"},
      {R"({"version":1})", invalid + "missing field `logins` at line 1 column 13"},
      {R"({"version":1,"logins":[]} x)", invalid + "trailing characters at line 1 column 27"},
      {R"( {"version":1,"logins":[{"address":"a","user":"u","saved_at":"t","last_used_at":null}]} )", ""},
      {"{\"version\":1,\"logins\":[]}" + std::string(kMaxListBytes - 25, ' '), ""},
      {"{\"version\":1,\"logins\":[]}" + std::string(kMaxListBytes - 24, ' '),
       "the saved camera sign-in list is too large"},
  };
  for (const auto& c : cases) {
    put(path, c.text);
    std::string err = error_of([&] { Logins::read(dir); }, "");
    EXPECT_EQ(err, c.error) << c.text.substr(0, 80);
  }
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(error_of([&] { logins.save(key, Login("u", "p")); }),
            "session directory must be private (chmod 700 " + dir.string() + ")");
}

// The real credential store: a sign-in saved by one process is remembered
// by the next, and forgetting removes the password from the keyring.
TEST(SystemLogins, SurviveARestartInTheRealStore) {
  static rdv_fixtures::Keyring keyring;
  if (!keyring.ready()) GTEST_SKIP() << "no private Secret Service: " << keyring.reason();
  rdv_fixtures::TempDir tmp{"rdv-logins"};
  ::setenv("RUDIVEDAVA_SESSION_DIR", tmp.path().c_str(), 1);
  const std::string key = "rtsp://192.0.2.8:554/";
  pid_t child = ::fork();
  if (child == 0) {
    try {
      Logins::system().save(key, Login("viewer", "real-store-pw"));
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(rdv_fixtures::file_text(tmp.path() / "camera-logins.json").find("real-store-pw"), std::string::npos);
  Logins logins = Logins::system();
  auto remembered = logins.remembered(key);
  ASSERT_TRUE(std::holds_alternative<Login>(remembered));
  EXPECT_EQ(std::get<Login>(remembered).password, "real-store-pw");
  EXPECT_TRUE(logins.forget(key));
  EXPECT_EQ(SystemStore().read(account("viewer", key)).value(), std::nullopt);
  ::unsetenv("RUDIVEDAVA_SESSION_DIR");
}

}  // namespace
