// Every protocol against its reply fixtures (each paired with the reply and
// usage it must give) and against the exact bytes of the request it builds
// for one small conversation.

#include <algorithm>

#include "assistant/protocol/wire.hpp"
#include "wire_support.hpp"

namespace rudivedava::assistant::protocol::testing {
namespace {

struct Protocol {
  const char* dir;
  const char* provider;
  const char* model;
  const char* round;  // the fixture whose tool calls the small conversation answers
  std::uint8_t image_style;
  std::vector<std::pair<std::string, std::string>> headers;
};

const std::vector<Protocol>& protocols() {
  static const std::vector<Protocol> all = {
      {"chat", "groq", "qwen/qwen3.8-27b", nullptr, 1, {}},
      {"responses", "openai", "gpt-6.1-sol", "tool_calls", 0, {{"content-type", "application/json"}}},
      {"messages",
       "anthropic",
       "claude-sonnet-5-5",
       "tool_calls",
       0,
       {{"content-type", "application/json"}, {"anthropic-version", "2023-06-01"}}},
      {"generate", "gemini", "gemini-3.8-flash", "tool_calls", 3, {{"content-type", "application/json"}}},
      {"converse",
       "bedrock",
       "global.anthropic.claude-sonnet-5-5",
       "minted_id",
       0,
       {{"content-type", "application/json"}}},
  };
  return all;
}

TEST(WireFixtures, EveryReplyReadsAsItsExpectation) {
  for (std::size_t index = 0; index < protocols().size(); ++index) {
    const Protocol& p = protocols()[index];
    std::vector<std::filesystem::path> replies;
    for (const auto& entry : std::filesystem::directory_iterator(providers_dir() / p.dir)) {
      if (entry.path().string().ends_with(".reply.json")) replies.push_back(entry.path());
    }
    std::sort(replies.begin(), replies.end());
    EXPECT_GE(replies.size(), 10u) << p.dir;
    for (const auto& path : replies) {
      std::string name = path.filename().string();
      name.resize(name.size() - std::string_view(".reply.json").size());
      Value expected = read_json(path.parent_path() / (name + ".expected.json"));
      const std::string provider = expected.value("provider", std::string(p.provider));
      const std::string model = expected.value("model", std::string(p.model));
      expected.erase("provider");
      expected.erase("model");
      auto w = wire(pid(provider), model);
      ASSERT_EQ(w->wire_kind(), index) << name;
      const auto r = w->parse(read_json(path), {{"x-request-id", "req-1"}});
      Value actual = outcome_json(r);
      if (!expected.contains("error") && !expected.contains("wire_value")) actual.erase("wire_value");
      EXPECT_EQ(actual, expected) << p.dir << "/" << name;
      if (!r) {
        EXPECT_FALSE(r.error().status) << name;
        EXPECT_FALSE(r.error().provider_message) << name;
        EXPECT_FALSE(r.error().show_message) << name;
      }
    }
  }
}

TEST(WireFixtures, ASmallConversationBuildsTheGoldenRequest) {
  for (std::size_t index = 0; index < protocols().size(); ++index) {
    Protocol p = protocols()[index];
    if (index == 0) {  // chat: a dialect with every option (reasoning object, required parameters, a title header)
      p = Protocol{"chat",
                   "openrouter",
                   "anthropic/claude-sonnet-5.5",
                   "tool_calls",
                   1,
                   {{"content-type", "application/json"}, {"X-OpenRouter-Title", "Rudivedava"}}};
    }
    Session s(p.provider, p.model);
    s.settings.effort = provider::Effort::medium;
    Conversation c = s.conversation({overview_tool()});
    ASSERT_TRUE(c.append_user("Show me the cameras.", *s.w));
    ASSERT_TRUE(c.mark_sent());
    WireReply reply = fixture_reply(*s.w, p.dir, p.round);
    const std::vector<CallRecord> calls = reply.calls;
    ASSERT_FALSE(calls.empty()) << p.dir;
    ASSERT_TRUE(c.push_reply(std::move(reply))) << p.dir;
    ASSERT_TRUE(c.append_results(round_results(calls), *s.w, images_on(p.image_style))) << p.dir;
    ASSERT_TRUE(c.append_user("Now take one photo.", *s.w)) << p.dir;
    auto request = s.w->build(s.context(provider::Effort::high), c);
    ASSERT_TRUE(request) << p.dir << " " << http::kind_word(request.error().kind);
    expect_golden(providers_dir() / p.dir / "request.golden.json", std::string(request->body.view()) + "\n");
    EXPECT_EQ(request->headers, p.headers) << p.dir;
    EXPECT_EQ(request->url, s.endpoint.url);
    EXPECT_EQ(request->auth, &s.auth);
  }
}

}  // namespace
}  // namespace rudivedava::assistant::protocol::testing
