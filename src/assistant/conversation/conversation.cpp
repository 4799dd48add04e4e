/*
 * Keeps a model conversation as a list of user, assistant and results turns, and refuses changes
 * that would make it invalid or alter what was already sent. The append methods check the state,
 * encode or validate the new content and add to the last turn or after it. mark_sent then fixes
 * the present turns by storing a fingerprint of each in sent, with a snapshot for quicker
 * comparison. Later checks compare the turns with these and recompute the binding over provider,
 * model, system prompt and tools. Refusals come back as a Status holding a Refusal and its text.
 */
#include "assistant/conversation/conversation.hpp"

#include <cstring>
#include <set>

#include "sys/sha256.hpp"

namespace rudivedava::assistant::conversation {

namespace {

// Carries the Refusal itself beside its text, so a caller can act on the reason without comparing
// strings.
Status refuse(Refusal r) { return unexpected(Error(ConversationRefused{r}, std::string(refusal_text(r)))); }
Status ok() { return std::monostate{}; }

Fingerprint digest_of(std::string_view text) { return sys::sha256_hex(text); }

bool is_nonempty_array(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return false;
  auto it = v.find(key);
  return it != v.end() && it->is_array() && !it->empty();
}

// Tells whether a reply has something to send back in the next request. In the chat protocol, null
// or empty content is fine as long as there are tool calls; the responses protocol keeps a bare
// array instead of an object. A protocol value outside the cases is not replayable.
bool replayable(std::uint8_t protocol, const json::Value& wire) {
  switch (static_cast<provider::WireProtocol>(protocol)) {
    case provider::WireProtocol::chat: {
      if (!wire.is_object()) return false;
      auto content = wire.find("content");
      if (content != wire.end() && ((content->is_string() && !content->get_ref<const std::string&>().empty()) ||
                                    (content->is_array() && !content->empty())))
        return true;
      return is_nonempty_array(wire, "tool_calls");
    }
    case provider::WireProtocol::responses: return wire.is_array() && !wire.empty();
    case provider::WireProtocol::generate: return is_nonempty_array(wire, "parts");
    case provider::WireProtocol::messages:
    case provider::WireProtocol::converse: return is_nonempty_array(wire, "content");
  }
  return false;
}

// Equal with the same JSON types, so that equal values also write the same
// text (1 and 1.0 compare equal as numbers but do not).
bool same_value(const json::Value& a, const json::Value& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case json::Value::value_t::object: {
      if (a.size() != b.size()) return false;
      // Walks both objects side by side, which works because their members iterate in the same key
      // order; the equal sizes keep j in range.
      for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i.key() != j.key() || !same_value(*i, *j)) return false;
      }
      return true;
    }
    case json::Value::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t k = 0; k < a.size(); ++k) {
        if (!same_value(a[k], b[k])) return false;
      }
      return true;
    }
    case json::Value::value_t::number_float: {
      const double x = a.get<double>(), y = b.get<double>();
      // Compares the bits, since 0.0 and -0.0 are equal as numbers but are written differently and
      // so would hash differently.
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    default: return a == b;
  }
}

// Hashes are compared only if the data differ by ==, which keeps the usual case cheap.
bool same_image(const ImagePart& a, const ImagePart& b) {
  return a.label == b.label && a.mime == b.mime && a.width == b.width && a.height == b.height &&
         (a.data == b.data || a.sha256() == b.sha256());
}

// Compares the very fields that turn_hash writes. The two must be kept in step: a field added to
// the hash but not here would let a changed turn pass as unchanged. The reverse mistake costs only
// a needless hash.
bool same_turn(const Turn& a, const Turn& b) {
  if (a.index() != b.index()) return false;
  if (const auto* u = std::get_if<UserTurn>(&a)) return same_value(u->wire, std::get<UserTurn>(b).wire);
  if (const auto* r = std::get_if<AssistantTurn>(&a)) {
    const auto& o = std::get<AssistantTurn>(b);
    if (r->text != o.text || r->calls.size() != o.calls.size() || !same_value(r->wire, o.wire)) return false;
    for (std::size_t k = 0; k < r->calls.size(); ++k) {
      const CallRecord& x = r->calls[k];
      const CallRecord& y = o.calls[k];
      if (x.id != y.id || x.name != y.name || !same_value(x.args, y.args)) return false;
    }
    return true;
  }
  const auto& r = std::get<ResultsTurn>(a);
  const auto& o = std::get<ResultsTurn>(b);
  if (r.records.size() != o.records.size() || !same_value(r.wire, o.wire)) return false;
  for (std::size_t k = 0; k < r.records.size(); ++k) {
    const ResultRecord& x = r.records[k];
    const ResultRecord& y = o.records[k];
    if (x.id != y.id || x.name != y.name || x.error != y.error || x.images.size() != y.images.size() ||
        !same_value(x.content, y.content))
      return false;
    for (std::size_t m = 0; m < x.images.size(); ++m) {
      if (!same_image(x.images[m], y.images[m])) return false;
    }
  }
  return true;
}

}  // namespace

std::string_view refusal_text(Refusal r) {
  switch (r) {
    case Refusal::binding_changed:
      return "Start a new conversation after changing its provider, model, system prompt or tools.";
    case Refusal::history_changed:
      return "Earlier conversation turns changed. Start a new conversation; your plan is kept.";
    case Refusal::results_without_call: return "Tool results need an immediately preceding assistant tool call.";
    case Refusal::unanswered_calls: return "Answer every tool call before sending another request.";
    case Refusal::answer_count: return "Answer every tool call exactly once.";
    case Refusal::answer_mismatch:
      return "Answer tool calls in their original order and with their original IDs and names.";
    case Refusal::call_ids: return "Tool call IDs must be present and unique.";
    case Refusal::other_protocol: return "Use the conversation's original wire protocol.";
    case Refusal::user_after_user:
      return "Start a new conversation before adding another user message after an unanswered request.";
    case Refusal::message_after_sent_results:
      return "Start a new conversation before adding a message after sent tool results.";
    case Refusal::user_without_blocks: return "The user message has no content blocks.";
    case Refusal::results_without_blocks: return "The tool message has no content blocks.";
    case Refusal::terminal_reply: return "Keep the last complete conversation after a terminal provider reply.";
    case Refusal::calls_without_tool_use: return "Only a complete tool-use reply may contain tool calls.";
    case Refusal::no_wire_message: return "Do not append a model reply without a wire message.";
    case Refusal::nothing_to_replay: return "Do not append a model reply without replayable assistant content.";
    case Refusal::results_need_call: return "Tool results need an assistant tool call.";
    case Refusal::result_count: return "Return one result for each of the first eight tool calls.";
    case Refusal::result_order: return "Answer tool calls in their original order.";
  }
  return "The conversation refused the change.";
}

// Replies with these kinds must not enter the history; push_reply refuses them. A paused reply is
// not terminal and may be appended.
bool Finish::terminal() const {
  return kind == FinishKind::truncated || kind == FinishKind::refusal || kind == FinishKind::not_completed ||
         kind == FinishKind::invalid_reply;
}

// These labels differ from the enumerator names, such as "Blocked" for not_completed, so neither
// can be derived from the other. An unlisted value reads as "Malformed".
std::string_view Finish::name() const {
  switch (kind) {
    case FinishKind::text_answer: return "EndTurn";
    case FinishKind::tool_calls: return "ToolUse";
    case FinishKind::truncated: return "MaxTokens";
    case FinishKind::refusal: return "Refusal";
    case FinishKind::not_completed: return "Blocked";
    case FinishKind::invalid_reply: return "Malformed";
    case FinishKind::paused: return "PauseTurn";
  }
  return "Malformed";
}

// Adds the detail in brackets when there is one: a truncated finish with the text "length" gives
// "MaxTokens(length)", without it "MaxTokens".
std::string Finish::diagnostic() const {
  std::string out(name());
  if (!text.empty()) out += "(" + text + ")";
  return out;
}

const json::Value& wire_of(const Turn& turn) {
  return std::visit([](const auto& t) -> const json::Value& { return t.wire; }, turn);
}
// Gives write access to the turn's own document. Changing the wire of a turn already sent makes
// the next check_binding refuse with history_changed.
json::Value& wire_of(Turn& turn) {
  return std::visit([](auto& t) -> json::Value& { return t.wire; }, turn);
}

// Hashes the written text, so values that compare equal but are written differently get different
// fingerprints.
Fingerprint hash(const json::Value& value) { return digest_of(json::dump(value)); }

// Written member by member in ascending key order, which is what the
// document model would give, without copying the turn into a document.
Fingerprint turn_hash(const Turn& turn) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  // The outer keys differ with the kind of turn, so a user turn and an assistant turn with the
  // same wire do not hash alike.
  if (const auto* u = std::get_if<UserTurn>(&turn)) {
    w.key("user").value(u->wire);
  } else if (const auto* a = std::get_if<AssistantTurn>(&turn)) {
    w.key("assistant").value(a->wire);
    w.key("calls").begin_array();
    for (const CallRecord& c : a->calls) {
      w.begin_object().key("args").value(c.args).field("id", c.id).field("name", c.name).end_object();
    }
    w.end_array();
    w.field("text", a->text);
  } else {
    const auto& r = std::get<ResultsTurn>(turn);
    w.key("results").begin_array();
    for (const ResultRecord& rec : r.records) {
      w.begin_object().key("content").value(rec.content).field("error", rec.error).field("id", rec.id);
      w.key("images").begin_array();
      for (const ImagePart& image : rec.images) {
        // The image enters by its own SHA-256 and not by its bytes, which keeps the hashed text
        // small while a changed picture still changes the fingerprint.
        w.begin_object()
            .field("height", image.height)
            .field("label", image.label)
            .field("mime", image.mime)
            .field("sha256", image.sha256())
            .field("width", image.width)
            .end_object();
      }
      w.end_array();
      w.field("name", rec.name).end_object();
    }
    w.end_array();
    w.key("wire").value(r.wire);
  }
  w.end_object();
  return digest_of(out);
}

// Written in ascending key order like turn_hash, since every check of the
// conversation computes it again: the tools' schemas are not copied into a
// document each time.
Fingerprint conversation_binding(ProviderId provider, std::string_view model, std::string_view system,
                                 const std::vector<ToolDef>& tools) {
  std::string out;
  json::Writer w(out);
  w.begin_object().field("model", model).field("provider", provider.id()).field("system", system);
  w.key("tools").begin_array();
  for (const ToolDef& t : tools) {
    w.begin_object()
        .field("description", t.description)
        .field("name", t.name)
        .key("parameters")
        .value(t.parameters)
        .field("strict", t.strict)
        .end_object();
  }
  w.end_array().end_object();
  return digest_of(out);
}

Conversation::Conversation(ProviderId p, std::string m, std::string s, std::vector<ToolDef> t)
    : provider(p), model(std::move(m)), system(std::move(s)), tools(std::move(t)) {
  // Computed from the members, because the parameters have been moved from by now. Every later
  // check compares against this value.
  binding = conversation_binding(provider, model, system, tools);
}

// Derived from provider and model on each call and not stored, so it follows them; a change to
// either is caught by the binding.
std::uint8_t Conversation::protocol() const {
  return static_cast<std::uint8_t>(provider::protocol_for(provider, model));
}

// For these two providers on the generate protocol, calls may come without an ID and are matched
// by position and name instead.
bool Conversation::empty_ids_allowed() const {
  const std::string_view id = provider.id();
  return (id == "gemini" || id == "vertex") &&
         protocol() == static_cast<std::uint8_t>(provider::WireProtocol::generate);
}

// Proves that the settings and the sent turns are as they were, without asking whether calls are
// answered. That makes it usable while a reply still waits for its results, where check_invariant
// would refuse.
Status Conversation::check_binding() const {
  if (conversation_binding(provider, model, system, tools) != binding) return refuse(Refusal::binding_changed);
  if (turns.size() < sent.size()) return refuse(Refusal::history_changed);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // The snapshot comparison is a shortcut past hashing. When it fails, or no snapshot exists,
    // the fingerprint decides, so a missing snapshot cannot cause a refusal.
    if (!unchanged_since_sent(i) && turn_hash(turns[i]) != sent[i]) return refuse(Refusal::history_changed);
  }
  return ok();
}

// The index must be valid for both sent and turns. A snapshot whose fingerprint no longer matches
// sent belongs to an older history and is passed over, leaving the decision to the hash.
bool Conversation::unchanged_since_sent(std::size_t i) const {
  return i < snapshots_.size() && snapshots_[i].fingerprint == sent[i] && same_turn(turns[i], snapshots_[i].turn);
}

// Beyond the binding, requires each reply with calls to be followed directly by one results turn
// that answers them in order. It therefore fails while calls are open, which also blocks
// append_user, push_reply and mark_sent until append_results or discard_pending has run.
Status Conversation::check_invariant() const {
  if (auto s = check_binding(); !s) return s;
  const bool empty_ok = empty_ids_allowed();
  for (std::size_t i = 0; i < turns.size();) {
    if (std::holds_alternative<UserTurn>(turns[i])) {
      ++i;
      continue;
    }
    if (std::holds_alternative<ResultsTurn>(turns[i])) return refuse(Refusal::results_without_call);
    const auto& reply = std::get<AssistantTurn>(turns[i]);
    if (reply.calls.empty()) {
      ++i;
      continue;
    }
    if (i + 1 >= turns.size() || !std::holds_alternative<ResultsTurn>(turns[i + 1]))
      return refuse(Refusal::unanswered_calls);
    const auto& results = std::get<ResultsTurn>(turns[i + 1]);
    if (results.records.size() != reply.calls.size()) return refuse(Refusal::answer_count);
    // Starts empty for every reply, so an ID must be unique within its round but may return in a
    // later one.
    std::set<std::string_view> seen;
    for (std::size_t k = 0; k < reply.calls.size(); ++k) {
      const CallRecord& call = reply.calls[k];
      if (call.id != results.records[k].id || call.name != results.records[k].name)
        return refuse(Refusal::answer_mismatch);
      if (call.id.empty()) {
        if (!empty_ok) return refuse(Refusal::call_ids);
        // Empty IDs skip the duplicate test, so several calls in one round may lack one.
        continue;
      }
      if (!seen.insert(call.id).second) return refuse(Refusal::call_ids);
    }
    // Steps over the reply and its results together: for user, reply with calls, results, i goes
    // 0, 1, 3. A results turn met at the top of the loop thus has no call before it.
    i += 2;
  }
  return ok();
}

// Adds a user message as a new turn, or merges it into the pending tool results where the protocol
// calls for that. The encoder must speak the conversation's own protocol, as the encoded value
// becomes part of the history.
Status Conversation::append_user(std::string_view text, const Encoder& encoder) {
  if (auto s = check_invariant(); !s) return s;
  if (encoder.wire_kind() != protocol()) return refuse(Refusal::other_protocol);
  if (provider.id() == "bedrock" && !turns.empty() && std::holds_alternative<UserTurn>(turns.back()))
    return refuse(Refusal::user_after_user);
  json::Value value = encoder.encode_user(text);
  const auto proto = static_cast<provider::WireProtocol>(protocol());
  const bool merges = proto == provider::WireProtocol::messages || proto == provider::WireProtocol::converse;
  // In these two protocols the text joins the message that carries the results, so two result
  // blocks and one text block make a single message of three. The number of turns stays the same.
  if (merges && !turns.empty() && std::holds_alternative<ResultsTurn>(turns.back())) {
    // The last turn has gone out already, and adding to its wire would change its fingerprint, so
    // the next check would refuse the whole conversation.
    if (turns.size() <= sent.size()) return refuse(Refusal::message_after_sent_results);
    auto blocks = value.is_object() ? value.find("content") : value.end();
    if (!value.is_object() || blocks == value.end() || !blocks->is_array()) return refuse(Refusal::user_without_blocks);
    json::Value& wire = std::get<ResultsTurn>(turns.back()).wire;
    auto content = wire.is_object() ? wire.find("content") : wire.end();
    if (!wire.is_object() || content == wire.end() || !content->is_array())
      return refuse(Refusal::results_without_blocks);
    // Both shapes were checked above before the first block is added, so a refusal leaves the turn
    // untouched.
    for (const json::Value& block : *blocks) content->push_back(block);
    return ok();
  }
  turns.emplace_back(UserTurn{std::move(value)});
  return ok();
}

// Appends a complete reply after the state has been checked. If it has calls, the conversation
// then fails check_invariant until they are answered.
Status Conversation::push_reply(WireReply reply) {
  if (auto s = check_invariant(); !s) return s;
  if (reply.finish.terminal()) return refuse(Refusal::terminal_reply);
  const bool tool_use = reply.finish.kind == FinishKind::tool_calls;
  // Refuses both mismatches in one test: a tool-use finish without calls (true == true) and calls
  // under another finish (false == false).
  if (tool_use == reply.calls.empty()) return refuse(Refusal::calls_without_tool_use);
  if (!reply.wire_value.is_object() && !reply.wire_value.is_array()) return refuse(Refusal::no_wire_message);
  if (!replayable(protocol(), reply.wire_value)) return refuse(Refusal::nothing_to_replay);
  turns.emplace_back(AssistantTurn{std::move(reply.text), std::move(reply.calls), std::move(reply.wire_value)});
  return ok();
}

// Answers the calls of the last reply with one results turn. Callers supply results up to the
// round limit, and calls beyond it are given an error record here, because the invariant demands
// an answer to each call.
Status Conversation::append_results(std::vector<ResultRecord> results, const Encoder& encoder,
                                    const VisionDecision& decision) {
  std::vector<ResultRecord> given = std::move(results);  // consumed whatever the outcome
  // The full invariant cannot hold yet, since the calls are still open; it is checked once the
  // results are in place.
  if (auto s = check_binding(); !s) return s;
  if (encoder.wire_kind() != protocol()) return refuse(Refusal::other_protocol);
  if (turns.empty() || !std::holds_alternative<AssistantTurn>(turns.back())) return refuse(Refusal::results_need_call);
  const auto& calls = std::get<AssistantTurn>(turns.back()).calls;
  const std::size_t n = calls.size();
  // With a limit of eight, a reply with ten calls needs exactly eight results; the last two
  // records are made below.
  if (n == 0 || given.size() != std::min(n, kMaxCallsPerRound)) return refuse(Refusal::result_count);
  std::vector<ResultRecord> records;
  records.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    ResultRecord record;
    if (k < kMaxCallsPerRound) {
      if (given[k].id != calls[k].id || given[k].name != calls[k].name) return refuse(Refusal::result_order);
      record = ResultRecord::bounded(std::move(given[k]));
    } else {
      record = ResultRecord::error_for(calls[k], kTooManyCalls);
    }
    // Done before encoding, so the stored records and the wire agree on whether there are images.
    if (!decision.images) record.images.clear();
    records.push_back(std::move(record));
  }
  json::Value wire = encoder.encode_results(records, decision);
  // Adding to turns may move its elements, so the reference calls must not be used from here on.
  turns.emplace_back(ResultsTurn{std::move(records), std::move(wire)});
  // Missing or repeated call IDs come to light here. Removing the turn again leaves the
  // conversation as it was, with its calls still open.
  if (auto s = check_invariant(); !s) {
    turns.pop_back();
    return s;
  }
  return ok();
}

// Freezes the current turns as sent; from here on changing one of them is refused. Turns already
// in sent keep their fingerprints, and calling it again without new turns adds none.
Status Conversation::mark_sent() {
  if (auto s = check_invariant(); !s) return s;
  // The check has just proved the turns sent before unchanged.
  sent.reserve(turns.size());
  // Drops snapshots beyond the end of sent, which would otherwise stand at the index of a new
  // turn.
  snapshots_.resize(std::min(snapshots_.size(), sent.size()));
  for (std::size_t i = sent.size(); i < turns.size(); ++i) {
    sent.push_back(turn_hash(turns[i]));
    // A snapshot is added only while the list has no gap, as its index must equal the turn's. If
    // sent has three entries and there are no snapshots, the fourth turn gets a fingerprint but no
    // snapshot, and later checks hash it.
    if (snapshots_.size() == i) snapshots_.push_back(Snapshot{sent.back(), turns[i]});
  }
  return ok();
}

// Removes a last reply whose calls were neither answered nor sent, so the conversation can go on.
// A reply without calls stays, and so does a turn that was sent, because dropping it would leave
// fewer turns than fingerprints.
void Conversation::discard_pending() {
  if (turns.empty() || turns.size() <= sent.size()) return;
  const auto* reply = std::get_if<AssistantTurn>(&turns.back());
  if (reply != nullptr && !reply->calls.empty()) turns.pop_back();
}

}  // namespace rudivedava::assistant::conversation
