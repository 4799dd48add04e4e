// The wire protocols on the sizes a busy task reaches: reading a 1 MiB
// reply of text and 64 tool calls (the strict reader and the protocol's
// parse) against nlohmann::json::parse of the same body, and building the
// request of a 64-turn conversation holding 8 camera images (about 6 MiB)
// against writing that finished body.

#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "assistant/protocol/wire.hpp"
#include "common/paired.hpp"
#include "json/json.hpp"

namespace {

namespace a = rudivedava::assistant;
namespace conv = rudivedava::assistant::conversation;
namespace json = rudivedava::json;
using json::Value;

// Builds synthetic replies and conversations for five wire protocols and times the protocol code
// on them. The index into kTargets is the benchmark argument and also selects the JSON shape in
// big_reply and one_call, so table and switches must keep one order. BM_ReadReply parses the text
// from big_reply; BM_BuildRequest serialises the conversation that sixty_four_turns grows by
// feeding one_call's replies through the same Wire. Both try the work once, untimed, before
// handing a reference and the protocol's version to paired().
struct Target {
  const char* label;
  const char* provider;
  const char* model;
};
// One provider per protocol, in protocol order; each takes 8 images a request.
constexpr Target kTargets[] = {
    {"chat", "xai", "grok-4.7"},
    {"responses", "openai", "gpt-6.1-sol"},
    {"messages", "anthropic", "claude-sonnet-5-5"},
    {"generate", "gemini", "gemini-3.8-flash"},
    {"converse", "bedrock", "global.anthropic.claude-sonnet-5-5"},
};

// The result is dereferenced directly, so t.provider must be a text that from_text accepts.
a::ProviderId pid(const Target& t) { return *a::ProviderId::from_text(t.provider); }

// Repeats whole sentences without exceeding the requested size, so the result can fall short by up
// to a sentence and is empty below 93 bytes. For example, prose(1024) gives 11 sentences, 1023
// bytes. The quotes and the newline in each sentence make the JSON writer and reader handle
// escapes.
std::string prose(std::size_t bytes) {
  static const std::string sentence =
      "The left camera holds exposure at 8 ms while the gain settles; the \"ROI\" stays at 1920x1080.\n";
  std::string out;
  while (out.size() + sentence.size() <= bytes) out += sentence;
  return out;
}

// About 7 KiB of arguments: one camera and a hundred settings.
Value arguments(int k) {
  Value settings = Value::array();
  for (int i = 0; i < 100; ++i) {
    // Names are distinct across calls and settings: k = 3 and i = 2 give "Feature3_2" with the
    // value "20.5". The value is a string, not a number.
    settings.push_back(Value{
        {"feature", fmt::format("Feature{}_{}", k, i)}, {"value", fmt::format("{}.5", i * 10)}, {"expect", nullptr}});
  }
  return Value{{"camera", fmt::format("cam{}", k)}, {"settings", std::move(settings)}};
}

// A reply of about 1 MiB: ~512 KiB of text and 64 calls in the protocol's form.
std::string big_reply(std::size_t protocol) {
  const std::string text = prose(512 * 1024);
  Value calls = Value::array();
  for (int k = 0; k < 64; ++k) {
    const std::string id = fmt::format("call_{}", k);
    const Value args = arguments(k);
    // Chat and responses carry the arguments as a string of JSON, so their quotes are escaped
    // again when the whole reply is dumped. The other three nest the arguments as an object.
    switch (protocol) {
      case 0:
        calls.push_back(Value{{"id", id},
                              {"type", "function"},
                              {"function", {{"name", "set_camera_features"}, {"arguments", json::dump(args)}}}});
        break;
      case 1:
        calls.push_back(Value{{"type", "function_call"},
                              {"call_id", id},
                              {"name", "set_camera_features"},
                              {"arguments", json::dump(args)}});
        break;
      case 2:
        calls.push_back(Value{{"type", "tool_use"}, {"id", id}, {"name", "set_camera_features"}, {"input", args}});
        break;
      case 3:
        calls.push_back(Value{{"functionCall", {{"id", id}, {"name", "set_camera_features"}, {"args", args}}}});
        break;
      default:
        calls.push_back(Value{{"toolUse", {{"toolUseId", id}, {"name", "set_camera_features"}, {"input", args}}}});
        break;
    }
  }
  Value reply;
  // The calls join the text differently: chat keeps them in a tool_calls list beside the content,
  // responses puts them in output after the message item, and the rest append them to the array
  // that already holds the text.
  switch (protocol) {
    case 0:
      reply =
          Value{{"choices",
                 Value::array({Value{{"finish_reason", "tool_calls"},
                                     {"message", {{"role", "assistant"}, {"content", text}, {"tool_calls", calls}}}}})},
                {"usage", {{"prompt_tokens", 90000}, {"completion_tokens", 30000}}}};
      break;
    case 1: {
      Value output = Value::array({Value{{"type", "message"},
                                         {"role", "assistant"},
                                         {"content", Value::array({Value{{"type", "output_text"}, {"text", text}}})}}});
      for (auto& c : calls) output.push_back(c);
      reply = Value{
          {"status", "completed"}, {"output", output}, {"usage", {{"input_tokens", 90000}, {"output_tokens", 30000}}}};
      break;
    }
    case 2: {
      Value content = Value::array({Value{{"type", "text"}, {"text", text}}});
      for (auto& c : calls) content.push_back(c);
      reply = Value{{"content", content},
                    {"stop_reason", "tool_use"},
                    {"usage", {{"input_tokens", 90000}, {"output_tokens", 30000}}}};
      break;
    }
    case 3: {
      Value parts = Value::array({Value{{"text", text}}});
      for (auto& c : calls) parts.push_back(c);
      reply =
          Value{{"candidates",
                 Value::array({Value{{"finishReason", "STOP"}, {"content", {{"role", "model"}, {"parts", parts}}}}})},
                {"usageMetadata", {{"promptTokenCount", 90000}, {"candidatesTokenCount", 30000}}}};
      break;
    }
    default: {
      Value content = Value::array({Value{{"text", text}}});
      for (auto& c : calls) content.push_back(c);
      reply = Value{{"output", {{"message", {{"role", "assistant"}, {"content", content}}}}},
                    {"stopReason", "tool_use"},
                    {"usage", {{"inputTokens", 90000}, {"outputTokens", 30000}}}};
      break;
    }
  }
  return json::dump(reply);
}

void BM_ReadReply(benchmark::State& state) {
  const auto protocol = static_cast<std::size_t>(state.range(0));
  const Target& t = kTargets[protocol];
  const std::string text = big_reply(protocol);
  auto wire = a::protocol::wire(pid(t), t.model);
  {
    // Reads the reply once before timing. A reply that was rejected, or that lost calls, could
    // otherwise be timed as if it had been read in full.
    auto check = wire->parse(json::parse(text), {});
    if (!check || check->calls.size() != 64) state.SkipWithError("the reply does not read as 64 calls");
  }
  // The reference comes first, then the measured side. Both start from the same text, so the
  // measured side covers the strict parse of the document as well as the protocol's reading of it.
  rdv_bench::paired(
      state, [&] { benchmark::DoNotOptimize(Value::parse(text)); },
      [&] {
        auto reply = wire->parse(json::parse(text), {});
        benchmark::DoNotOptimize(reply);
      });
  state.SetLabel(fmt::format("{} {} KiB", t.label, text.size() / 1024));
}
// Both ends of the range are included, giving BM_ReadReply/0 to BM_ReadReply/4, the names main
// looks up.
BENCHMARK(BM_ReadReply)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Deterministic bytes standing in for an encoded frame.
std::string frame_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  // Keeps the low 8 bits of each generator output. The same seed gives the same bytes on every
  // run.
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

// A reply with one call in the protocol's form, read by the protocol.
a::conversation::WireReply one_call(const a::protocol::Wire& wire, std::size_t protocol, int round) {
  // The round makes the id unique within the conversation, so each result can be matched to its
  // own call.
  const std::string id = fmt::format("call_r{}", round);
  const Value args{{"camera", "cam1"}};
  const std::string note = prose(2048);
  Value reply;
  // Beside the call, each form carries filler prose: about 2 KiB as content, thinking, a thought
  // part or plain text, and about 1 KiB as the encrypted reasoning item of responses. These
  // replies carry no usage figures.
  switch (protocol) {
    case 0:
      reply = Value{
          {"choices", Value::array({Value{
                          {"finish_reason", "tool_calls"},
                          {"message",
                           {{"role", "assistant"},
                            {"content", note},
                            {"tool_calls",
                             Value::array({Value{
                                 {"id", id},
                                 {"type", "function"},
                                 {"function", {{"name", "inspect_frame"}, {"arguments", json::dump(args)}}}}})}}}}})}};
      break;
    case 1:
      reply = Value{{"status", "completed"},
                    {"output", Value::array({Value{{"type", "reasoning"}, {"encrypted_content", prose(1024)}},
                                             Value{{"type", "function_call"},
                                                   {"call_id", id},
                                                   {"name", "inspect_frame"},
                                                   {"arguments", json::dump(args)}}})}};
      break;
    case 2:
      reply =
          Value{{"stop_reason", "tool_use"},
                {"content",
                 Value::array({Value{{"type", "thinking"}, {"thinking", note}, {"signature", "c2ln"}},
                               Value{{"type", "tool_use"}, {"id", id}, {"name", "inspect_frame"}, {"input", args}}})}};
      break;
    case 3:
      reply = Value{
          {"candidates",
           Value::array({Value{
               {"finishReason", "STOP"},
               {"content",
                {{"role", "model"},
                 {"parts", Value::array({Value{{"text", note}, {"thought", true}},
                                         Value{{"functionCall",
                                                {{"id", id}, {"name", "inspect_frame"}, {"args", args}}}}})}}}}})}};
      break;
    default:
      reply =
          Value{{"stopReason", "tool_use"},
                {"output",
                 {{"message",
                   {{"role", "assistant"},
                    {"content",
                     Value::array(
                         {Value{{"text", note}},
                          Value{{"toolUse", {{"toolUseId", id}, {"name", "inspect_frame"}, {"input", args}}}}})}}}}}};
      break;
  }
  auto r = wire.parse(reply, {});
  // A reply the protocol rejects becomes an empty WireReply; sixty_four_turns notices that through
  // its empty calls.
  return r ? std::move(*r) : a::conversation::WireReply{};
}

// 64 turns, every one sent but the last round's results and the closing
// message: a user message, 31 rounds of one
// call and its result (eight results carrying a 562,500-byte frame, about
// 6 MiB of base64 in all), and a closing user message.
struct Built {
  std::unique_ptr<a::protocol::Wire> wire;
  conv::Conversation conversation;
  // Turns false at the first failed step and stays so; BM_BuildRequest checks it before timing.
  bool ok = true;
};

Built sixty_four_turns(std::size_t protocol) {
  const Target& t = kTargets[protocol];
  Built b{a::protocol::wire(pid(t), t.model),
          conv::Conversation(pid(t), t.model, prose(4096), a::protocol::assistant_tools(true))};
  conv::Conversation& c = b.conversation;
  const conv::VisionDecision images{true, 1, 1, 0,
                                    static_cast<std::uint8_t>(protocol == 0   ? 1
                                                              : protocol == 3 ? 3
                                                                              : 0)};
  // Latches failure: one failed status keeps ok false whatever follows. The argument is evaluated
  // before the call, so later operations still run after a failure.
  auto step = [&](conv::Status s) { b.ok = b.ok && s.has_value(); };
  step(c.append_user("Check every camera and take a frame of each.", *b.wire));
  // One opening message, 31 rounds of a reply and its result, and one closing message make 1 + 31
  // × 2 + 1 = 64 turns.
  for (int round = 0; round < 31; ++round) {
    step(c.mark_sent());
    auto reply = one_call(*b.wire, protocol, round);
    // Copied before the reply is moved into the conversation, because the result below needs the
    // call's id and name.
    auto calls = reply.calls;
    step(c.push_reply(std::move(reply)));
    if (calls.empty()) {
      b.ok = false;
      break;
    }
    conv::ResultRecord result{calls[0].id, calls[0].name, Value{{"frame", round}, {"summary", prose(1024)}}, false, {}};
    // True for rounds 0, 4, up to 28, which makes eight images. Each 562,500-byte frame becomes
    // 750,000 base64 characters, 6,000,000 for all eight. The round also seeds the bytes, so the
    // frames differ from one another.
    if (round % 4 == 0) {
      result.images.push_back(
          conv::ImagePart::make(fmt::format("Frame {}", round), "image/jpeg", frame_bytes(562'500, round), 1568, 1176));
    }
    step(c.append_results({std::move(result)}, *b.wire, images));
  }
  step(c.append_user("Summarise what you saw.", *b.wire));
  return b;
}

void BM_BuildRequest(benchmark::State& state) {
  const auto protocol = static_cast<std::size_t>(state.range(0));
  const Target& t = kTargets[protocol];
  Built b = sixty_four_turns(protocol);
  // The address only goes into the context; the benchmark builds requests and sends none.
  const a::provider::Endpoint endpoint{"https://bench.test/v1", a::provider::protocol_for(pid(t), t.model)};
  const a::credentials::Auth auth;
  const a::provider::ProviderSettings settings;
  const auto& entry = a::provider::entry(pid(t));
  const a::protocol::WireContext context{entry.segment_image_limit(), entry.segment_image_bytes(), endpoint, auth,
                                         settings};
  // An untimed build that shows the conversation can be serialised and supplies the body for the
  // reference.
  auto first = b.wire->build(context, b.conversation);
  if (!b.ok || !first) {
    state.SkipWithError("the conversation or its request could not be built");
    return;
  }
  // Parsed back into a Value ahead of the timing, so the reference pays only for writing out a
  // finished document, while the measured side builds the request from the conversation every
  // time.
  const Value body = json::parse(first->body.view());
  rdv_bench::paired(
      state, [&] { benchmark::DoNotOptimize(json::dump(body)); },
      [&] {
        auto request = b.wire->build(context, b.conversation);
        benchmark::DoNotOptimize(request);
      });
  // Dividing by 1 << 20 gives MiB; the cast to double keeps the fraction for the single decimal
  // shown.
  state.SetLabel(fmt::format("{} {} turns {:.1f} MiB", t.label, b.conversation.turns.size(),
                             static_cast<double>(first->body.size()) / (1 << 20)));
}
BENCHMARK(BM_BuildRequest)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
