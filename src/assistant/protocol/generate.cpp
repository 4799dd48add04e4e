/*
 * Builds generateContent requests and reads their replies. build writes the tool list through a
 * json::Writer into out.tools and the remaining members into out.members, then hands both to
 * finish_request. parse takes the usage, rules out an error or a blocked prompt, then reads the
 * first candidate for text and calls. Its content is moved into the reply only after that, because
 * the reading works on it in place. The two encode methods give user turns in the role-and-parts
 * shape.
 */
#include "assistant/protocol/protocols.hpp"

#include <set>

#include "sys/text.hpp"

namespace rudivedava::assistant::protocol::generate {

namespace {

using json::Value;

// A member of this name in any object at any depth.
bool holds_key(const Value& v, std::string_view key) {
  if (v.is_object()) {
    // Keys alone are compared, so a string value "$ref" does not match. For {"a": [{"$ref": "x"}]}
    // the walk goes through "a" and its array and returns true at the inner object.
    if (v.contains(key)) return true;
    for (const auto& [k, child] : v.items()) {
      if (child.is_structured() && holds_key(child, key)) return true;
    }
  } else if (v.is_array()) {
    for (const auto& child : v) {
      if (child.is_structured() && holds_key(child, key)) return true;
    }
  }
  return false;
}

}  // namespace

Value Generate::encode_user(std::string_view text) const {
  return Value{{"role", "user"}, {"parts", Value::array({Value{{"text", std::string(text)}}})}};
}

// Gives one user turn for the whole batch: first a functionResponse per result in order, then the
// images. Two results where the second has one image give functionResponse, functionResponse,
// text, inlineData.
Value Generate::encode_results(const std::vector<ResultRecord>& results, const VisionDecision& decision) const {
  Value parts = Value::array();
  for (const ResultRecord& r : results) {
    Value response = r.error ? Value{{"error", error_hint(r)}} : Value{{"output", r.content}};
    Value call{{"name", r.name}, {"response", std::move(response)}};
    // parse leaves the id empty when the model sent none, and the answer then carries none either.
    if (!r.id.empty()) call["id"] = r.id;
    parts.push_back(Value{{"functionResponse", std::move(call)}});
  }
  // Each label comes directly before its image, which ties the two together, since images stand
  // outside the functionResponse parts.
  if (decision.images) {
    for (const ResultRecord& r : results) {
      for (const auto& image : r.images) {
        parts.push_back(Value{{"text", image.label}});
        parts.push_back(Value{{"inlineData", {{"mimeType", image.mime}, {"data", sys::base64(image.bytes())}}}});
      }
    }
  }
  return Value{{"role", "user"}, {"parts", std::move(parts)}};
}

Result<ProviderRequest, ProviderError> Generate::build(const WireContext& context,
                                                       const Conversation& conversation) const {
  if (!serves(context, conversation)) return unexpected(failure(ProviderErrorKind::malformed));
  bool images = false;
  for (const conversation::Turn& turn : conversation.turns) {
    // Older turns count too, because mediaResolution applies to the whole request. The key must
    // stay the one encode_results writes for images.
    images = images || holds_key(conversation::wire_of(turn), "inlineData");
  }
  Body out{.turns_key = "contents", .form = TurnForm::whole, .tools_key = "tools"};
  json::Writer tools(out.tools);
  tools.begin_array().begin_object().key("functionDeclarations").begin_array();
  for (const ToolDef& t : conversation.tools) {
    // One schema that is not an object, or holds "$ref" at any depth, fails the whole build; the
    // half-written tool text is dropped with out.
    if (!t.parameters.is_object() || holds_key(t.parameters, "$ref"))
      return unexpected(failure(ProviderErrorKind::malformed));
    tools.begin_object().field("description", t.description).field("name", t.name);
    tools.field_value("parametersJsonSchema", t.parameters).end_object();
  }
  tools.end_array().end_object().end_array();
  Value generation{{"maxOutputTokens", std::uint64_t{32768}}, {"thinkingConfig", {{"thinkingLevel", "low"}}}};
  if (images) generation["mediaResolution"] = "MEDIA_RESOLUTION_HIGH";
  Value& body = out.members;
  body["systemInstruction"] = Value{{"parts", Value::array({Value{{"text", conversation.system}}})}};
  body["toolConfig"] = Value{{"functionCallingConfig", {{"mode", "AUTO"}}}};
  body["generationConfig"] = std::move(generation);
  return finish_request(context, conversation, std::move(out));
}

Result<WireReply, ProviderError> Generate::parse(Value body, const http::Headers&) const {
  // The reply's size matters only when its counts are missing.
  Usage use = usage::generate(body, 0, 0);
  // The dump has to happen while body is still whole, since the candidate's content is moved out
  // further down.
  if (use.estimated) use = usage::generate(body, 0, json::dump(body).size());
  if (const Value* error = detail::member(body, "error"); error != nullptr && !error->is_null())
    return unexpected(failure(ProviderErrorKind::rejected));
  // A blocked prompt may come without candidates, so it is handled before they are required. It
  // returns a reply rather than a failure, which keeps the usage.
  if (const Value* feedback = detail::member(body, "promptFeedback")) {
    const std::string* block = detail::text_member(*feedback, "blockReason");
    if (block != nullptr && !block->empty() && *block != "BLOCK_REASON_UNSPECIFIED") {
      WireReply r;
      r.usage = use;
      r.finish = Finish::of(FinishKind::not_completed, "The provider blocked this request.");
      return r;
    }
  }
  const Value* candidates = detail::member(body, "candidates");
  if (body.empty() || candidates == nullptr || !candidates->is_array() || candidates->empty())
    return unexpected(failure(ProviderErrorKind::malformed));
  // Looked up again through the non-const body, because content is moved out of this candidate
  // later.
  Value& candidate = (*detail::member(body, "candidates"))[0];
  const std::string* reason = detail::text_member(candidate, "finishReason");
  if (reason == nullptr) return unexpected(failure(ProviderErrorKind::malformed));

  WireReply r;
  r.usage = use;
  Value* content = detail::member(candidate, "content");

  // Only these two reasons can lead to calls or an answer. For the others the finish is set here
  // and the block at the end leaves it alone.
  const bool ordinary = *reason == "STOP" || *reason == "CONTINUATION";
  if (!ordinary) {
    static const std::set<std::string_view> blocked{"SAFETY",
                                                    "RECITATION",
                                                    "LANGUAGE",
                                                    "BLOCKLIST",
                                                    "PROHIBITED_CONTENT",
                                                    "SPII",
                                                    "IMAGE_SAFETY",
                                                    "IMAGE_PROHIBITED_CONTENT"};
    if (*reason == "MAX_TOKENS") {
      r.finish = Finish::of(FinishKind::truncated);
    } else if (blocked.contains(*reason)) {
      r.finish = Finish::of(FinishKind::not_completed, "The provider blocked this response.");
    } else if (*reason == "MALFORMED_FUNCTION_CALL" || *reason == "UNEXPECTED_TOOL_CALL") {
      r.finish = Finish::of(FinishKind::invalid_reply, std::string(detail::kInvalidCall));
    } else {
      r.finish = Finish::of(FinishKind::invalid_reply, "The model returned an unrecognized finish reason.");
    }
  }

  const Value* parts = content ? detail::member(*content, "parts") : nullptr;
  std::vector<CallRecord> calls;
  bool invalid_call = false;
  if (parts != nullptr && parts->is_array()) {
    const std::string* role = detail::text_member(*content, "role");
    // Checked whenever there are parts, so a wrong role makes even a truncated or blocked reply
    // malformed.
    if (role == nullptr || *role != "model") return unexpected(failure(ProviderErrorKind::malformed));
    std::set<std::string> ids;
    for (const Value& part : *parts) {
      if (!part.is_object()) continue;
      const Value* thought = detail::member(part, "thought");
      const bool is_thought = thought != nullptr && thought->is_boolean() && thought->get<bool>();
      // Thought text stays out of the visible answer but remains in content, which becomes the
      // wire value. Only a boolean true marks a thought.
      if (const std::string* t = detail::text_member(part, "text"); t != nullptr && !is_thought) r.text += *t;
      const Value* call = detail::member(part, "functionCall");
      if (call == nullptr) continue;
      const std::string* name = detail::text_member(*call, "name");
      const Value* args = detail::member(*call, "args");
      const Value* id = detail::member(*call, "id");
      // An id may be missing, but one that is present must be a string and not empty.
      const bool id_ok = id == nullptr || (id->is_string() && !id->get_ref<const std::string&>().empty());
      if (name == nullptr || !detail::valid_name(*name, 64, ".:") || args == nullptr ||
          !detail::argument_object_size(*args) || !id_ok) {
        // The walk goes on after a bad call, so text in later parts is still gathered.
        invalid_call = true;
        continue;
      }
      std::string call_id = id ? id->get<std::string>() : std::string();
      // Calls without an id are never duplicates of each other. With ids "a", none, none, "a",
      // only the fourth call marks the reply invalid.
      if (!call_id.empty() && !ids.insert(call_id).second) invalid_call = true;
      calls.push_back(CallRecord{std::move(call_id), *name, *args});
    }
  } else if (ordinary) {
    // An ordinary finish needs a parts array; a truncated or blocked reply may lack one.
    return unexpected(failure(ProviderErrorKind::malformed));
  }

  // Safe for the calls, which hold copies of name and arguments, and for reason, which points at
  // another member of the candidate.
  if (content != nullptr) r.wire_value = std::move(*content);
  if (ordinary) {
    // One bad call discards the good ones as well. Calls win over CONTINUATION, which means a
    // pause only when there are none.
    if (invalid_call) {
      r.finish = Finish::of(FinishKind::invalid_reply, std::string(detail::kInvalidCall));
    } else if (!calls.empty()) {
      r.finish = Finish::of(FinishKind::tool_calls);
      r.calls = std::move(calls);
    } else if (*reason == "CONTINUATION") {
      r.finish = Finish::of(FinishKind::paused);
    } else {
      r.finish = Finish::of(FinishKind::text_answer);
    }
  }
  return r;
}

}  // namespace rudivedava::assistant::protocol::generate
