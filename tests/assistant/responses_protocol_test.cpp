#include "assistant/protocol/wire.hpp"
#include "wire_support.hpp"

namespace rudivedava::assistant::protocol::testing {
namespace {

std::vector<std::string> keys(const Value& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

TEST(ResponsesProtocol, ReasoningItemsGoBackUnchangedInTheNextRequest) {
  Session s("openai", "gpt-6.1-sol");
  Conversation c = s.conversation();
  ASSERT_TRUE(c.append_user("Status?", *s.w));
  WireReply reply = fixture_reply(*s.w, "responses", "text");
  const Value kept = reply.wire_value;
  ASSERT_EQ(kept.size(), 2u);
  ASSERT_TRUE(c.push_reply(std::move(reply)));
  ASSERT_TRUE(c.append_user("Thanks.", *s.w));
  const Value input = s.body_json(c)["input"];
  ASSERT_EQ(input.size(), 4u);
  EXPECT_EQ(input[1], kept[0]);
  EXPECT_EQ(input[1]["encrypted_content"], "gAAAAB-enc");
  EXPECT_EQ(input[2], kept[1]);
}

TEST(ResponsesProtocol, BodyMembersByProviderAndEffort) {
  Session perplexity("perplexity", "anthropic/claude-sonnet-5-5");
  EXPECT_EQ(keys(perplexity.body_json(perplexity.conversation())),
            (std::vector<std::string>{"input", "instructions", "max_output_tokens", "model", "tools"}));

  Session openai("openai", "gpt-6.1-sol");
  const Value low = openai.body_json(openai.conversation());
  EXPECT_EQ(low["reasoning"], (Value{{"effort", "low"}}));
  EXPECT_EQ(low["tools"], Value::array());
  const Value refused = json::parse(openai.body(openai.conversation(), openai.context(provider::Effort::high, true)));
  EXPECT_FALSE(refused.contains("reasoning"));
  EXPECT_EQ(refused["store"], false);
  EXPECT_EQ(refused["include"], Value::array({"reasoning.encrypted_content"}));
  EXPECT_EQ(refused["tool_choice"], "auto");
  ToolDef loose = overview_tool();
  loose.strict = false;
  EXPECT_EQ(openai.body_json(openai.conversation({loose}))["tools"][0]["strict"], true);
}

TEST(ResponsesProtocol, BuildRefusesWhatItCannotSend) {
  Session s("openai", "gpt-6.1-sol");
  EXPECT_EQ(s.body(Conversation(pid("azure"), s.model, "", {}), s.context()), "error: rejected");
  EXPECT_EQ(s.body(Conversation(pid("openai"), "gpt-other", "", {}), s.context()), "error: rejected");
  s.endpoint.protocol = WireProtocol::chat;
  EXPECT_EQ(s.body(s.conversation(), s.context()), "error: rejected");
  Session bad("openai", "a..b");
  EXPECT_EQ(bad.body(bad.conversation(), bad.context()), "error: rejected");
}

TEST(ResponsesProtocol, ResultImagesOnlyWhenTheyAreSent) {
  Session s("openai", "gpt-6.1-sol");
  const std::vector<ResultRecord> results = {
      ResultRecord{"a", "inspect_frame", Value{{"ok", true}}, false, {small_png()}}};
  EXPECT_EQ(s.w->encode_results(results, VisionDecision{true, 1, 1, 0, vision::kNoImages}),
            (Value::array({Value{{"type", "function_call_output"}, {"call_id", "a"}, {"output", "{\"ok\":true}"}}})));
  EXPECT_EQ(s.w->encode_results(results, images_on(0))[0]["output"].size(), 3u);
  EXPECT_EQ(s.w->encode_user("hi"),
            (Value{{"role", "user"}, {"content", Value::array({Value{{"type", "input_text"}, {"text", "hi"}}})}}));
}

}  // namespace
}  // namespace rudivedava::assistant::protocol::testing
