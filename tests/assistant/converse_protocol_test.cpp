/*
 * Checks how the Converse writer builds request bodies, encodes tool results and parses tool
 * calls, with the model name deciding several of the shapes. A Session supplies the endpoint, the
 * writer and a conversation for a given model. The tests then look at the JSON by position, so
 * block order matters as much as content. The writer also keeps state between parses, because the
 * ids it mints must not repeat.
 */
#include "assistant/protocol/wire.hpp"
#include "wire_support.hpp"

namespace rudivedava::assistant::protocol::testing {
namespace {

TEST(ConverseProtocol, AnthropicModelsGetTheEffortWhateverTheirWrapper) {
  struct Case {
    const char* model;
    bool effort;
  };
  // The anthropic name counts when it comes first, after one routing prefix, or after the slash of
  // a profile ARN. In the last case two prefixes precede it, so no effort is sent.
  const Case cases[] = {
      {"global.anthropic.claude-sonnet-5-5", true},
      {"anthropic.claude-haiku-5-5", true},
      {"arn:aws:bedrock:us-east-1:123456789012:inference-profile/us.anthropic.claude-sonnet-5-5", true},
      {"amazon.nova-pro-v1:0", false},
      {"us.meta.llama4-maverick-17b", false},
      {"apac.global.anthropic.claude", false},  // one routing prefix at most
  };
  for (const auto& k : cases) {
    Session s("bedrock", k.model);
    const Value body = s.body_json(s.conversation());
    EXPECT_EQ(body.contains("additionalModelRequestFields"), k.effort) << k.model;
    if (k.effort) {
      EXPECT_EQ(body["additionalModelRequestFields"], (Value{{"output_config", {{"effort", "low"}}}}));
    }
    EXPECT_EQ(body["toolConfig"], (Value{{"tools", Value::array()}}));
    EXPECT_EQ(body["system"], (Value::array({Value{{"text", "You are a camera assistant."}}})));
  }
  Session s("bedrock", "us.anthropic.claude-sonnet-5-5");
  // The Converse form of a tool leaves the strict flag out.
  EXPECT_FALSE(s.body_json(s.conversation({overview_tool()}))["toolConfig"]["tools"][0]["toolSpec"].contains("strict"));
  // The endpoint now names another protocol than the one the session was set up with, and building
  // a body is refused.
  s.endpoint.protocol = WireProtocol::messages;
  EXPECT_EQ(s.body(s.conversation(), s.context()), "error: rejected");
}

TEST(ConverseProtocol, ResultImagesInlineForClaudeAndNovaAndAfterTheResultsOtherwise) {
  const auto gif = conversation::ImagePart::make("g", "image/gif", "GIF", 1, 1);
  const auto webp = conversation::ImagePart::make("w", "image/webp", "RIFF", 1, 1);
  const auto tiff = conversation::ImagePart::make("t", "image/tiff", "II", 1, 1);
  const std::vector<ResultRecord> results = {
      ResultRecord{"a", "inspect_frame", Value{{"ok", true}}, false, {small_png("p"), gif}},
      ResultRecord{"b", "inspect_frame", Value{{"error", "Busy."}}, true, {webp, tiff}},
  };
  Session nova("bedrock", "amazon.nova-pro-v1:0");
  // Each image follows its result's JSON as a label and an image block. The first result therefore
  // reads JSON, "p", png, "g", gif, which puts the images at indexes 2 and 4.
  const Value inline_blocks = nova.w->encode_results(results, images_on(0))["content"];
  ASSERT_EQ(inline_blocks.size(), 2u);
  const Value& first = inline_blocks[0]["toolResult"]["content"];
  EXPECT_EQ(first[0], (Value{{"json", {{"ok", true}}}}));
  EXPECT_EQ(first[1], (Value{{"text", "p"}}));
  EXPECT_EQ(first[2]["image"]["format"], "png");
  EXPECT_EQ(first[4]["image"]["format"], "gif");
  const Value& second = inline_blocks[1]["toolResult"];
  EXPECT_EQ(second["content"][0], (Value{{"json", {{"error", "Busy."}}}}));
  EXPECT_EQ(second["content"][2]["image"]["format"], "webp");
  EXPECT_EQ(second["content"][4]["image"]["format"], "jpeg");
  EXPECT_EQ(second["status"], "error");

  Session llama("bedrock", "meta.llama4-maverick-17b");
  const Value after = llama.w->encode_results(results, images_on(3))["content"];
  // Two result blocks come first, then a label and an image for each of the four images: 2 + 4 * 2
  // = 10. The labels sit at 2, 4, 6 and 8.
  ASSERT_EQ(after.size(), 2u + 8u);
  // For this model the result's JSON is serialised into a text block, and the failed second result
  // carries no status field.
  EXPECT_EQ(after[0]["toolResult"]["content"], (Value::array({Value{{"text", "{\"ok\":true}"}}})));
  EXPECT_FALSE(after[1]["toolResult"].contains("status"));
  EXPECT_EQ(after[2], (Value{{"text", "p"}}));
  EXPECT_EQ(after[8], (Value{{"text", "t"}}));
  EXPECT_EQ(llama.w->encode_results(results, VisionDecision{})["content"].size(), 2u);
}

// The counter belongs to the writer, not to one parse: the first reply takes call_1 and the second
// goes on with call_2 and call_3.
TEST(ConverseProtocol, EveryMintedIdIsNewForTheObject) {
  Session s("bedrock", "global.anthropic.claude-sonnet-5-5");
  auto reply = [](Value uses) {
    Value content = Value::array();
    for (auto& u : uses) content.push_back(Value{{"toolUse", u}});
    return Value{{"output", {{"message", {{"role", "assistant"}, {"content", content}}}}}, {"stopReason", "tool_use"}};
  };
  const Value bare{{"name", "get_overview"}, {"input", Value::object()}};
  // An empty id is treated like a missing one and gets a minted id.
  Value empty = bare;
  empty["toolUseId"] = "";
  auto a = s.w->parse(reply(Value::array({bare})), {});
  auto b = s.w->parse(reply(Value::array({empty, bare})), {});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->calls[0].id, "call_1");
  // The second call repeats the first one's name with a new id: both valid.
  ASSERT_EQ(b->calls.size(), 2u);
  EXPECT_EQ(b->calls[0].id, "call_2");
  EXPECT_EQ(b->calls[1].id, "call_3");
  // The minted id is written back into the wire message, so the replayed call and its later result
  // can refer to the same id.
  EXPECT_EQ(b->wire_value["content"][0]["toolUse"]["toolUseId"], "call_2");
}

}  // namespace
}  // namespace rudivedava::assistant::protocol::testing
