#pragma once
// The provider-neutral record of one exchange with one model: bound at
// creation to a provider, a model, a system prompt and a tool list, it
// holds the turns (user messages, model replies, tool results) each with
// the wire value its protocol made for it, and proves before every change
// that it is still whole: the binding unchanged, the turns already sent
// unchanged, and every tool call answered once, in order. It never repairs
// itself; every refusal is a sentence telling the caller what to do.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assistant/conversation/records.hpp"
#include "assistant/provider/catalogue.hpp"
#include "assistant/usage/usage.hpp"
#include "assistant/vision/decision.hpp"
#include "error/error.hpp"
#include "json/json.hpp"

namespace rudivedava::assistant::conversation {

using provider::ProviderId;
using vision::VisionDecision;

// One tool declaration offered to the model.
struct ToolDef {
  std::string name;
  std::string description;
  json::Value parameters = json::Value::object();
  bool strict = false;

  bool operator==(const ToolDef&) const = default;
};

// How a model reply ended; three of them carry a text. In the action log
// and the task's decisions it is the stop reason, named "EndTurn",
// "ToolUse", "MaxTokens", "Refusal", "Blocked", "Malformed", "PauseTurn".
enum class FinishKind : std::uint8_t {
  text_answer = 0,
  tool_calls = 1,
  truncated = 2,
  refusal = 3,
  not_completed = 4,
  invalid_reply = 5,
  paused = 6,
};

struct Finish {
  FinishKind kind = FinishKind::text_answer;
  std::string text;  // refusal, not_completed and invalid_reply

  static Finish of(FinishKind kind, std::string text = {}) { return Finish{kind, std::move(text)}; }
  // Ends the round without a turn: truncated, refusal, not_completed, invalid_reply.
  bool terminal() const;
  // The stop reason's name, without its text.
  std::string_view name() const;
  // The name, and the text in parentheses when there is one.
  std::string diagnostic() const;
  bool operator==(const Finish&) const = default;
};
using StopReason = Finish;

// What a protocol's parse made of a reply it could read, usable or not.
struct WireReply {
  Usage usage;
  Finish finish;
  std::string text;
  std::vector<CallRecord> calls;  // empty unless finish is tool_calls
  json::Value wire_value;         // null when the protocol kept nothing
};

// The encoding half of a wire protocol, which the conversation uses; the
// protocol objects add building requests and reading replies.
class Encoder {
 public:
  virtual ~Encoder() = default;
  // 0 chat completions, 1 Responses, 2 Messages, 3 generateContent, 4 Converse.
  virtual std::uint8_t wire_kind() const = 0;
  virtual json::Value encode_results(const std::vector<ResultRecord>& results,
                                     const VisionDecision& decision) const = 0;
  virtual json::Value encode_user(std::string_view text) const = 0;
};

struct UserTurn {
  json::Value wire;
};
struct AssistantTurn {
  std::string text;
  std::vector<CallRecord> calls;
  json::Value wire;
};
struct ResultsTurn {
  std::vector<ResultRecord> records;
  json::Value wire;
};
using Turn = std::variant<UserTurn, AssistantTurn, ResultsTurn>;

const json::Value& wire_of(const Turn& turn);
json::Value& wire_of(Turn& turn);

// SHA-256 of compact JSON, 64 lower-case hexadecimal digits.
using Fingerprint = std::string;
Fingerprint hash(const json::Value& value);
Fingerprint turn_hash(const Turn& turn);
Fingerprint conversation_binding(ProviderId provider, std::string_view model, std::string_view system,
                                 const std::vector<ToolDef>& tools);

// Why a conversation refused a change; the sentence is the error's text.
enum class Refusal : std::uint8_t {
  binding_changed,
  history_changed,
  results_without_call,
  unanswered_calls,
  answer_count,
  answer_mismatch,
  call_ids,
  other_protocol,
  user_after_user,
  message_after_sent_results,
  user_without_blocks,
  results_without_blocks,
  terminal_reply,
  calls_without_tool_use,
  no_wire_message,
  nothing_to_replay,
  results_need_call,
  result_count,
  result_order,
};
struct ConversationRefused {
  static constexpr ErrorCode code{"assistant.conversation_refused"};
  Refusal refusal = Refusal::binding_changed;
};

// The answer given to the calls of one reply beyond the eighth.
inline constexpr std::string_view kTooManyCalls = "Too many tool calls in one round. Call at most 8 tools at once.";
inline constexpr std::size_t kMaxCallsPerRound = 8;

using Status = Result<std::monostate>;

class Conversation {
 public:
  Conversation(ProviderId provider, std::string model, std::string system, std::vector<ToolDef> tools);

  ProviderId provider;
  std::string model;
  std::string system;
  std::vector<ToolDef> tools;
  std::vector<Turn> turns;
  std::vector<Fingerprint> sent;  // one per turn that existed at the last mark_sent
  Fingerprint binding;
  bool effort_refused = false;
  bool images_refused = false;
  bool data_given = false;  // a turn of it was allowed capture catalog data

  std::uint8_t protocol() const;

  Status append_user(std::string_view text, const Encoder& encoder);
  // Appends a reply turn; a terminal reply, one whose calls do not match
  // its finish, or one without replayable content is refused and dropped.
  Status push_reply(WireReply reply);
  // Answers the calls of the last reply: the first eight with the given
  // results (bounded on the way), any further ones with kTooManyCalls.
  Status append_results(std::vector<ResultRecord> results, const Encoder& encoder, const VisionDecision& decision);
  Status check_invariant() const;
  Status mark_sent();
  // Drops an unsent reply whose calls will not be answered.
  void discard_pending();
  // The binding and the sent turns only.
  Status check_binding() const;

 private:
  bool empty_ids_allowed() const;
  bool unchanged_since_sent(std::size_t i) const;

  // A copy of each turn as it was when marked sent, with its fingerprint:
  // a turn still equal to its copy, value for value and type for type,
  // needs no new digest, so long conversations are not serialized again
  // at every check.
  struct Snapshot {
    Fingerprint fingerprint;
    Turn turn;
  };
  std::vector<Snapshot> snapshots_;
};

// The text of a refusal, as the error carries it.
std::string_view refusal_text(Refusal refusal);

}  // namespace rudivedava::assistant::conversation
