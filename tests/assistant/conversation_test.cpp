/*
 * Drives a Conversation through the cycle of a chat with tools: append a user message, push the
 * model's reply, append one result per call, mark the turns as sent. Many tests compare the exact
 * refusal text, and several then check that turns and sent were left as they were. A small encoder
 * takes the place of a real protocol, so its kind number has to equal the one the conversation
 * derives from its provider and model. The helpers build replies, calls and results whose ids and
 * names line up by position.
 */
#include "assistant/conversation/conversation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rudivedava::assistant::conversation {
namespace {

using json::Value;

// The lookup result is dereferenced unchecked, so pass an id that from_text accepts.
ProviderId pid(std::string_view id) { return *ProviderId::from_text(id); }

// A protocol's encoding half that wraps user text and results in a
// "content" array, the form Messages and Converse keep.
class TestEncoder : public Encoder {
 public:
  // The kind must match Conversation::protocol(): 0 for groq, 1 for openai, 2 for anthropic, 3 for
  // gemini, 4 for bedrock. A mismatch makes append_user refuse.
  explicit TestEncoder(std::uint8_t kind) : kind_(kind) {}
  std::uint8_t wire_kind() const override { return kind_; }
  // The text becomes a single block, so a merge into pending results adds exactly one entry to
  // their content.
  Value encode_user(std::string_view text) const override {
    return Value{{"role", "user"}, {"content", Value::array({Value{{"text", std::string(text)}}})}};
  }
  // Each block carries the image count and the vision flag instead of image data. A test can thus
  // read from the wire value what the conversation handed over after it had bounded and filtered
  // the results.
  Value encode_results(const std::vector<ResultRecord>& results, const VisionDecision& decision) const override {
    Value blocks = Value::array();
    for (const auto& r : results) {
      blocks.push_back(Value{
          {"id", r.id}, {"text", result_text(r)}, {"images", r.images.size()}, {"sends", decision.sends_images()}});
    }
    return Value{{"role", "user"}, {"content", std::move(blocks)}};
  }

 private:
  std::uint8_t kind_;
};

// The one tool has its strict flag set, which lets a test flip that flag alone and see the binding
// break.
Conversation make(std::string_view provider, std::string model = "m") {
  return Conversation(pid(provider), std::move(model), "system", {ToolDef{"t", "a tool", Value::object(), true}});
}

// The default wire value holds one content block under an assistant role, enough to count as
// replayable where content is an array. Tests for kinds 1 and 3 pass their own shape, a bare array
// or a parts array.
WireReply reply(FinishKind kind, std::vector<CallRecord> calls = {},
                Value wire = Value{{"role", "assistant"}, {"content", Value::array({Value{{"text", "hi"}}})}}) {
  WireReply r;
  r.finish = Finish::of(kind);
  r.text = "hi";
  r.calls = std::move(calls);
  r.wire_value = std::move(wire);
  return r;
}

// Names come from the position, so calls({"a", "a"}) yields tool0 and tool1: ids can repeat or be
// empty while the names still differ.
std::vector<CallRecord> calls(std::initializer_list<const char*> ids) {
  std::vector<CallRecord> out;
  int n = 0;
  for (const char* id : ids) out.push_back(CallRecord{id, "tool" + std::to_string(n++), Value::object()});
  return out;
}

// Answers the first count calls with matching id and name. A count beyond the list is capped at
// its size, and a smaller one leaves the tail unanswered.
std::vector<ResultRecord> answers(const std::vector<CallRecord>& cs, std::size_t count) {
  std::vector<ResultRecord> out;
  for (std::size_t k = 0; k < count && k < cs.size(); ++k) {
    out.push_back(ResultRecord{cs[k].id, cs[k].name, Value{{"ok", true}}, false, {}});
  }
  return out;
}

// Turns success into "ok", so accepted and refused cases fit the same string comparison and a
// failure prints the refusal.
std::string text_of(const Status& s) { return s ? std::string("ok") : s.error().text(); }

// Needs a failed status whose error carries ConversationRefused; neither the error nor the found
// pointer is checked first.
Refusal refusal_of(const Status& s) { return s.error().find<ConversationRefused>()->refusal; }

const VisionDecision kImages{true, 1, 1, 0, 0};

// With no turns there is nothing to answer and nothing to hash, so mark_sent succeeds and sent
// stays empty.
TEST(Conversation, NewConversationIsCompleteAndMarksNothing) {
  Conversation c = make("anthropic");
  EXPECT_TRUE(c.check_invariant());
  ASSERT_TRUE(c.mark_sent());
  EXPECT_TRUE(c.sent.empty());
  EXPECT_EQ(c.protocol(), 2);
}

// For vertex the model name decides: "claude-sonnet-5-5" selects kind 2, while the bare word
// "claude" falls through to 3.
TEST(Conversation, ProtocolFollowsTheCatalogueWithVertexClaudeOnMessages) {
  EXPECT_EQ(make("openai").protocol(), 1);
  EXPECT_EQ(make("gemini").protocol(), 3);
  EXPECT_EQ(make("bedrock").protocol(), 4);
  EXPECT_EQ(make("groq").protocol(), 0);
  EXPECT_EQ(make("vertex", "claude-sonnet-5-5").protocol(), 2);
  EXPECT_EQ(make("vertex", "claude").protocol(), 3);
}

// The binding is compared with what the constructor was given, so writing to a public field
// afterwards is enough to break it. This refusal also outranks the others: append_results with no
// pending call reports the binding here, not the missing tool call.
TEST(Conversation, AChangedBindingRefusesEveryChangeButProtocolAnswers) {
  TestEncoder enc(2);
  Conversation c = make("anthropic");
  c.model = "other";
  const std::string binding = "Start a new conversation after changing its provider, model, system prompt or tools.";
  EXPECT_EQ(text_of(c.check_invariant()), binding);
  EXPECT_EQ(text_of(c.append_user("x", enc)), binding);
  EXPECT_EQ(text_of(c.push_reply(reply(FinishKind::text_answer))), binding);
  EXPECT_EQ(text_of(c.append_results({}, enc, kImages)), binding);
  EXPECT_EQ(text_of(c.mark_sent()), binding);
  EXPECT_EQ(refusal_of(c.mark_sent()), Refusal::binding_changed);
  EXPECT_EQ(c.protocol(), 2);
  EXPECT_TRUE(c.turns.empty());

  // A changed flag inside one tool definition counts, even though the tool's name and the number
  // of tools stay the same.
  Conversation t = make("anthropic");
  t.tools[0].strict = false;
  EXPECT_EQ(text_of(t.check_invariant()), binding);
}

TEST(Conversation, NineCallsTakeEightResultsAndTheNinthIsAnswered) {
  TestEncoder enc(2);
  Conversation c = make("anthropic");
  ASSERT_TRUE(c.append_user("go", enc));
  auto cs = calls({"a", "b", "c", "d", "e", "f", "g", "h", "i"});
  ASSERT_TRUE(c.push_reply(reply(FinishKind::tool_calls, cs)));
  // Nine results for nine calls are one too many, because the conversation writes the answer to
  // the ninth itself.
  EXPECT_EQ(text_of(c.append_results(answers(cs, 9), enc, kImages)),
            "Return one result for each of the first eight tool calls.");
  // Eight results are accepted and a ninth record is added with id "i" and an error as content.
  // Every call then has a result, which is what check_invariant requires before the next request.
  ASSERT_TRUE(c.append_results(answers(cs, 8), enc, kImages));
  const auto& results = std::get<ResultsTurn>(c.turns.back());
  ASSERT_EQ(results.records.size(), 9u);
  EXPECT_EQ(results.records[8].id, "i");
  EXPECT_TRUE(results.records[8].error);
  EXPECT_EQ(results.records[8].content, (Value{{"error", std::string(kTooManyCalls)}}));
  // The added record passes through the encoder as well, so the wire value has nine blocks rather
  // than the eight supplied.
  EXPECT_EQ(results.wire["content"].size(), 9u);
  EXPECT_TRUE(c.check_invariant());
}

TEST(Conversation, ResultsOutOfOrderAddNothing) {
  TestEncoder enc(2);
  Conversation c = make("anthropic");
  ASSERT_TRUE(c.append_user("go", enc));
  auto cs = calls({"a", "b", "c", "d", "e", "f", "g", "h"});
  ASSERT_TRUE(c.push_reply(reply(FinishKind::tool_calls, cs)));
  auto rs = answers(cs, 8);
  // The ids now run a, b, d, c and so on. None is missing or unknown, so the refusal can come from
  // the order alone.
  std::swap(rs[2], rs[3]);
  EXPECT_EQ(text_of(c.append_results(std::move(rs), enc, kImages)), "Answer tool calls in their original order.");
  // The user turn and the reply remain, and the reply's calls are still open. That is why both the
  // invariant check and the next user message are refused below.
  EXPECT_EQ(c.turns.size(), 2u);
  EXPECT_EQ(text_of(c.check_invariant()), "Answer every tool call before sending another request.");
  EXPECT_EQ(text_of(c.append_user("more", enc)), "Answer every tool call before sending another request.");
  // A new conversation has no assistant turn to answer, so even an empty result list is refused.
  EXPECT_EQ(text_of(make("anthropic").append_results({}, enc, kImages)), "Tool results need an assistant tool call.");
}

// Kind 3 accepts empty ids, even several in one reply, but a repeated non-empty id is refused
// there too. Elsewhere an id must be present and unique within its reply. The last case reuses "a"
// in a second reply after the first was answered, which is allowed.
TEST(Conversation, CallIdsMayBeEmptyOnlyInGenerateContent) {
  struct Case {
    const char* provider;
    const char* model;
    std::uint8_t kind;
    std::vector<std::vector<CallRecord>> replies;
    const char* expected;
  };
  const Case cases[] = {
      {"gemini", "m", 3, {calls({"", ""})}, "ok"},
      {"vertex", "gemini-3.8-flash", 3, {calls({"", "x", ""})}, "ok"},
      {"gemini", "m", 3, {calls({"x", "x"})}, "Tool call IDs must be present and unique."},
      {"openai", "m", 1, {calls({"", ""})}, "Tool call IDs must be present and unique."},
      {"vertex", "claude-sonnet-5-5", 2, {calls({""})}, "Tool call IDs must be present and unique."},
      {"anthropic", "m", 2, {calls({"a", "a"})}, "Tool call IDs must be present and unique."},
      {"anthropic", "m", 2, {calls({"a"}), calls({"a"})}, "ok"},
  };
  for (const auto& k : cases) {
    TestEncoder enc(k.kind);
    Conversation c = make(k.provider, k.model);
    ASSERT_TRUE(c.append_user("go", enc)) << k.provider;
    std::string got = "ok";
    for (const auto& cs : k.replies) {
      // Each kind gets a wire value with one replayable item in its own shape. An empty or foreign
      // shape would be refused for its content and hide the id check.
      Value wire = k.kind == 3   ? Value{{"role", "model"}, {"parts", Value::array({Value::object()})}}
                   : k.kind == 1 ? Value::array({Value::object()})
                                 : Value{{"role", "assistant"}, {"content", Value::array({Value::object()})}};
      // Either step may refuse; the first refusal ends the case and becomes the text compared with
      // the expected one.
      if (auto s = c.push_reply(reply(FinishKind::tool_calls, cs, wire)); !s) {
        got = text_of(s);
        break;
      }
      if (auto s = c.append_results(answers(cs, cs.size()), enc, kImages); !s) {
        got = text_of(s);
        break;
      }
    }
    EXPECT_EQ(got, k.expected) << k.provider << " " << k.model;
  }
}

TEST(Conversation, MessagesMergeAUserMessageIntoUnsentResults) {
  TestEncoder enc(2);
  Conversation c = make("anthropic");
  ASSERT_TRUE(c.append_user("go", enc));
  auto cs = calls({"a"});
  ASSERT_TRUE(c.push_reply(reply(FinishKind::tool_calls, cs)));
  ASSERT_TRUE(c.append_results(answers(cs, 1), enc, kImages));
  // The results have not been sent, so the message joins their turn instead of opening a fourth.
  // The turns stay at user, reply and results, and the content grows from one block to two, with
  // the tool result first.
  ASSERT_TRUE(c.append_user("and then", enc));
  ASSERT_EQ(c.turns.size(), 3u);
  const Value& content = wire_of(c.turns.back())["content"];
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content[0]["id"], "a");
  EXPECT_EQ(content[1], (Value{{"text", "and then"}}));
  // Marking records a hash of the merged turn. Another merge would change a turn the provider has
  // already been sent, so the next message is refused and the content keeps its two blocks.
  ASSERT_TRUE(c.mark_sent());
  EXPECT_EQ(text_of(c.append_user("again", enc)),
            "Start a new conversation before adding a message after sent tool results.");
  EXPECT_EQ(wire_of(c.turns.back())["content"].size(), 2u);
}

TEST(Conversation, MergeNeedsContentBlocksOnBothSides) {
  // Its user message has text but no content array, so a merge finds no block to move.
  class NoBlocks : public TestEncoder {
   public:
    using TestEncoder::TestEncoder;
    Value encode_user(std::string_view text) const override {
      return Value{{"role", "user"}, {"text", std::string(text)}};
    }
  };
  // Returns a conversation whose one tool call is answered but not yet sent, the state in which a
  // user message is merged. The encoder's kind follows the provider.
  auto pending = [](std::string_view provider) {
    TestEncoder enc(provider == "bedrock" ? 4 : 2);
    Conversation c = make(provider);
    EXPECT_TRUE(c.append_user("go", enc));
    auto cs = calls({"a"});
    EXPECT_TRUE(c.push_reply(reply(FinishKind::tool_calls, cs)));
    EXPECT_TRUE(c.append_results(answers(cs, 1), enc, kImages));
    return c;
  };
  Conversation c = pending("bedrock");
  EXPECT_EQ(text_of(c.append_user("x", NoBlocks(4))), "The user message has no content blocks.");
  // Nothing has been marked sent, so this edit trips no hash check and the merge itself meets the
  // missing array. A working encoder is used next, which leaves the tool message as the side at
  // fault.
  wire_of(c.turns.back()).erase("content");
  EXPECT_EQ(text_of(c.append_user("x", TestEncoder(4))), "The tool message has no content blocks.");
}

// The first message is still unanswered when the second arrives. Bedrock refuses it and keeps one
// turn, while anthropic stores both as separate turns without merging them.
TEST(Conversation, BedrockRefusesTwoUserMessagesInARow) {
  Conversation b = make("bedrock");
  ASSERT_TRUE(b.append_user("one", TestEncoder(4)));
  EXPECT_EQ(text_of(b.append_user("two", TestEncoder(4))),
            "Start a new conversation before adding another user message after an unanswered request.");
  EXPECT_EQ(b.turns.size(), 1u);
  Conversation a = make("anthropic");
  ASSERT_TRUE(a.append_user("one", TestEncoder(2)));
  ASSERT_TRUE(a.append_user("two", TestEncoder(2)));
  EXPECT_EQ(a.turns.size(), 2u);
  // The conversation is on kind 2, so an encoder of kind 1 is refused before its output could be
  // stored.
  EXPECT_EQ(text_of(a.append_user("x", TestEncoder(1))), "Use the conversation's original wire protocol.");
}

// The table covers three grounds for refusal: a finish that ends the exchange, calls that do not
// fit the finish, and a wire value with nothing to replay. The accepted cases at the end show the
// smallest shapes that pass.
TEST(Conversation, PushReplyRefusesTerminalAndUnreplayableRepliesUnchanged) {
  struct Case {
    std::uint8_t kind;
    WireReply reply;
    const char* expected;
  };
  // Both keys are present yet neither holds anything: the text is empty and the call list has no
  // entries. Having the keys is therefore not enough to be replayable.
  const Value empty_chat{{"role", "assistant"}, {"content", ""}, {"tool_calls", Value::array()}};
  const Case cases[] = {
      {2, reply(FinishKind::truncated), "Keep the last complete conversation after a terminal provider reply."},
      {2, reply(FinishKind::refusal), "Keep the last complete conversation after a terminal provider reply."},
      {2, reply(FinishKind::not_completed), "Keep the last complete conversation after a terminal provider reply."},
      {2, reply(FinishKind::invalid_reply), "Keep the last complete conversation after a terminal provider reply."},
      {2, reply(FinishKind::invalid_reply, calls({"a"})),
       "Keep the last complete conversation after a terminal provider reply."},
      {2, reply(FinishKind::tool_calls), "Only a complete tool-use reply may contain tool calls."},
      {2, reply(FinishKind::text_answer, calls({"a"})), "Only a complete tool-use reply may contain tool calls."},
      {2, reply(FinishKind::paused, calls({"a"})), "Only a complete tool-use reply may contain tool calls."},
      {2, reply(FinishKind::text_answer, {}, Value("text")), "Do not append a model reply without a wire message."},
      {2, reply(FinishKind::text_answer, {}, Value(nullptr)), "Do not append a model reply without a wire message."},
      {2, reply(FinishKind::text_answer, {}, Value{{"content", Value::array()}}),
       "Do not append a model reply without replayable assistant content."},
      {0, reply(FinishKind::text_answer, {}, empty_chat),
       "Do not append a model reply without replayable assistant content."},
      {1, reply(FinishKind::text_answer, {}, Value::array()),
       "Do not append a model reply without replayable assistant content."},
      {3, reply(FinishKind::text_answer, {}, Value{{"parts", Value::array()}}),
       "Do not append a model reply without replayable assistant content."},
      {0, reply(FinishKind::text_answer, {}, Value{{"content", "hi"}}), "ok"},
      {0, reply(FinishKind::tool_calls, calls({"a"}), Value{{"content", nullptr}, {"tool_calls", Value::array({1})}}),
       "ok"},
      {2, reply(FinishKind::paused), "ok"},
      {3, reply(FinishKind::text_answer, {}, Value{{"parts", Value::array({Value::object()})}}), "ok"},
  };
  // Indexed by the case's kind, so the order must follow the protocol numbers 0 to 3. A case with
  // kind 4 would need a fifth entry.
  const char* providers[] = {"groq", "openai", "anthropic", "gemini"};
  for (const auto& k : cases) {
    Conversation c = make(providers[k.kind]);
    ASSERT_TRUE(c.append_user("go", TestEncoder(k.kind)));
    ASSERT_TRUE(c.mark_sent());
    // Taken after mark_sent, so it should equal the single hash in sent. A refused reply must
    // leave that list and the one turn untouched.
    const std::vector<Fingerprint> before{turn_hash(c.turns[0])};
    Status s = c.push_reply(k.reply);
    EXPECT_EQ(text_of(s), k.expected) << k.reply.finish.diagnostic();
    if (!s) {
      EXPECT_EQ(c.turns.size(), 1u);
      EXPECT_EQ(c.sent, before);
    }
  }
}

TEST(Conversation, DiscardPendingDropsOnlyAnUnsentReplyWithCalls) {
  TestEncoder enc(2);
  Conversation c = make("anthropic");
  ASSERT_TRUE(c.append_user("go", enc));
  ASSERT_TRUE(c.push_reply(reply(FinishKind::tool_calls, calls({"a"}))));
  // The reply was not marked sent, so it can be dropped. Only the user turn remains, and the
  // invariant holds again because the open call went with the reply.
  c.discard_pending();
  EXPECT_EQ(c.turns.size(), 1u);
  EXPECT_TRUE(c.check_invariant());

  ASSERT_TRUE(c.push_reply(reply(FinishKind::tool_calls, calls({"a"}))));
  // Both hashes are written directly, which makes the reply count as sent while its call is still
  // unanswered. discard_pending then has to leave both turns in place.
  c.sent = {turn_hash(c.turns[0]), turn_hash(c.turns[1])};  // sent as the last request
  c.discard_pending();
  EXPECT_EQ(c.turns.size(), 2u);
}

TEST(Conversation, SentTurnsMayNotChange) {
  TestEncoder enc(2);
  const std::string changed = "Earlier conversation turns changed. Start a new conversation; your plan is kept.";
  Conversation c = make("anthropic");
  ASSERT_TRUE(c.append_user("one", enc));
  ASSERT_TRUE(c.push_reply(reply(FinishKind::text_answer)));
  ASSERT_TRUE(c.mark_sent());
  // One hash per turn: the user message and the reply.
  ASSERT_EQ(c.sent.size(), 2u);

  // Each edit is made on a copy, so it is judged against the same two hashes and the original
  // stays usable for the last step.
  Conversation edited = c;
  wire_of(edited.turns[0])["content"][0]["text"] = "ONE";
  EXPECT_EQ(text_of(edited.check_invariant()), changed);
  // One turn is left against two stored hashes, so a shortened history is refused just like an
  // edited one.
  Conversation removed = c;
  removed.turns.pop_back();
  EXPECT_EQ(text_of(removed.append_user("x", enc)), changed);
  // The text field lies outside the wire value but is part of the turn's hash. check_binding
  // reports the change too, so that check looks at sent turns and not just at the provider, model,
  // prompt and tools.
  Conversation retexted = c;
  std::get<AssistantTurn>(retexted.turns[1]).text = "other";
  EXPECT_EQ(text_of(retexted.check_binding()), changed);

  // Growth after the sent turns is allowed; the two stored hashes cover just the first two of the
  // now three turns.
  ASSERT_TRUE(c.append_user("two", enc));
  EXPECT_TRUE(c.check_invariant());

  // Equal as numbers, written differently: still a change.
  Conversation typed = make("anthropic");
  // The turn is placed directly, without an encoder, so the test controls the number's stored
  // type.
  typed.turns.emplace_back(UserTurn{Value{{"n", 1u}}});
  ASSERT_TRUE(typed.mark_sent());
  wire_of(typed.turns[0])["n"] = 1.0;
  EXPECT_EQ(text_of(typed.check_invariant()), changed);
  // Restoring the unsigned value makes the check pass again: it recomputes the hash on each call
  // and remembers no earlier failure.
  wire_of(typed.turns[0])["n"] = 1u;
  EXPECT_TRUE(typed.check_invariant());
}

// Builds the expected documents by hand and hashes them with the general hash function. A renamed
// key or a field left out of turn_hash would show up here, and would also make stored hashes stop
// matching.
TEST(Conversation, TurnHashIsTheHashOfTheTurnsDocument) {
  // The explicit length of 6 keeps the NUL byte inside the data; a plain literal would end at it.
  // The quotes in the label and the accented letter below exercise string escaping.
  ImagePart image = ImagePart::make("frame \"1\"", "image/png", std::string("\x89PNG\0\x01", 6), 640, 480);
  ResultRecord rec{"id-1", "inspect_frame", Value{{"z", 1}, {"a", Value::array({"é", nullptr})}}, true, {image}};
  CallRecord call{"id-1", "inspect_frame", Value{{"camera", "c"}, {"b", 2.5}}};
  const Value wire{{"role", "x"}, {"content", Value::array({1, "two"})}};

  EXPECT_EQ(turn_hash(UserTurn{wire}), hash(Value{{"user", wire}}));
  EXPECT_EQ(turn_hash(AssistantTurn{"answer", {call}, wire}),
            hash(Value{{"assistant", wire},
                       {"text", "answer"},
                       {"calls", Value::array({Value{{"id", call.id}, {"name", call.name}, {"args", call.args}}})}}));
  // An image enters the hash as the digest of its bytes along with its type, size and label, so
  // the document does not contain the bytes themselves.
  const Value image_doc{{"mime", "image/png"},
                        {"sha256", "09824c6bec844d272dd1a01cd876409dfaf7b650d0ec2fc2e88a1e6a8596f762"},
                        {"width", 640},
                        {"height", 480},
                        {"label", "frame \"1\""}};
  const Value images = Value::array({image_doc});
  EXPECT_EQ(
      turn_hash(ResultsTurn{{rec}, wire}),
      hash(Value{
          {"wire", wire},
          {"results",
           Value::array({Value{
               {"id", rec.id}, {"name", rec.name}, {"content", rec.content}, {"error", true}, {"images", images}}})}}));
}

TEST(Conversation, ResultsAreBoundedAndLoseImagesWhenImagesAreOff) {
  TestEncoder enc(2);
  Conversation c = make("anthropic");
  ASSERT_TRUE(c.append_user("go", enc));
  auto cs = calls({"a", "b"});
  ASSERT_TRUE(c.push_reply(reply(FinishKind::tool_calls, cs)));
  auto rs = answers(cs, 2);
  // A 30,000-character string exceeds the result limit, so the stored content is replaced by one
  // that carries a truncated flag.
  rs[0].content = Value{{"blob", std::string(30'000, 'x')}};
  rs[0].images = {ImagePart::make("l", "image/png", "png", 1, 1)};
  rs[1].images = {ImagePart::make("l", "image/png", "png", 1, 1)};
  // The default decision sends no images, so both results lose theirs, the one that is cut and the
  // one that is not.
  ASSERT_TRUE(c.append_results(std::move(rs), enc, VisionDecision{}));
  const auto& results = std::get<ResultsTurn>(c.turns.back());
  EXPECT_EQ(results.records[0].content["truncated"], true);
  EXPECT_TRUE(results.records[0].images.empty());
  EXPECT_TRUE(results.records[1].images.empty());
  // The encoder counted zero images, which shows they were removed before encoding and not just
  // from the stored records.
  EXPECT_EQ(results.wire["content"][1]["images"], 0);
}

}  // namespace
}  // namespace rudivedava::assistant::conversation
