// The assistant settings worker: requests answered in order over a spy of
// its services (stale checks skipped, keys handed back only after a failed
// store, failed saves remembered for Flush), the environment a load reads,
// how failures read, and the services of this computer against a real
// Secret Service and a loopback provider.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "assistant/http/provider_error.hpp"
#include "fixtures/files.hpp"
#include "fixtures/http_server.hpp"
#include "fixtures/keyring.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "gui/features/assistant/settings/settings.hpp"
#include "json/json.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::features::assistant::settings {
namespace {

using namespace std::chrono_literals;
namespace http = rudivedava::assistant::http;
const ProviderId openai = ProviderId::at(0), gemini = ProviderId::at(2), custom = ProviderId::at(21);

// Records each call; store and save fail for the providers named.
class Spy final : public Services {
 public:
  std::mutex lock;
  std::vector<std::string> calls;
  std::set<ProviderId> store_fails, save_fails;
  Removal removal;

  void note(std::string c) {
    std::lock_guard g(lock);
    calls.push_back(std::move(c));
  }
  Snapshot load() override {
    note("load");
    return {};
  }
  std::uint64_t revision() const override { return 0; }
  std::optional<std::string> save(ProviderId p, const ProviderSettings&, bool) override {
    note("save");
    if (save_fails.contains(p)) return std::string(kSaveFailed);
    return std::nullopt;
  }
  CredentialStatus status(ProviderId, const ProviderSettings&) override {
    note("status");
    return {"OS credential store", {}, true};
  }
  std::optional<std::string> store(ProviderId p, std::string_view) override {
    note("store");
    if (store_fails.contains(p)) return std::string(kStoreFailed);
    return std::nullopt;
  }
  Removal remove(ProviderId) override {
    note("remove");
    return removal;
  }
  TestOutcome test(ProviderId, const ProviderSettings&, bool, std::atomic<bool>& cancel) override {
    note("test");
    if (cancel.load()) return {TestFailure{"cancelled", std::nullopt}};
    return {};
  }
  std::optional<std::string> profile_region(std::string_view) override { return "eu-west-1"; }
};

struct Running {
  runtime::Threads threads;
  std::shared_ptr<Spy> spy = std::make_shared<Spy>();
  worker::Counter revision = std::make_shared<std::atomic<std::uint64_t>>(5);
  std::optional<worker::Ends> ends;
  Running() {
    auto started = worker::start(threads, spy, revision);
    EXPECT_TRUE(started);
    ends.emplace(std::move(*started));
  }
  Reply ask(Request r) {
    EXPECT_TRUE(ends->requests.send(std::move(r)));
    auto [got, answer] = ends->replies.recv_until(std::chrono::steady_clock::now() + 10s);
    if (answer) return std::move(*answer);
    ADD_FAILURE() << "no reply";
    return reply::Status{};
  }
  std::optional<std::string> flush() {
    auto [tx, rx] = jobs::OneShot<std::optional<std::string>>::make();
    std::promise<std::optional<std::string>> got;
    auto f = got.get_future();
    rx.on_ready([&](std::optional<std::optional<std::string>> v) { got.set_value(v ? *v : std::string("gone")); });
    EXPECT_TRUE(ends->requests.send(request::Flush{std::make_shared<FlushAnswer>(std::move(tx))}));
    EXPECT_EQ(f.wait_for(10s), std::future_status::ready);
    return f.get();
  }
  std::vector<std::string> calls() {
    std::lock_guard g(spy->lock);
    return std::exchange(spy->calls, {});
  }
};

TEST(AssistantSettingsWorkerLoop, AStatusCheckThatLostItsMeaningIsSkipped) {
  Running w;
  auto stale = std::get<reply::Status>(w.ask(request::Status{openai, 4, {}}));
  EXPECT_FALSE(stale.status);
  auto current = std::get<reply::Status>(w.ask(request::Status{openai, 5, {}}));
  EXPECT_TRUE(current.status);
  EXPECT_EQ(w.calls(), std::vector<std::string>{"status"});
}

TEST(AssistantSettingsWorkerLoop, AKeyIsHandedBackOnlyAfterAFailedStoreAndNoTestRuns) {
  Running w;
  w.spy->store_fails = {gemini};
  auto failed = std::get<reply::Key>(w.ask(request::Store{gemini, {}, sys::SecretBuffer("sk-abc"), 3}));
  EXPECT_EQ(failed.outcome, KeyOutcome::failed);
  EXPECT_EQ(failed.error, std::string(kStoreFailed));
  ASSERT_TRUE(failed.returned);
  EXPECT_EQ(failed.returned->key.view(), "sk-abc");
  EXPECT_EQ(failed.returned->revision, 3u);
  EXPECT_EQ(w.calls(), std::vector<std::string>{"store"}) << "no status after a failed store";

  auto stored = std::get<reply::Key>(w.ask(request::Store{openai, {}, sys::SecretBuffer("sk-abc"), 3}));
  EXPECT_EQ(stored.outcome, KeyOutcome::stored);
  EXPECT_FALSE(stored.returned);
  EXPECT_TRUE(stored.status);

  auto untested = std::get<reply::Tested>(w.ask(request::Test{gemini, {}, HeldKey{sys::SecretBuffer("sk-x"), 7}}));
  EXPECT_FALSE(untested.stored);
  ASSERT_TRUE(untested.outcome.failure);
  EXPECT_EQ(untested.outcome.failure->message, kStoreFailed);
  ASSERT_TRUE(untested.returned);
  EXPECT_EQ(untested.returned->revision, 7u);
  auto tested = std::get<reply::Tested>(w.ask(request::Test{openai, {}, HeldKey{sys::SecretBuffer("sk-x"), 7}}));
  EXPECT_TRUE(tested.stored);
  EXPECT_TRUE(tested.outcome.passed());
  w.calls();
  std::get<reply::Tested>(w.ask(request::Test{openai, {}, std::nullopt}));
  EXPECT_EQ(w.calls(), std::vector<std::string>{"test"}) << "no key: no store and no status";
}

TEST(AssistantSettingsWorkerLoop, ARemovedKeyIsRemovedEvenWhenOnlyTheFileMarkFailed) {
  Running w;
  w.spy->removal.mark_error = std::string(kSaveFailed);
  auto removed = std::get<reply::Key>(w.ask(request::Remove{openai, {}}));
  EXPECT_EQ(removed.outcome, KeyOutcome::removed);
  EXPECT_EQ(removed.mark_error, std::string(kSaveFailed));
  EXPECT_TRUE(removed.status);
  w.spy->removal = {std::string(kRemoveFailed), std::nullopt};
  auto failed = std::get<reply::Key>(w.ask(request::Remove{openai, {}}));
  EXPECT_EQ(failed.outcome, KeyOutcome::failed);
  EXPECT_EQ(failed.error, std::string(kRemoveFailed));
}

TEST(AssistantSettingsWorkerLoop, FlushNamesAProviderWhoseLatestSaveFailed) {
  Running w;
  EXPECT_EQ(w.flush(), std::nullopt);
  w.spy->save_fails = {openai};
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(std::get<reply::Saved>(w.ask(request::Save{openai, {}, false})).error);
  EXPECT_EQ(w.flush(), std::string(kSaveFailed));
  w.spy->save_fails.clear();
  EXPECT_FALSE(std::get<reply::Saved>(w.ask(request::Save{openai, {}, false})).error);
  EXPECT_EQ(w.flush(), std::nullopt);
}

TEST(AssistantSettingsWorkerLoop, TheWorkerEndsWhenTheSectionLetsGoOfItsRequests) {
  runtime::Threads threads(std::chrono::milliseconds(500));
  auto started = worker::start(threads, std::make_shared<Spy>(), std::make_shared<std::atomic<std::uint64_t>>(0));
  ASSERT_TRUE(started);
  started->requests = worker::Requests::make().first;  // the old sender goes
  auto [got, r] = started->replies.recv_until(std::chrono::steady_clock::now() + 10s);
  EXPECT_EQ(got, worker::Replies::Receiver::Status::closed);
  EXPECT_TRUE(threads.stop().empty());
}

TEST(AssistantSettingsEnvironment, CredentialsAndValuesCountOnlyWhenSetAndNotEmpty) {
  struct Case {
    std::map<std::string, std::string> env;
    bool bedrock;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {{{"AWS_ACCESS_KEY_ID", "AKIA"}, {"AWS_SECRET_ACCESS_KEY", ""}}, false, {"AWS_ACCESS_KEY_ID"}},
      {{{"AWS_ACCESS_KEY_ID", "AKIA"}, {"AWS_SECRET_ACCESS_KEY", "s"}}, true, {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY"}},
      {{{"AWS_PROFILE", "work"}}, true, {"AWS_PROFILE"}},
      {{{"AWS_PROFILE", ""}, {"OPENAI_API_KEY", "sk"}}, false, {"OPENAI_API_KEY"}},
  };
  for (const auto& c : cases) {
    auto env = read_environment([&](std::string_view n) -> std::optional<std::string> {
      auto it = c.env.find(std::string(n));
      return it == c.env.end() ? std::nullopt : std::optional(it->second);
    });
    EXPECT_EQ(env.credentials.contains(kBedrock), c.bedrock);
    EXPECT_EQ(env.names, c.names);
    EXPECT_EQ(env.values.contains("AWS_PROFILE"), c.env.contains("AWS_PROFILE") && !c.env.at("AWS_PROFILE").empty());
  }
}

TEST(AssistantSettingsFailure, AProviderRefusalKeepsItsWordsApartAndOtherFailuresAreRedacted) {
  http::ProviderError refusal;
  refusal.kind = http::ProviderErrorKind::rejected;
  refusal.status = 400;
  refusal.provider_message = "model x is not available";
  const Error e = http::ProviderError::error(refusal);

  const TestFailure other = test_failure(custom, e);
  EXPECT_EQ(other.message, e.what());
  EXPECT_EQ(other.provider_message, "model x is not available");
  const TestFailure local = test_failure(kOnDevice, e);
  EXPECT_EQ(local.message, "model x is not available");
  EXPECT_FALSE(local.provider_message);

  const TestFailure leaked = test_failure(custom, Error("could not reach https://user:hunter2@gateway.example.com/v1"));
  EXPECT_EQ(leaked.message.find("hunter2"), std::string::npos) << leaked.message;
  EXPECT_EQ(test_failure(custom, Error("")).message, kTestFailed);
}

// The services of this computer under a private state folder.
struct NativeFixture : ::testing::Test {
  rdv_fixtures::TempDir dir{"rdv-ai-settings"};
  rdv_fixtures::ScopedEnv session{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  rdv_fixtures::ScopedEnv key{"RUDIVEDAVA_AI_API_KEY", std::nullopt};
  runtime::Threads threads;
  std::shared_ptr<Services> native = native_services(threads);
};

std::string chat_reply(const json::Value& message, std::string_view finish) {
  json::Value reply{{"id", "r"},
                    {"choices", json::Value::array({{{"index", 0}, {"message", message}, {"finish_reason", finish}}})},
                    {"usage", {{"prompt_tokens", 1}, {"completion_tokens", 1}}}};
  return rdv_fixtures::http_response(200, "OK", json::dump(reply), "Content-Type: application/json\r\n");
}

// A loopback provider answering chat requests from a script.
class Provider {
 public:
  Provider()
      : server_([this](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest& r) {
          if (r.method == "GET") {
            c.send(rdv_fixtures::http_response(200, "OK", R"({"data":[]})", "Content-Type: application/json\r\n"));
            return;
          }
          std::string next;
          {
            std::lock_guard g(lock_);
            next = script_.empty() ? rdv_fixtures::http_response(500, "No", "{}", "") : script_.front();
            if (!script_.empty()) script_.pop_front();
            ++chats_;
            asked_.notify_all();
          }
          if (next == kHold) return c.hold();
          c.send(next);
        }) {}
  // A reply that never comes: the request waits until the client leaves.
  static constexpr std::string_view kHold = "hold";
  void push(std::string r) {
    std::lock_guard g(lock_);
    script_.push_back(std::move(r));
  }
  // Whether `n` chat requests arrived within 20 s.
  bool wait_chats(int n) {
    std::unique_lock g(lock_);
    return asked_.wait_for(g, 20s, [&] { return chats_ >= n; });
  }
  std::string base_url() const { return server_.url("/v1"); }

 private:
  std::mutex lock_;
  std::condition_variable asked_;
  std::deque<std::string> script_;
  int chats_ = 0;
  rdv_fixtures::HttpServer server_;
};

// The model's one call of the connection test's tool.
std::string test_tool_call() {
  json::Value call{{"id", "call_1"},
                   {"type", "function"},
                   {"function", {{"name", "rudivedava_test"}, {"arguments", R"({"value":"rudivedava-test"})"}}}};
  return chat_reply({{"role", "assistant"}, {"content", nullptr}, {"tool_calls", json::Value::array({call})}},
                    "tool_calls");
}

TEST_F(NativeFixture, AConnectionTestOfACustomServerPassesOrReadsTheRefusal) {
  Provider provider;
  ProviderSettings s;
  s.model = "m1";
  s.base_url = provider.base_url();
  provider.push(test_tool_call());
  provider.push(chat_reply({{"role", "assistant"}, {"content", "All good."}}, "stop"));
  std::atomic<bool> going{false};
  EXPECT_TRUE(native->test(custom, s, false, going).passed());

  provider.push(rdv_fixtures::http_response(401, "Unauthorized", R"({"error":{"message":"bad key sk-live-0123456789abcdefghijklmnop"}})",
                                            "Content-Type: application/json\r\n"));
  const TestOutcome refused = native->test(custom, s, false, going);
  ASSERT_TRUE(refused.failure);
  EXPECT_EQ(refused.failure->message.find("sk-live-0123456789"), std::string::npos);
  if (refused.failure->provider_message) {
    EXPECT_EQ(refused.failure->provider_message->find("sk-live-0123456789"), std::string::npos);
  }

  provider.push(rdv_fixtures::http_response(200, "OK", "not json", "Content-Type: application/json\r\n"));
  EXPECT_TRUE(native->test(custom, s, false, going).failure);

  // Given up before it asks: no answer is waited for.
  std::atomic<bool> given_up{true};
  EXPECT_TRUE(native->test(custom, s, false, given_up).failure);
}

// Test camera images passes a model that says the picture is red, and no
// other: one that says it is not, or that it sees no image, fails with the
// colour message. One that never answers is given up by Cancel.
TEST_F(NativeFixture, TheImageTestPassesOnlyAnAnswerThatSaysRedAndCancelEndsOneNeverGiven) {
  Provider provider;
  ProviderSettings s;
  s.model = "m1";
  s.base_url = provider.base_url();
  const struct {
    std::string answer;
    bool passes;
  } cases[] = {{"The image is red.", true},
               {"It is not red.", false},
               {"I cannot see images, so I cannot tell whether it is red.", false},
               {std::string(1 << 20, '\x07'), false}};
  for (const auto& c : cases) {
    provider.push(test_tool_call());
    provider.push(chat_reply({{"role", "assistant"}, {"content", c.answer}}, "stop"));
    std::atomic<bool> going{false};
    const TestOutcome outcome = native->test(custom, s, true, going);
    EXPECT_EQ(outcome.passed(), c.passes) << c.answer.substr(0, 60);
    if (!c.passes && outcome.failure) {
      EXPECT_EQ(outcome.failure->message,
                "The provider did not name the generated image's colour. Check the model's image support.");
    }
  }

  provider.push(test_tool_call());
  provider.push(std::string(Provider::kHold));
  std::atomic<bool> cancel{false};
  auto tested = std::async(std::launch::async, [&] { return native->test(custom, s, true, cancel); });
  ASSERT_TRUE(provider.wait_chats(static_cast<int>(2 * std::size(cases) + 2))) << "the picture was never sent";
  cancel = true;
  ASSERT_EQ(tested.wait_for(30s), std::future_status::ready) << "Cancel did not end the waiting image test";
  EXPECT_TRUE(tested.get().failure);
}

TEST_F(NativeFixture, AKeyGoesToTheCredentialStoreAndIsRemovedFromIt) {
  if (!rdv_fixtures::keyring().ready()) GTEST_SKIP() << rdv_fixtures::keyring().reason();
  constexpr std::string_view kKey = "sk-live-0123456789abcdefghijklmnop";
  ASSERT_EQ(native->store(openai, kKey), std::nullopt);
  EXPECT_TRUE(native->status(openai, {}).ready);
  EXPECT_TRUE(native->load().settings.providers[openai].saved_key);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    if (entry.is_regular_file()) {
      EXPECT_EQ(rdv_fixtures::file_text(entry.path()).find(kKey), std::string::npos);
    }
  const Removal removal = native->remove(openai);
  EXPECT_FALSE(removal.error);
  EXPECT_FALSE(removal.mark_error);
  EXPECT_FALSE(native->status(openai, {}).ready);
  EXPECT_FALSE(native->load().settings.providers[openai].saved_key);
  EXPECT_EQ(native->remove(kOnDevice).error, std::string(kRemoveFailed));
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::settings
