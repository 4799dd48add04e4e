/*
 * Pins down what is sent to model providers and read back from them: the tool list and its strict
 * marks, the parsing of tool arguments, image counting, the final checks and headers of a request,
 * and the choice of protocol. Many cases sit exactly on a limit with a neighbour one step beyond
 * it, so a changed limit shows up at once. Requests are finished from a context made out of a
 * session, a conversation and a JSON body, and both the conversation and the body are checked for
 * images.
 */
#include <gtest/gtest.h>

#include <string>

#include "assistant/protocol/wire.hpp"

namespace rudivedava::assistant::protocol {
namespace {

using conversation::AssistantTurn;
using conversation::ImagePart;
using conversation::ResultsTurn;
using conversation::UserTurn;
using json::Value;

// Unchecked like a constant: an id that from_text does not accept must not be used here.
ProviderId pid(std::string_view id) { return *ProviderId::from_text(id); }

std::vector<std::string> names(const std::vector<ToolDef>& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t.name);
  return out;
}

TEST(WireContract, PlanTurnsOfferRemoveStepAndReplaceStepOnActionTools) {
  const auto tools = assistant_tools(false);
  // 32 tools shared with task runs, plus remove_step at the end.
  ASSERT_EQ(tools.size(), 33u);
  EXPECT_EQ(tools.back().name, "remove_step");
  EXPECT_EQ(
      tools.back().parameters,
      (Value{{"type", "object"},
             {"additionalProperties", false},
             {"properties", {{"step", {{"type", "integer"}, {"description", "The stable plan step ID to remove."}}}}},
             {"required", {"step"}}}));
  for (std::size_t i = 0; i < 32; ++i) {
    const Value& schema = tools[i].parameters;
    // The position decides: tools 0 to 11 stay as they are, and the 20 from index 12 to 31 gain
    // replace_step. A tool inserted in the wrong group would shift this border.
    const bool action = i >= 12;
    EXPECT_EQ(schema["properties"].contains("replace_step"), action) << tools[i].name;
    if (action) {
      // The parameter is required yet may be null, so the model has to state each time whether it
      // replaces a step or adds one.
      EXPECT_EQ(schema["required"].back(), "replace_step") << tools[i].name;
      EXPECT_EQ(schema["properties"]["replace_step"],
                (Value{{"type", {"integer", "null"}},
                       {"description", "Replace this stable plan step ID, or null to add a new step."}}));
    }
  }
  // Fixes the first tool of each group by name, so a reordering that keeps the counts still fails.
  EXPECT_EQ(tools[0].name, "get_overview");
  EXPECT_EQ(tools[12].name, "open_dataset");
}

TEST(WireContract, TaskRunsOfferRememberAndFinishTask) {
  const auto tools = assistant_tools(true);
  // The same 32 tools plus two that belong to task runs; their schemas carry no replace_step,
  // since that parameter refers to plan steps.
  ASSERT_EQ(tools.size(), 34u);
  const auto n = names(tools);
  EXPECT_EQ(n[32], "remember");
  EXPECT_EQ(n[33], "finish_task");
  for (const auto& t : tools) EXPECT_FALSE(t.parameters["properties"].contains("replace_step")) << t.name;
  EXPECT_EQ(tools[33].parameters["properties"]["outcome"]["enum"], (Value{"succeeded", "failed", "needs_user"}));
  // Arrays compare in order, so the order of the required names is fixed as well.
  EXPECT_EQ(tools[33].parameters["required"], (Value{"outcome", "summary"}));
  EXPECT_EQ(tools[33].description,
            "Finish the task with a short summary. Report captures, changes and anything left running.");
}

TEST(WireContract, StrictMarkingCountsDeclarationsAndUnionNodes) {
  // A declaration without any union, which uses up only one place among the strict tools.
  auto plain = [](int i) { return ToolDef{"t" + std::to_string(i), "", Value{{"type", "object"}}, false}; };
  // Builds a tool with n properties that each allow two types; each such type list counts as one
  // union node.
  auto unions = [](int n) {
    Value props = Value::object();
    for (int k = 0; k < n; ++k) props["p" + std::to_string(k)] = Value{{"type", {"string", "null"}}};
    return ToolDef{"u" + std::to_string(n), "", Value{{"type", "object"}, {"properties", props}}, false};
  };
  std::vector<ToolDef> many;
  for (int i = 0; i < 25; ++i) many.push_back(plain(i));
  mark_strict(many);
  // Only the count limits these: the first 20 are marked and the last five are not.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(many[i].strict, i < 20) << i;

  // Strict tools may hold 16 union nodes together. A tool that does not fit is passed over without
  // using any of them, so a smaller one after it can still be marked.
  std::vector<ToolDef> mixed{unions(17), unions(10), unions(7), unions(6), plain(0)};
  // Two anyOf nodes, one at the top and one nested under items, so the count has to descend into
  // the schema.
  mixed.push_back(ToolDef{"any", "", Value{{"anyOf", Value::array()}, {"items", {{"anyOf", Value::array()}}}}, false});
  mark_strict(mixed);
  EXPECT_FALSE(mixed[0].strict);  // 17 never fits
  EXPECT_TRUE(mixed[1].strict);   // 10
  EXPECT_FALSE(mixed[2].strict);  // 17 > 16
  EXPECT_TRUE(mixed[3].strict);   // 16
  EXPECT_TRUE(mixed[4].strict);   // no union node
  EXPECT_FALSE(mixed[5].strict);  // two more: 18

  // Which tools of the real list are strict is left open; only the bounds are checked, at least
  // one and at most 20.
  const auto catalogue = assistant_tools(true);
  std::size_t strict = 0;
  for (const auto& t : catalogue) strict += t.strict;
  EXPECT_GE(strict, 1u);
  EXPECT_LE(strict, 20u);
}

TEST(WireContract, ArgumentsAreReadStrictly) {
  // The outer object is one level and the 126 arrays bring it to 127, which is accepted; one array
  // more makes 128 and is refused.
  std::string deep_ok = "{\"a\":" + std::string(126, '[') + std::string(126, ']') + "}";
  std::string deep_bad = "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}";
  // The wrapping {"k":" and "} take eight characters, so the filler brings the text exactly to the
  // limit.
  std::string at_limit = "{\"k\":\"" + std::string(kMaxArgumentBytes - 8, 'x') + "\"}";
  ASSERT_EQ(at_limit.size(), kMaxArgumentBytes);
  // Trailing whitespace is normally accepted, so this fails on size alone: the limit counts the
  // whole text, not just the object.
  std::string over = at_limit + " ";
  struct Case {
    std::string text;
    bool ok;
  };
  // The root must be an object with nothing but whitespace around it. Repeated keys are refused at
  // any depth even when their values agree, and 1e999 is refused because it does not fit in a
  // double.
  const Case cases[] = {
      {"{}\n", true},
      {" {\"a\":[1,{\"b\":null}]}\t\r\n", true},
      {deep_ok, true},
      {at_limit, true},
      {"[]", false},
      {"{\"a\":1,\"a\":2}", false},
      {"{\"o\":{\"a\":1,\"a\":1}}", false},
      {"{} x", false},
      {"{}{}", false},
      {"\"text\"", false},
      {"", false},
      {"{\"a\":1e999}", false},
      {"{\"a\":NaN}", false},
      {deep_bad, false},
      {over, false},
      {"{\"a\":1,}", false},
  };
  for (const auto& k : cases) {
    auto r = parse_arguments(k.text);
    EXPECT_EQ(r.has_value(), k.ok) << k.text.substr(0, 40);
    if (!r) {
      // The fault lies in the text itself, so the error has a kind but no HTTP status and no
      // provider message.
      EXPECT_EQ(r.error().kind, ProviderErrorKind::malformed);
      EXPECT_FALSE(r.error().status);
      EXPECT_FALSE(r.error().provider_message);
      EXPECT_FALSE(r.error().show_message);
    }
  }
  // Objects compare by their keys, so the order in which the members were written does not matter.
  EXPECT_EQ(*parse_arguments("{\"b\":1,\"a\":[true]}"), (Value{{"a", {true}}, {"b", 1}}));
}

TEST(WireContract, CountsTheInlineImagesOfEveryProtocol) {
  // Only the characters after the comma of a data URL count, so five images of 12 give the 60
  // expected below.
  const std::string b64(12, 'A');
  // One image in the shape of each protocol, then four near misses: a web link, a data URL of
  // plain text, a source that is a string instead of an object, and data that is a number.
  const Value body{
      {"chat", {{"image_url", {{"url", "data:image/png;base64," + b64}}}}},
      {"mistral", {{"type", "image_url"}, {"image_url", "data:image/jpeg;base64," + b64}}},
      {"messages", {{"type", "image"}, {"source", {{"type", "base64"}, {"data", b64}}}}},
      {"generate", Value::array({Value{{"inlineData", {{"mimeType", "image/png"}, {"data", b64}}}}})},
      {"converse", {{"image", {{"format", "png"}, {"source", {{"bytes", b64}}}}}}},
      {"not images",
       Value::array({Value{{"image_url", "https://example.com/a.png"}},
                     Value{{"image_url", "data:text/plain;base64,AAAA"}}, Value{{"type", "image"}, {"source", "AAAA"}},
                     Value{{"inlineData", {{"data", 5}}}}})},
  };
  std::uint64_t images = 0, chars = 0;
  count_images(body, images, chars);
  EXPECT_EQ(images, 5u);
  EXPECT_EQ(chars, 60u);

  // The counters are added to, not reset, and they stop at the maximum. Adding 60 to a value three
  // below it would otherwise wrap to a small number and slip under a limit.
  images = ~0ull;
  chars = ~0ull - 3;
  count_images(body, images, chars);
  EXPECT_EQ(images, ~0ull);
  EXPECT_EQ(chars, ~0ull);
}

// A generateContent conversation answering one call with the given images.
Conversation with_images(std::vector<ImagePart> images) {
  Conversation c(pid("gemini"), "gemini-3.8-flash", "", {});
  AssistantTurn reply;
  // Call and result share the same empty id and the same name, which is how the result answers
  // this call.
  reply.calls.push_back(CallRecord{"", "inspect_frame", Value::object()});
  ResultsTurn results;
  results.records.push_back(ResultRecord{"", "inspect_frame", Value::object(), false, std::move(images)});
  // The order is part of the fixture: the user's turn, the call, then its results.
  c.turns.emplace_back(std::in_place_type<UserTurn>);
  c.turns.emplace_back(std::move(reply));
  c.turns.emplace_back(std::move(results));
  return c;
}

// Holds what the context is made from. A finished request points at the auth kept here, so the
// session has to outlive it.
struct Session {
  provider::Endpoint endpoint;
  credentials::Auth auth;
  provider::ProviderSettings settings;
  // Allows eight images and 8 MiB of image data, enough that the single-image cases never meet
  // these two limits.
  WireContext context() const { return WireContext{8, 8'388'608, endpoint, auth, settings}; }
};

TEST(WireContract, FinishRequestChecksImagesOfTheConversation) {
  Session s{{"https://generativelanguage.googleapis.com/v1beta/x", WireProtocol::generate}, {}, {}};
  // Exactly 1.5 MiB, the largest accepted image; a row below adds one byte and is refused.
  const std::string max_bytes(1'572'864, 'i');
  struct Case {
    ImagePart image;
    bool ok;
  };
  // Sides run from 1 to 1568 inclusive, and the type must be exactly image/png or image/jpeg in
  // lower case.
  const Case cases[] = {
      {ImagePart::make("", "image/png", max_bytes, 1568, 1568), true},
      {ImagePart::make("", "image/jpeg", "j", 1, 1), true},
      {ImagePart::make("", "image/png", "p", 1569, 10), false},
      {ImagePart::make("", "image/png", "p", 10, 0), false},
      {ImagePart::make("", "image/png", max_bytes + "i", 10, 10), false},
      {ImagePart::make("", "image/gif", "g", 10, 10), false},
      {ImagePart::make("", "image/PNG", "g", 10, 10), false},
  };
  for (const auto& k : cases) {
    // The body is an empty object, so the verdict can only come from the images held in the
    // conversation.
    auto r = finish_request(s.context(), with_images({k.image}), Value::object());
    EXPECT_EQ(r.has_value(), k.ok) << k.image.mime << " " << k.image.width << "x" << k.image.height;
    if (!r) {
      EXPECT_EQ(r.error().kind, ProviderErrorKind::rejected);
    }
  }
}

TEST(WireContract, FinishRequestRefusesBrokenConversationsAndOtherProtocols) {
  Session s{{"https://generativelanguage.googleapis.com/v1beta/x", WireProtocol::generate}, {}, {}};
  Conversation broken = with_images({});
  // Removing the results leaves a call without an answer, which is refused before anything is
  // sent.
  broken.turns.pop_back();
  auto r = finish_request(s.context(), broken, Value::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ProviderErrorKind::rejected);

  // A Claude model on vertex uses the messages protocol, so an endpoint set to generate
  // contradicts the conversation. Correcting only the protocol below makes the same request pass.
  Session claude{{"https://x/rawPredict", WireProtocol::generate}, {}, {}};
  Conversation vertex(pid("vertex"), "claude-sonnet-5-5", "", {});
  auto other = finish_request(claude.context(), vertex, Value::object());
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind, ProviderErrorKind::rejected);
  claude.endpoint.protocol = WireProtocol::messages;
  EXPECT_TRUE(finish_request(claude.context(), vertex, Value::object()));
}

TEST(WireContract, FinishRequestKeepsTheImageBudgetAndTheBodyCap) {
  Session s{{"https://api.groq.com/openai/v1/chat/completions", WireProtocol::chat}, {}, {}};
  Conversation c(pid("groq"), "m", "", {});
  auto image = [](std::size_t chars) {
    return Value{{"image_url", {{"url", "data:image/png;base64," + std::string(chars, 'A')}}}};
  };
  WireContext ctx = s.context();
  // Small limits on the context keep the images short; the session's own limits stay as they were.
  ctx.max_images = 2;
  ctx.max_image_bytes = 100;
  // Both limits are inclusive: two images and 50 + 50 characters. The size is measured in base64
  // characters, not decoded bytes, so 50 + 51 is already too much.
  EXPECT_TRUE(finish_request(ctx, c, Value::array({image(50), image(50)})));
  // Three characters are far below the size limit, so only the number of images can cause this
  // refusal.
  auto many = finish_request(ctx, c, Value::array({image(1), image(1), image(1)}));
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().kind, ProviderErrorKind::cut_off);
  EXPECT_EQ(finish_request(ctx, c, Value::array({image(50), image(51)})).error().kind, ProviderErrorKind::cut_off);

  // {"x":"…"} of exactly 16 MiB, and one byte more.
  const std::size_t fill = kMaxBodyBytes - 8;
  auto exact = finish_request(s.context(), c, Value{{"x", std::string(fill, 'b')}});
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->body.size(), kMaxBodyBytes);
  auto over = finish_request(s.context(), c, Value{{"x", std::string(fill + 1, 'b')}});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, ProviderErrorKind::cut_off);
}

TEST(WireContract, FinishRequestAddsTheProvidersHeaders) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  Session router{{"https://openrouter.ai/api/v1/chat/completions", WireProtocol::chat}, {}, {}};
  // The keys go in as b, a and come out as a, b, so equal bodies give the same bytes.
  auto r = finish_request(router.context(), Conversation(pid("openrouter"), "m", "", {}), Value{{"b", 1}, {"a", 2}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "POST");
  EXPECT_EQ(r->url, router.endpoint.url);
  EXPECT_EQ(r->body.view(), R"({"a":2,"b":1})");
  // The request keeps the address of the session's auth and not a copy.
  EXPECT_EQ(r->auth, &router.auth);
  EXPECT_FALSE(r->local);
  EXPECT_FALSE(r->timeout);
  EXPECT_TRUE(r->secrets.empty());
  // The full list is compared, so an extra header or a changed order fails too.
  EXPECT_EQ(r->headers, (Headers{{"content-type", "application/json"}, {"X-OpenRouter-Title", "Rudivedava"}}));

  Session flare{{"https://api.cloudflare.com/x", WireProtocol::chat}, {}, {}};
  // This setting is what adds the gateway header, after content-type.
  flare.settings.gateway_id = "gw-1";
  auto f = finish_request(flare.context(), Conversation(pid("cloudflare"), "m", "", {}), Value::object());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->headers.back(), (std::pair<std::string, std::string>{"cf-aig-gateway-id", "gw-1"}));
  EXPECT_EQ(f->headers.front().first, "content-type");

  Session plain{{"https://api.anthropic.com/v1/messages", WireProtocol::messages}, {}, {}};
  // The same setting has no effect for another provider, so the gateway id is not sent there.
  plain.settings.gateway_id = "ignored";
  auto a = finish_request(plain.context(), Conversation(pid("anthropic"), "m", "", {}), Value::object());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->headers, (Headers{{"content-type", "application/json"}}));
}

}  // namespace
}  // namespace rudivedava::assistant::protocol

namespace rudivedava::assistant::protocol {
namespace {

TEST(WireContract, EachProviderAndModelGetsItsProtocol) {
  struct Case {
    const char* provider;
    const char* model;
    std::uint8_t kind;
  };
  // On vertex the model decides, and the hyphen matters: "claude-sonnet-5-5" gives 2 while a bare
  // "claude" gives 3 like the Gemini models. On gemini even "claude-x" stays at 3.
  const Case cases[] = {
      {"vertex", "claude-sonnet-5-5", 2},
      {"vertex", "claude", 3},
      {"vertex", "gemini-3.8-flash", 3},
      {"anthropic", "claude-x", 2},
      {"openai", "gpt-6.1-sol", 1},
      {"azure", "gpt", 1},
      {"perplexity", "sonar", 1},
      {"gemini", "claude-x", 3},
      {"bedrock", "anthropic.claude", 4},
      {"groq", "m", 0},
      {"mistral", "m", 0},
      {"apple_foundation_models", "on-device", 0},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(wire(*ProviderId::from_text(k.provider), k.model)->wire_kind(), k.kind) << k.provider << " " << k.model;
  }
}

}  // namespace
}  // namespace rudivedava::assistant::protocol
