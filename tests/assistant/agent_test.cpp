// The agent's dependencies and request guards: the clock that never goes
// back nor tears under many readers, stoppable waits, the Google refresh's
// early refusals, the context time, the credential echo test, text sizes,
// images per protocol, the time left, and model metadata requests.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <fmt/format.h>

#include "assistant/agent/deps.hpp"
#include "assistant/agent/guards.hpp"
#include "assistant/fake_source.hpp"
#include "fixtures/tool_context.hpp"

namespace rudivedava::assistant::agent {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct FixedClock final : Clock {
  std::uint64_t now = 0;
  std::uint64_t now_ms() const override { return now; }
  bool wait(Duration, const Stop&) const override { return true; }
};

// Answers every request with one body and keeps what was sent.
struct Recording final : http::Transport {
  struct Seen {
    std::string method, url, body;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  std::vector<Seen> seen;
  std::string body = R"({"id":"m"})";
  std::variant<http::TransportResponse, http::ProviderError> send(const http::ProviderRequest& r,
                                                                  const std::atomic<bool>&) override {
    seen.push_back({r.method, r.url, std::string(r.body.view()), r.headers});
    return http::TransportResponse{200, {}, body};
  }
};

Deps with(std::shared_ptr<const Clock> clock, std::shared_ptr<http::Transport> transport = nullptr) {
  Deps deps;
  deps.clock = std::move(clock);
  if (transport) deps.http = std::make_shared<const http::Http>(http::Http::with_transport(std::move(transport)));
  return deps;
}

TEST(SystemClock, NeverGoesBackAndFollowsAWallClockAhead) {
  std::uint64_t wall = 10'000'000;
  auto mono = steady_clock::time_point{};
  SystemClock clock([&] { return wall; }, [&] { return mono; });
  EXPECT_EQ(clock.now_ms(), 10'000'000u);
  mono += milliseconds(50);
  wall -= 3'600'000;  // set back an hour
  EXPECT_EQ(clock.now_ms(), 10'000'050u);
  mono += milliseconds(10);
  EXPECT_EQ(clock.now_ms(), 10'000'060u);
  wall = 10'000'060 + 3'600'000;  // set forward an hour
  EXPECT_EQ(clock.now_ms(), wall);
  mono += milliseconds(5);
  EXPECT_EQ(clock.now_ms(), wall + 5);
}

// Readings from several threads while they move the anchor. The n-th wall
// reading is n * 2^44 ms, or 0 on every other call of a thread (a clock set
// back), and every monotonic reading a later millisecond whose low 20 bits
// are its call's n. So a reading is its call's wall reading or names the
// anchor it was projected from: the high part that anchor's n, the low part
// how far the monotonic clock moved past it. An anchor torn between two
// pairs names a monotonic reading of another call; a lost one, a set-back
// call reading lower than the one before it.
TEST(SystemClock, ReadingsFromManyThreadsNeverTearOrGoBack) {
  constexpr int kThreads = 8;
  constexpr std::uint64_t kCalls = 120'000;  // every call's n fits in 20 bits
  constexpr int kNameBits = 20;
  constexpr std::uint64_t kName = (std::uint64_t{1} << kNameBits) - 1;
  constexpr std::uint64_t kWallStep = std::uint64_t{1} << 44;
  // A tear needs a writer between a reader's two loads: rounds of fresh
  // clocks make missing one in every round unlikely.
  for (int round = 0; round < 4; ++round) {
    std::atomic<std::uint64_t> walls{0}, monos{0};
    thread_local std::uint64_t last_n = 0, last_wall = 0, last_mono = 0;
    SystemClock clock(
        [&] {
          last_n = walls.fetch_add(1) + 1;
          last_wall = last_wall == 0 ? last_n * kWallStep : 0;
          return last_wall;
        },
        [&] {
          last_mono = ((monos.fetch_add(1) + 1) << kNameBits) | (last_n & kName);
          return steady_clock::time_point(milliseconds(last_mono));
        });
    std::atomic<std::uint64_t> moved{0}, torn{0}, back{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        ++ready;
        while (ready.load() < kThreads) {
        }
        std::uint64_t previous = 0;
        for (std::uint64_t i = 0; i < kCalls; ++i) {
          const std::uint64_t now = clock.now_ms();
          if (now < previous) ++back;
          previous = now;
          if (now == last_wall) {
            ++moved;
            continue;
          }
          const std::uint64_t anchor_mono = last_mono - now % kWallStep;
          if ((anchor_mono & kName) != (now / kWallStep & kName)) ++torn;
        }
      });
    for (auto& t : threads) t.join();
    ASSERT_LE(walls.load(), kName);
    ASSERT_LT(monos.load(), kWallStep >> kNameBits);
    ASSERT_EQ(back.load(), 0u) << "round " << round;
    ASSERT_EQ(torn.load(), 0u) << "round " << round;
    // The anchor moved all along, not once.
    ASSERT_GT(moved.load(), kCalls / 2);
  }
}

TEST(SystemClock, WaitsUnlessStopped) {
  const auto& clock = *SystemClock::shared();
  Stop stop{false};
  EXPECT_TRUE(clock.wait(Duration::zero(), stop));
  stop = true;
  EXPECT_FALSE(clock.wait(std::chrono::hours(1), stop));
  stop = false;
  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(50));
    stop = true;
  });
  const auto start = steady_clock::now();
  EXPECT_FALSE(clock.wait(std::chrono::seconds(10), stop));
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(5));
  stopper.join();
}

TEST(NativeCredentials, GoogleRefreshRefusesEarlyWithoutAskingAnything) {
  auto source = std::make_shared<credentials::testing::FakeSource>();
  NativeCredentials resolver(source);
  Stop stop{false};
  const ProviderId vertex = *ProviderId::from_text("vertex");
  auto zero = resolver.refresh_vertex(vertex, Duration::zero(), stop);
  ASSERT_FALSE(zero);
  ASSERT_NE(zero.error().record<http::ProviderError>(), nullptr);
  EXPECT_EQ(zero.error().record<http::ProviderError>()->kind, http::ProviderErrorKind::timeout);
  stop = true;
  EXPECT_EQ(resolver.refresh_vertex(vertex, std::chrono::seconds(5), stop).error().text(),
            "The assistant task was stopped.");
  EXPECT_TRUE(source->calls.empty());

  stop = false;
  auto none = resolver.refresh_vertex(vertex, std::chrono::seconds(5), stop);  // no Google credentials anywhere
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), kGoogleSignInGone);
}

struct FixedContext final : ContextSource {
  tools::context::Context gather(const tools::context::ToolHost&) const override {
    auto ctx = rdv_fixtures::ContextBuilder().build();
    ctx.now_ms = 5;
    return ctx;
  }
};

struct NoHost final : tools::context::ToolHost {
  session::SessionSnapshot snapshot() const override { return {}; }
  json::Value execute(std::optional<std::string>, session::SessionCommand) const override { return nullptr; }
  std::optional<std::string> actor_id() const override { return std::nullopt; }
  tools::context::SharedHost with_actor(session::SessionActor) const override { return nullptr; }
};

TEST(Deps, GatherTakesTheTimeFromTheClock) {
  auto clock = std::make_shared<FixedClock>();
  clock->now = 1'798'437'600'123;
  Deps deps = with(clock);
  deps.context = std::make_shared<FixedContext>();
  EXPECT_EQ(deps.gather(NoHost{}).now_ms, 1'798'437'600'123);
}

TEST(Guards, CredentialEchoesAreFoundThroughEscapes) {
  const std::string key = "sk-Echo42";
  std::string json_escaped;
  for (char c : key) json_escaped += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
  std::string once;
  for (char c : key) once += fmt::format("%{:02X}", static_cast<unsigned char>(c));
  std::string twice;
  for (char c : once) twice += c == '%' ? std::string("%25") : std::string(1, c);
  const std::vector<std::string_view> creds{key};
  struct Case {
    std::string text;
    bool found;
  };
  const Case cases[] = {
      {"echo " + key, true},          {json_escaped, true},      {twice, true},
      {"sk-Ec\\qho42", false},        {"SK-ECHO42", false},      {"nothing here", false},
  };
  for (const Case& c : cases) EXPECT_EQ(reveals_credential(c.text, creds), c.found) << c.text;
  EXPECT_FALSE(reveals_credential(key, {""}));

  EXPECT_TRUE(value_reveals_credential(json::Value{{"a", json::Value::array({1, json::Value{{key, true}}})}}, creds));
  EXPECT_FALSE(value_reveals_credential(json::Value{{"a", 1}}, creds));

  Auth auth{{}, credentials::HeaderCredential{"authorization", sys::SecretBuffer("Bearer " + key), {}}};
  const auto refused = check_reply(json::Value{{"error", {{"message", "bad key " + once}}}}, auth);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->kind, http::ProviderErrorKind::malformed);
  EXPECT_FALSE(refused->provider_message);
  EXPECT_FALSE(check_reply(json::Value{{"ok", true}}, auth));
}

TEST(Guards, TextBytesLeaveOutSignaturesAndImages) {
  EXPECT_EQ(text_bytes(json::parse(R"({"text":"abc","signature":"xyz"})")), 15u);
  EXPECT_EQ(text_bytes(json::parse(R"({"text":"abc"})")), 15u);
  EXPECT_EQ(text_bytes(json::parse(R"({"a":[{"thoughtSignature":"s","encrypted_content":"e"}]})")), 12u);  // {"a":[{}]}
  EXPECT_EQ(text_bytes(json::parse(R"({"inlineData":{"data":"QUFBQUFB"}})")),
            text_bytes(json::parse(R"({"inlineData":{}})")));
}

TEST(Guards, ImagesAreCountedInEveryProtocol) {
  struct Case {
    const char* body;
    std::uint64_t count, bytes;
  };
  const Case cases[] = {
      {R"({"content":[{"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"}},)"
       R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,BBBBBB"}}]})", 2, 10},
      {R"({"image_url":{"url":"https://example.com/cat.png"}})", 0, 0},
      {R"({"type":"input_image","image_url":"data:image/png;base64,AAAA"})", 1, 4},
      {R"({"image_url":"data:image/png,AAAA"})", 0, 0},
      {R"({"type":"image","source":{"type":"base64","data":"AAAAAAAA"}})", 1, 8},
      {R"({"type":"image","source":{"type":"url","url":"https://x"}})", 0, 0},
      {R"({"parts":[{"inlineData":{"mimeType":"image/png","data":"AAA"}},{"inlineData":{"mimeType":"x"}}]})", 1, 3},
      {R"({"content":[{"image":{"format":"png","source":{"bytes":"AAAAA"}}}]})", 1, 5},
  };
  for (const Case& c : cases) {
    std::uint64_t count = 0, bytes = 0;
    count_images(json::parse(c.body), count, bytes);
    EXPECT_EQ(count, c.count) << c.body;
    EXPECT_EQ(bytes, c.bytes) << c.body;
  }
  std::uint64_t count = UINT64_MAX, bytes = 0;
  count_images(json::parse(R"({"inlineData":{"data":"A"}})"), count, bytes);
  EXPECT_EQ(count, UINT64_MAX);
}

TEST(Guards, RemainingTimeBeforeADeadline) {
  auto clock = std::make_shared<FixedClock>();
  clock->now = 10'000;
  const Deps deps = with(clock);
  Stop stop{false};
  EXPECT_EQ(*remaining(deps, std::nullopt, stop), std::nullopt);
  EXPECT_EQ(**remaining(deps, 10'250, stop), milliseconds(250));
  auto late = remaining(deps, 9'999, stop);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().record<http::ProviderError>()->kind, http::ProviderErrorKind::timeout);
  EXPECT_FALSE(remaining(deps, 10'000, stop));
  stop = true;
  EXPECT_EQ(remaining(deps, std::nullopt, stop).error().text(), "The assistant task was stopped.");
}

TEST(Guards, ModelInfoAsksOnlyProvidersThatDescribeImages) {
  auto clock = std::make_shared<FixedClock>();
  auto transport = std::make_shared<Recording>();
  const Deps deps = with(clock, transport);
  Stop stop{false};
  const Auth none{};
  EXPECT_FALSE(model_info(deps, *ProviderId::from_text("openai"), "gpt-5", {}, none, std::nullopt, stop));
  EXPECT_TRUE(transport->seen.empty());

  ProviderSettings ollama;
  ollama.base_url = "http://127.0.0.1:11434/v1/";
  auto doc = model_info(deps, *ProviderId::from_text("ollama"), "qwen3.8:27b", ollama, none, std::nullopt, stop);
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["id"], "m");
  ASSERT_EQ(transport->seen.size(), 1u);
  EXPECT_EQ(transport->seen[0].method, "POST");
  EXPECT_EQ(transport->seen[0].url, "http://127.0.0.1:11434/api/show");
  EXPECT_EQ(json::parse(transport->seen[0].body), (json::Value{{"model", "qwen3.8:27b"}}));

  ProviderSettings anthropic;
  anthropic.base_url = "https://api.anthropic.com/v1";
  ASSERT_TRUE(model_info(deps, *ProviderId::from_text("anthropic"), "claude/x y", anthropic, none, std::nullopt, stop));
  EXPECT_EQ(transport->seen[1].method, "GET");
  EXPECT_EQ(transport->seen[1].url, "https://api.anthropic.com/v1/models/claude%2Fx%20y");

  clock->now = 100;
  EXPECT_FALSE(model_info(deps, *ProviderId::from_text("mistral"), "m", {}, none, 100, stop)) << "deadline reached";
  transport->body = "not json";
  EXPECT_FALSE(model_info(deps, *ProviderId::from_text("openrouter"), "m", {}, none, std::nullopt, stop));
  stop = true;
  const auto sent = transport->seen.size();
  EXPECT_FALSE(model_info(deps, *ProviderId::from_text("lmstudio"), "m", {}, none, std::nullopt, stop));
  EXPECT_EQ(transport->seen.size(), sent);
}

}  // namespace
}  // namespace rudivedava::assistant::agent
