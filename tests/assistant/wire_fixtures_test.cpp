// Every protocol against its reply fixtures (each paired with the reply and
// usage it must give) and against the exact bytes of the request it builds
// for one small conversation.

#include <algorithm>

#include "assistant/protocol/wire.hpp"
#include "wire_support.hpp"

namespace rudivedava::assistant::protocol::testing {
namespace {

// One row of test data per protocol. dir is the folder under providers_dir(), provider and model
// choose the wire unless a fixture overrides them, and headers is the exact list, order included,
// that a built request must carry.
struct Protocol {
  const char* dir;
  const char* provider;
  const char* model;
  const char* round;  // the fixture whose tool calls the small conversation answers
  std::uint8_t image_style;
  std::vector<std::pair<std::string, std::string>> headers;
};

const std::vector<Protocol>& protocols() {
  // Row order is part of the test: a row's index must equal wire_kind() of the wire made from it,
  // so a new protocol goes at the place of its kind. The chat row can hold a null round only
  // because the golden test replaces that row before the round reaches fixture_reply, where a null
  // pointer could not become a std::string_view.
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
      // The folder also holds the expectations and the golden requests, so only names with the
      // reply suffix are collected.
      if (entry.path().string().ends_with(".reply.json")) replies.push_back(entry.path());
    }
    // directory_iterator gives no defined order; sorting makes failures appear in the same order
    // on each run.
    std::sort(replies.begin(), replies.end());
    // With no replies in the folder the loop below would check nothing and still pass, so a
    // minimum count is required.
    EXPECT_GE(replies.size(), 10u) << p.dir;
    for (const auto& path : replies) {
      std::string name = path.filename().string();
      // Cuts the 11 characters of the suffix: "tool_calls.reply.json" has 21, which leaves
      // "tool_calls" to name the expectation file beside it.
      name.resize(name.size() - std::string_view(".reply.json").size());
      Value expected = read_json(path.parent_path() / (name + ".expected.json"));
      // An expectation may name another provider or model, so one folder can cover several
      // dialects. Both keys are erased afterwards because outcome_json does not produce them and
      // the comparison is of whole objects.
      const std::string provider = expected.value("provider", std::string(p.provider));
      const std::string model = expected.value("model", std::string(p.model));
      expected.erase("provider");
      expected.erase("model");
      auto w = wire(pid(provider), model);
      // An overriding provider must still lead to this row's protocol, otherwise the fixture would
      // be testing a different parser.
      ASSERT_EQ(w->wire_kind(), index) << name;
      const auto r = w->parse(read_json(path), {{"x-request-id", "req-1"}});
      Value actual = outcome_json(r);
      // wire_value is compared only where the expectation names it. If an error was expected but
      // the reply parsed, it stays in, so the mismatch prints the complete reply.
      if (!expected.contains("error") && !expected.contains("wire_value")) actual.erase("wire_value");
      EXPECT_EQ(actual, expected) << p.dir << "/" << name;
      // outcome_json reduces an error to its kind, so the other fields are checked here: a reply
      // that fails to parse must leave status, provider message and show_message unset.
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
    // A copy, since the first row is replaced as a whole for this test.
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
    // Medium in the settings differs from the high default given to context() below, so a golden
    // body that carries an effort shows which of the two was used.
    s.settings.effort = provider::Effort::medium;
    Conversation c = s.conversation({overview_tool()});
    ASSERT_TRUE(c.append_user("Show me the cameras.", *s.w));
    ASSERT_TRUE(c.mark_sent());
    WireReply reply = fixture_reply(*s.w, p.dir, p.round);
    // Copied before the reply is moved into the conversation, because round_results still needs
    // the ids and names afterwards.
    const std::vector<CallRecord> calls = reply.calls;
    // Without a call there would be no results to append, and the golden request would no longer
    // cover a tool round.
    ASSERT_FALSE(calls.empty()) << p.dir;
    ASSERT_TRUE(c.push_reply(std::move(reply))) << p.dir;
    ASSERT_TRUE(c.append_results(round_results(calls), *s.w, images_on(p.image_style))) << p.dir;
    ASSERT_TRUE(c.append_user("Now take one photo.", *s.w)) << p.dir;
    auto request = s.w->build(s.context(provider::Effort::high), c);
    ASSERT_TRUE(request) << p.dir << " " << http::kind_word(request.error().kind);
    // The newline belongs to the golden file and not to the request: the file is one byte longer
    // than the body.
    expect_golden(providers_dir() / p.dir / "request.golden.json", std::string(request->body.view()) + "\n");
    EXPECT_EQ(request->headers, p.headers) << p.dir;
    EXPECT_EQ(request->url, s.endpoint.url);
    // Compares addresses, not contents: the request points at the session's own auth, so the
    // session must outlive the request.
    EXPECT_EQ(request->auth, &s.auth);
  }
}


// Texts a writer can get wrong (quotes, backslashes, every control
// character, multi-byte UTF-8, DEL), tool calls answered with images and
// schemas with nested objects: each protocol's body must stay byte for byte
// the one on disk.
TEST(WireFixtures, RequestsWithImagesAndAwkwardTextsKeepTheirExactBytes) {
  std::string controls;
  // Gives the 31 characters 0x01 to 0x1f. NUL is left out.
  for (char c = 1; c < 0x20; ++c) controls.push_back(c);
  // A hex escape takes in every hex digit that follows it, so text placed directly after one must
  // not begin with 0-9 or a-f; "links" and the spaces are fine.
  const std::string awkward = "Kamera \xe2\x80\x9elinks\xe2\x80\x9c \xe7\x9b\xb8\xe6\x9c\xba \xf0\x9f\x93\xb7 \"q\" \\ / \x7f" + controls;
  // Besides the nested object, this schema has a type given as a list and a negative fraction as a
  // minimum, so the number and array output is pinned as well.
  const ToolDef nested{"set_roi", "Set the region \xe2\x80\x93 in pixels.\n\"Offset\" first.",
                       Value{{"type", "object"},
                             {"additionalProperties", false},
                             {"properties",
                              {{"roi", {{"type", "object"}, {"properties", {{"x", {{"type", "integer"}}}}}}},
                               {"gain", {{"type", Value::array({"number", "null"})}, {"minimum", -1.5}}}}},
                             {"required", Value::array({"roi", "gain"})}},
                       false};
  struct Case {
    const char* dir;
    const char* provider;
    const char* model;
    const char* round;
    std::uint8_t image_style;
    const char* golden;
  };
  // The two chat rows share a folder and an image style but differ in provider and tool round, so
  // each needs a golden name of its own.
  const Case cases[] = {
      {"chat", "xai", "grok-4.7", "tool_calls", 1, "request.texts.golden.json"},
      {"chat", "mistral", "mistral-medium-latest", "mistral_id", 1, "request.texts_parts.golden.json"},
      {"responses", "openai", "gpt-6.1-sol", "tool_calls", 0, "request.texts.golden.json"},
      {"messages", "anthropic", "claude-sonnet-5-5", "tool_calls", 0, "request.texts.golden.json"},
      {"generate", "gemini", "gemini-3.8-flash", "tool_calls", 3, "request.texts.golden.json"},
      {"converse", "bedrock", "global.anthropic.claude-sonnet-5-5", "minted_id", 0, "request.texts.golden.json"},
  };
  for (const Case& k : cases) {
    Session s(k.provider, k.model);
    Conversation c = s.conversation({overview_tool(), nested}, "System " + awkward);
    ASSERT_TRUE(c.append_user("User " + awkward, *s.w)) << k.provider;
    ASSERT_TRUE(c.mark_sent());
    WireReply reply = fixture_reply(*s.w, k.dir, k.round);
    const std::vector<CallRecord> calls = reply.calls;
    ASSERT_FALSE(calls.empty()) << k.provider;
    ASSERT_TRUE(c.push_reply(std::move(reply))) << k.provider;
    std::vector<ResultRecord> results = round_results(calls);
    // Replaces the plain value from round_results. The keys carry a text, a fraction and a
    // negative integer; indexing the first result relies on the check above that there is at least
    // one call.
    results[0].content = Value{{"note", "Result " + awkward}, {"exposure_us", 8000.5}, {"frames", -3}};
    // round_results already gave this result one image, so it now has two, and the second has a
    // label that needs escaping.
    results[0].images.push_back(small_png("Camera 2 \xe2\x80\x93 \"left\"\t" + controls));
    ASSERT_TRUE(c.append_results(std::move(results), *s.w, images_on(k.image_style))) << k.provider;
    ASSERT_TRUE(c.append_user("Then " + awkward, *s.w)) << k.provider;
    // Here the settings hold no chosen effort, and the context falls back to its default argument,
    // low.
    auto request = s.w->build(s.context(), c);
    ASSERT_TRUE(request) << k.provider << " " << http::kind_word(request.error().kind);
    expect_golden(providers_dir() / k.dir / k.golden, std::string(request->body.view()) + "\n");
  }
}

}  // namespace
}  // namespace rudivedava::assistant::protocol::testing
