#include "assistant/protocol/wire.hpp"
#include "wire_support.hpp"

namespace rudivedava::assistant::protocol::testing {
namespace {

ToolDef tool_with(Value schema) { return ToolDef{"t", "d", std::move(schema), false}; }

TEST(GenerateProtocol, EmptyPromptAndNoToolsStillSendTheirMembers) {
  Session s("gemini", "gemini-3.8-flash");
  const Value body = s.body_json(s.conversation({}, ""));
  EXPECT_EQ(body["systemInstruction"], (Value{{"parts", Value::array({Value{{"text", ""}}})}}));
  EXPECT_EQ(body["tools"], (Value::array({Value{{"functionDeclarations", Value::array()}}})));
  EXPECT_EQ(body["toolConfig"], (Value{{"functionCallingConfig", {{"mode", "AUTO"}}}}));
  EXPECT_FALSE(body["generationConfig"].contains("mediaResolution"));
  EXPECT_FALSE(body.contains("model"));
}

TEST(GenerateProtocol, SchemasWithReferencesOrOfOtherKindsAreRefused) {
  Session s("gemini", "gemini-3.8-flash");
  const Value deep{{"type", "object"}, {"properties", {{"a", {{"properties", {{"b", {{"$ref", "#/x"}}}}}}}}}};
  const Value in_any{{"type", "object"}, {"anyOf", Value::array({Value{{"$ref", "#/y"}}})}};
  for (const Value& schema : {deep, in_any, Value("object")}) {
    EXPECT_EQ(s.body(s.conversation({tool_with(schema)}), s.context()), "error: malformed") << schema.dump();
  }
  EXPECT_EQ(s.body(Conversation(pid("vertex"), s.model, "", {}), s.context()), "error: malformed");
  EXPECT_NE(s.body(s.conversation({tool_with(Value{{"type", "object"}, {"description", "$ref"}})}), s.context()),
            "error: malformed");
}

TEST(GenerateProtocol, FunctionResponsesComeBeforeTheImagesOfTheRound) {
  Session s("gemini", "gemini-3.8-flash");
  const std::vector<ResultRecord> results = {
      ResultRecord{"", "inspect_frame", Value{{"frame", 1u}}, false, {small_png("a1"), small_png("a2")}},
      ResultRecord{"id-2", "inspect_frame", Value{{"error", "No frame yet."}}, true, {small_png("b1")}},
  };
  const Value parts = s.w->encode_results(results, images_on(3))["parts"];
  ASSERT_EQ(parts.size(), 8u);
  EXPECT_EQ(parts[0],
            (Value{{"functionResponse", {{"name", "inspect_frame"}, {"response", {{"output", {{"frame", 1u}}}}}}}}));
  EXPECT_EQ(parts[1],
            (Value{{"functionResponse",
                    {{"name", "inspect_frame"}, {"id", "id-2"}, {"response", {{"error", "No frame yet."}}}}}}));
  EXPECT_EQ(parts[2], (Value{{"text", "a1"}}));
  EXPECT_EQ(parts[3]["inlineData"]["mimeType"], "image/png");
  EXPECT_EQ(parts[6], (Value{{"text", "b1"}}));
  EXPECT_EQ(s.w->encode_results(results, VisionDecision{})["parts"].size(), 2u);
  const ResultRecord plain{"", "x", Value("Camera busy."), true, {}};
  EXPECT_EQ(s.w->encode_results({plain}, VisionDecision{})["parts"][0]["functionResponse"]["response"],
            (Value{{"error", "Camera busy."}}));
}

TEST(GenerateProtocol, MediaResolutionFollowsImagesAnywhereInTheConversation) {
  Session s("gemini", "gemini-3.8-flash");
  Conversation c = s.conversation();
  ASSERT_TRUE(c.append_user("Look.", *s.w));
  WireReply reply = fixture_reply(*s.w, "generate", "tool_calls");
  const auto calls = reply.calls;
  ASSERT_TRUE(c.push_reply(std::move(reply)));
  ASSERT_TRUE(c.append_results(round_results(calls), *s.w, images_on(3)));
  ASSERT_TRUE(c.append_user("Again.", *s.w));
  EXPECT_EQ(s.body_json(c)["generationConfig"]["mediaResolution"], "MEDIA_RESOLUTION_HIGH");
}

}  // namespace
}  // namespace rudivedava::assistant::protocol::testing
