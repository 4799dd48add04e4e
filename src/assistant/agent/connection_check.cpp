/*
 * Tests a provider by driving one fixed two-request conversation, and judges the replies. The
 * first reply must call the test tool exactly as told; its result, with a red picture when vision
 * is tested, goes back in the second request, which must end without further calls. Each step
 * needs the one before it, since both requests are built from the same growing conversation. Any
 * failure leaves as an exception, so a returned result means that the whole round trip worked. The
 * word helpers in the middle decide whether a free-text answer really calls the picture red.
 */
#include "assistant/agent/connection_check.hpp"

#include <vector>

#include "assistant/agent/session.hpp"
#include "assistant/conversation/conversation.hpp"
#include "jpeg/jpeg.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::assistant::agent {

namespace {

namespace conv_ns = ::rudivedava::assistant::conversation;
namespace ra = ::rudivedava::assistant;

constexpr std::string_view kSystem =
    "This is a connection test. First call rudivedava_test exactly once with value rudivedava-test. After its result, "
    "answer briefly in English. If the result has an image, name its dominant colour. Do not request any other tools.";
constexpr std::string_view kToolCallMissing =
    "The provider did not complete the connection-test tool call. Choose a model that supports tools.";

conv_ns::ToolDef test_tool() {
  conv_ns::ToolDef tool;
  tool.name = "rudivedava_test";
  tool.description = "Check the Rudivedava connection without reading or changing a camera.";
  tool.parameters = json::Value{{"type", "object"},
                                {"properties", {{"value", {{"type", "string"}}}}},
                                {"required", json::Value::array({"value"})},
                                {"additionalProperties", false}};
  tool.strict = true;
  return tool;
}

// A uniform pure red picture, made once and shared.
const conv_ns::ImagePart& red_picture() {
  // A function-local static: the first caller encodes the picture, and later or concurrent callers
  // share that one.
  static const conv_ns::ImagePart picture = [] {
    // 12,288 zero bytes, three per pixel; setting every third from index 0 makes each pixel (255,
    // 0, 0).
    std::vector<std::uint8_t> rgb(64 * 64 * 3, 0);
    for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 255;
    const jpeg::Bytes bytes = jpeg::compress(rgb, 64, 64, jpeg::Layout::Rgb);
    return conv_ns::ImagePart::make("Generated connection-test image, 64x64. This is not a camera frame.", "image/jpeg",
                                    std::string(bytes.begin(), bytes.end()), 64, 64);
  }();
  return picture;
}

// Turns a failed Result into an exception, so the test below reads as a straight sequence of
// steps.
template <class T>
T value_or_throw(Result<T> result) {
  if (!result) throw result.error();
  return std::move(*result);
}

void ok_or_throw(const conv_ns::Status& status) {
  if (!status) throw status.error();
}

// Words that take back or refuse what an answer says of the picture.
constexpr std::string_view kNegations[] = {"not",    "no",    "never",   "cannot",      "nor",        "neither",
                                           "unable", "sorry", "missing", "unavailable", "unsupported"};
// Colours that are not red, and their "-ish" forms; shades of red
// (crimson, scarlet) are no other colour.
constexpr std::string_view kOtherColours[] = {
    "orange",   "yellow",    "gold",     "green",   "lime",    "olive",    "teal",     "turquoise", "cyan",
    "aqua",     "blue",      "navy",     "indigo",  "purple",  "violet",   "magenta",  "pink",      "brown",
    "black",    "white",     "grey",     "gray",    "silver",  "beige",    "amber",    "bluish",    "blueish",
    "greenish", "yellowish", "orangish", "orangey", "pinkish", "purplish", "brownish", "greyish",   "grayish"};

// `lower` must already be lowercase. Setting bit 0x20 folds only ASCII letters correctly ('R'
// becomes 'r'), which holds because the words come from for_each_word.
bool lower_equals(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if ((word[i] | 0x20) != lower[i]) return false;
  return true;
}

template <std::size_t N>
bool lower_among(std::string_view word, const std::string_view (&words)[N]) {
  for (std::string_view w : words)
    if (lower_equals(word, w)) return true;
  return false;
}

// Calls `f` with every run of ASCII letters in turn and the bytes between
// it and the run before.
template <class F>
void for_each_word(std::string_view text, F&& f) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::size_t i = 0, gap = 0;
  while (i < text.size()) {
    if (!letter(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && letter(text[end])) ++end;
    // For "isn't" this gives "isn" with an empty gap, then "t" with the apostrophe as its gap.
    // Bytes after the last word are not passed on.
    f(text.substr(i, end - i), text.substr(gap, i - gap));
    gap = i = end;
  }
}

}  // namespace

// Whole words only: "Red." counts, "reddish" and "hundred" do not.
bool mentions_red(std::string_view text) {
  bool found = false;
  for_each_word(text, [&](std::string_view word, std::string_view) { found = found || lower_equals(word, "red"); });
  return found;
}

// Stricter than mentions_red: "It is red, no other colour" passes, while "not red" and "red or
// orange" fail.
bool says_red(std::string_view text) {
  bool refused = false;
  // A negation waits for the next word: "no other colour" says no more
  // than that the picture is one colour.
  bool negation = false;
  std::string_view previous;
  for_each_word(text, [&](std::string_view word, std::string_view gap) {
    // Tested before this word can set the flag itself, so a negation acts on the word after it,
    // even when that is another negation.
    if (negation && !lower_equals(word, "other")) refused = true;
    negation = false;
    // "isn't", "can't", "don't": the letters after the apostrophe.
    const bool contraction = lower_equals(word, "t") && !previous.empty() && (previous.back() | 0x20) == 'n' &&
                             (gap == "'" || gap == "\xe2\x80\x99");
    if (contraction || lower_among(word, kNegations)) negation = true;
    if (lower_among(word, kOtherColours)) refused = true;
    previous = word;
  });
  // A negation still waiting at the end, as in "Red? No", also counts as a refusal.
  return !refused && !negation && mentions_red(text);
}

json::Value ConnectionTest::to_json() const {
  json::Value out = json::Value::object();
  out["provider"] = provider;
  out["model"] = model;
  // Can be a constant because run_connection_test throws unless the round trip completed.
  out["tool_round_trip"] = true;
  // Without an image test the value stays empty; false would read as a failed one.
  out["vision"] = vision ? json::Value(true) : json::Value();
  out["text"] = text;
  out["message"] = message;
  return ::rudivedava::tools::redact::for_output(std::move(out));
}

ConnectionTest run_connection_test(const Deps& deps, ProviderId provider, ProviderSettings settings, bool vision,
                                const Stop& stop) {
  // Must come before the open, which takes the settings over; they are this function's own copy.
  if (vision) settings.vision = ra::provider::VisionSetting::on;
  ModelSession session =
      value_or_throw(ModelSession::open(deps, provider, std::move(settings), false, vision, std::nullopt, stop));
  conv_ns::Conversation conversation(provider, session.model, std::string(kSystem), {test_tool()});
  ok_or_throw(conversation.append_user("Test the connection now.", *session.wire));

  conv_ns::WireReply first = value_or_throw(session.request(conversation, deps, stop));
  const json::Value expected{{"value", "rudivedava-test"}};
  // The arguments must match exactly: a second call, an extra argument or another value fails the
  // test.
  if (first.finish.kind != conv_ns::FinishKind::tool_calls || first.calls.size() != 1 ||
      first.calls.front().name != "rudivedava_test" || first.calls.front().args != expected) {
    throw Error(std::string(kToolCallMissing));
  }
  // Copied out because the next step moves the reply into the conversation, while the result still
  // needs the call's id and name.
  const conv_ns::CallRecord call = first.calls.front();
  ok_or_throw(conversation.push_reply(std::move(first)));
  conv_ns::ResultRecord result;
  result.id = call.id;
  result.name = call.name;
  result.content = json::Value{{"ok", true}, {"message", "The connection-test tool ran successfully."}};
  // The picture travels in the tool result, not in a user message, so the test covers images
  // returned by tools.
  if (vision) result.images.push_back(red_picture());
  std::vector<conv_ns::ResultRecord> results;
  results.push_back(std::move(result));
  ok_or_throw(conversation.append_results(std::move(results), *session.wire, session.vision));

  const conv_ns::WireReply second = value_or_throw(session.request(conversation, deps, stop));
  // Both are checked, so calls are refused even when the finish kind does not announce them.
  if (second.finish.kind == conv_ns::FinishKind::tool_calls || !second.calls.empty()) {
    throw Error("The provider did not finish the connection-test tool round trip.");
  }
  // Without vision the wording of the answer is not judged.
  if (vision && !says_red(second.text)) {
    throw Error("The provider did not name the generated image's colour. Check the model's image support.");
  }
  return {std::string(ra::provider::entry(provider).id), session.model, vision, second.text,
          vision ? "Connection and image test passed." : "Connection test passed."};
}

}  // namespace rudivedava::assistant::agent
