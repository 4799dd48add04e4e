/*
 * Builds Messages requests and reads their replies, for Anthropic directly and for Vertex, which
 * differ in where the version and the model go. build writes the tools as text and the other
 * members as a Value, and finish_request joins them with the turns. parse walks the content blocks
 * for text and calls, picks a finish from the stop reason and what was found, and moves the
 * content into the reply last. encode_results answers each call by the id that parse insisted on.
 */
#include "assistant/protocol/protocols.hpp"

#include <set>

#include "sys/text.hpp"

namespace rudivedava::assistant::protocol::messages {

namespace {

using json::Value;

bool is(ProviderId p, std::string_view id) { return p.id() == id; }

}  // namespace

Value Messages::encode_user(std::string_view text) const {
  return Value{{"role", "user"}, {"content", Value::array({Value{{"type", "text"}, {"text", std::string(text)}}})}};
}

Value Messages::encode_results(const std::vector<ResultRecord>& results, const VisionDecision& decision) const {
  Value blocks = Value::array();
  for (const ResultRecord& r : results) {
    Value content = result_text(r);
    // Without images the content stays a plain string. With two images labelled A and B and the
    // text "ok" it becomes text "A\nok", image, text "B", image, so the result text appears once.
    if (decision.images && !r.images.empty()) {
      // Copied first, because content is replaced by an array on the next line.
      const std::string text = content.get<std::string>();
      content = Value::array();
      for (std::size_t i = 0; i < r.images.size(); ++i) {
        const auto& image = r.images[i];
        content.push_back(Value{{"type", "text"}, {"text", i == 0 ? image.label + "\n" + text : image.label}});
        content.push_back(
            Value{{"type", "image"},
                  {"source", {{"type", "base64"}, {"media_type", image.mime}, {"data", sys::base64(image.bytes())}}}});
      }
    }
    blocks.push_back(
        Value{{"type", "tool_result"}, {"tool_use_id", r.id}, {"content", std::move(content)}, {"is_error", r.error}});
  }
  return Value{{"role", "user"}, {"content", std::move(blocks)}};
}

Result<ProviderRequest, ProviderError> Messages::build(const WireContext& context,
                                                       const Conversation& conversation) const {
  if (!serves(context, conversation)) return unexpected(failure(ProviderErrorKind::rejected));
  Body out{.turns_key = "messages", .tools_key = "tools"};
  json::Writer tools(out.tools);
  tools.begin_array();
  for (const ToolDef& t : conversation.tools) {
    tools.begin_object().field("description", t.description).field_value("input_schema", t.parameters);
    tools.field("name", t.name);
    // Written only when set; other tools go out without the member.
    if (t.strict) tools.field("strict", true);
    tools.end_object();
  }
  tools.end_array();
  Value& body = out.members;
  body["system"] = conversation.system;
  body["max_tokens"] = std::uint64_t{8192};
  body["tool_choice"] = Value{{"type", "auto"}};
  body["output_config"] = Value{{"effort", std::string(detail::effort_word(context.settings, context.default_effort))}};
  // Vertex takes the version in the body and gets no model there. Other providers get the model in
  // the body, and Anthropic gets its version as a header below.
  if (is(provider_, "vertex")) {
    body["anthropic_version"] = "vertex-2023-10-16";
  } else {
    body["model"] = conversation.model;
  }
  if (is(provider_, "anthropic")) body["cache_control"] = Value{{"type", "ephemeral"}};
  auto request = finish_request(context, conversation, std::move(out));
  // The header can be added only once finish_request has made a request; a failure is passed on as
  // it is.
  if (request && is(provider_, "anthropic")) request->headers.emplace_back("anthropic-version", "2023-06-01");
  return request;
}

Result<WireReply, ProviderError> Messages::parse(Value body, const http::Headers&) const {
  if (const Value* error = detail::member(body, "error"); error != nullptr && !error->is_null())
    return unexpected(failure(ProviderErrorKind::rejected));
  const std::string* stop_text = detail::text_member(body, "stop_reason");
  // A view into body, so stop_reason must stay untouched until the finish is chosen.
  const std::string_view stop = stop_text ? std::string_view(*stop_text) : std::string_view();
  Value* content = detail::member(body, "content");
  const bool has_blocks = body.is_object() && !body.empty() && content != nullptr && content->is_array();
  // These four stops may come without content blocks. A "refusal" with no content is still read,
  // while "end_turn" with no content is malformed.
  if (!has_blocks &&
      !(stop == "refusal" || stop == "max_tokens" || stop == "pause_turn" || stop == "model_context_window_exceeded"))
    return unexpected(failure(ProviderErrorKind::malformed));

  std::string text;
  std::vector<CallRecord> calls;
  std::set<std::string> ids;
  bool invalid_call = false;
  std::uint64_t input_bytes = 0;
  if (has_blocks) {
    for (const Value& block : *content) {
      const std::string* type = detail::text_member(block, "type");
      if (type == nullptr) continue;
      if (*type == "text") {
        if (const std::string* t = detail::text_member(block, "text")) text += *t;
      } else if (*type == "tool_use") {
        const std::string* id = detail::text_member(block, "id");
        const std::string* name = detail::text_member(block, "name");
        const Value* input = detail::member(block, "input");
        const auto size = input ? detail::argument_object_size(*input) : std::nullopt;
        // The insert stands last, so an id is recorded only for a call that passed the other
        // checks, and a repeated id fails here. An id is required because the tool_result has to
        // name it.
        if (id != nullptr && !id->empty() && name != nullptr && detail::valid_name(*name, 128) && size &&
            ids.insert(*id).second) {
          input_bytes += *size;
          calls.push_back(CallRecord{*id, *name, *input});
        } else {
          invalid_call = true;
        }
      }
    }
  }

  WireReply r;
  // The stop reason is tested before invalid_call, so a reply cut off by max_tokens in the middle
  // of a call counts as truncated and not as invalid.
  if (stop == "refusal") {
    std::string why = "The model declined this request.";
    const Value* details = detail::member(body, "stop_details");
    // The reason shown is the first one present: explanation, category, the reply's own text, then
    // the fixed sentence.
    if (const std::string* e = details ? detail::text_member(*details, "explanation") : nullptr) {
      why = *e;
    } else if (const std::string* c = details ? detail::text_member(*details, "category") : nullptr) {
      why = *c;
    } else if (!text.empty()) {
      why = text;
    }
    r.finish = Finish::of(FinishKind::refusal, std::move(why));
  } else if (stop == "max_tokens" || stop == "model_context_window_exceeded") {
    r.finish = Finish::of(FinishKind::truncated);
  } else if (stop == "pause_turn") {
    r.finish = Finish::of(FinishKind::paused);
  } else if (invalid_call) {
    r.finish = Finish::of(FinishKind::invalid_reply, std::string(detail::kInvalidCall));
  } else if ((stop == "tool_use" || stop == "end_turn" || stop == "stop_sequence") && !calls.empty()) {
    r.finish = Finish::of(FinishKind::tool_calls);
  } else if ((stop == "end_turn" || stop == "stop_sequence") && !detail::blank(text)) {
    r.finish = Finish::of(FinishKind::text_answer);
  } else {
    r.finish = Finish::of(FinishKind::invalid_reply, "The model returned no usable answer or tool call.");
  }
  // Needs the size of text, so it must come before text is moved. The size covers the text and the
  // arguments of the accepted calls.
  r.usage = usage::messages(body, 0, usage::saturating_add(text.size(), input_bytes));
  // Calls found in a truncated, paused or refused reply are not handed on.
  if (r.finish.kind == FinishKind::tool_calls) r.calls = std::move(calls);
  r.text = std::move(text);
  r.wire_value = Value::object();
  r.wire_value["role"] = "assistant";
  // A reply without blocks still gives a well-formed assistant turn, with an empty content array.
  r.wire_value["content"] = has_blocks ? std::move(*content) : Value::array();
  return r;
}

}  // namespace rudivedava::assistant::protocol::messages
