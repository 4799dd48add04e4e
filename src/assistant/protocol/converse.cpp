/*
 * Translates between the program's conversation records and the JSON of the Converse API, where
 * content is a list of typed blocks. The model's family, found by stripping wrappers from its id,
 * decides where images go, whether an error status is sent and whether an effort is set. parse
 * moves the message out of the body, completes missing call ids inside it and keeps it as the turn
 * to send back. It then settles the finish from the stop reason, the collected calls and the text,
 * in that order of weight.
 */
#include "assistant/protocol/protocols.hpp"

#include <set>

#include "sys/text.hpp"

namespace rudivedava::assistant::protocol::converse {

namespace {

using json::Value;

constexpr std::string_view kNoAnswer = "The model returned no usable answer or tool call.";

// The model id without its ARN and cross-region routing wrappers.
std::string_view base_model(std::string_view id) {
  // An ARN keeps what follows its last slash, and then one routing prefix is dropped: an ARN
  // ending in "/us.anthropic.claude-x" becomes "us.anthropic.claude-x" and then
  // "anthropic.claude-x". An ARN without a slash stays whole and so matches no family.
  if (id.starts_with("arn:")) {
    if (const std::size_t slash = id.rfind('/'); slash != std::string_view::npos) id = id.substr(slash + 1);
  }
  for (std::string_view prefix : {"global.", "us.", "eu.", "apac.", "au.", "jp."}) {
    if (id.starts_with(prefix)) return id.substr(prefix.size());
  }
  return id;
}

bool anthropic_family(std::string_view base) { return base.starts_with("anthropic."); }
// Narrower than the status test below: an Anthropic id must also name Claude to get images inside
// its tool results.
bool inline_image_family(std::string_view base) {
  return base.starts_with("anthropic.claude") || base.starts_with("amazon.nova");
}
bool error_status_family(std::string_view base) {
  return base.starts_with("anthropic.") || base.starts_with("amazon.nova");
}

std::string_view image_format(std::string_view mime) {
  if (mime == "image/png") return "png";
  if (mime == "image/gif") return "gif";
  if (mime == "image/webp") return "webp";
  // Any other type is declared as jpeg, so a new image type needs its own line above.
  return "jpeg";
}

Value image_blocks(const conversation::ImagePart& image) {
  // The label comes first, so the model reads what the image is before seeing it.
  return Value::array({Value{{"text", image.label}}, Value{{"image",
                                                            {{"format", std::string(image_format(image.mime))},
                                                             {"source", {{"bytes", sys::base64(image.bytes())}}}}}}});
}

bool valid_id(std::string_view id) { return id.size() <= 64 && detail::valid_name(id, 64, ".:"); }

}  // namespace

Value Converse::encode_user(std::string_view text) const {
  return Value{{"role", "user"}, {"content", Value::array({Value{{"text", std::string(text)}}})}};
}

// Packs all results into one user message, since tool results are blocks of a user turn here and
// not messages with a role of their own.
Value Converse::encode_results(const std::vector<ResultRecord>& results, const VisionDecision& decision) const {
  const std::string_view base = base_model(model_);
  Value blocks = Value::array();
  Value follow_up = Value::array();
  for (const ResultRecord& r : results) {
    const bool images = decision.images && !r.images.empty();
    Value content = Value::array();
    if (images && inline_image_family(base)) {
      // These families get the result as structured JSON; a failed one is replaced by an object
      // holding its hint.
      content.push_back(Value{{"json", r.error ? Value{{"error", error_hint(r)}} : r.content}});
      for (const auto& image : r.images) {
        for (Value& b : image_blocks(image)) content.push_back(std::move(b));
      }
    } else {
      content.push_back(Value{{"text", result_text(r)}});
      if (images) {
        for (const auto& image : r.images) {
          // Families without images in tool results get them as ordinary blocks of the same
          // message, collected here until the results are written.
          for (Value& b : image_blocks(image)) follow_up.push_back(std::move(b));
        }
      }
    }
    Value result{{"toolUseId", r.id}, {"content", std::move(content)}};
    // Sent just to the families listed for it; for the others the failure has to show in the
    // content.
    if (r.error && error_status_family(base)) result["status"] = "error";
    blocks.push_back(Value{{"toolResult", std::move(result)}});
  }
  // Appended after the loop so that the toolResult blocks stay together at the front of the
  // message.
  for (Value& b : follow_up) blocks.push_back(std::move(b));
  return Value{{"role", "user"}, {"content", std::move(blocks)}};
}

Result<ProviderRequest, ProviderError> Converse::build(const WireContext& context,
                                                       const Conversation& conversation) const {
  if (!serves(context, conversation)) return unexpected(failure(ProviderErrorKind::rejected));
  // No lead turn is set, because the system text has its own member in this protocol. The tools
  // value is an object around the array, not the bare array.
  Body out{.turns_key = "messages", .tools_key = "toolConfig"};
  json::Writer tools(out.tools);
  tools.begin_object().key("tools").begin_array();
  for (const ToolDef& t : conversation.tools) {
    tools.begin_object().key("toolSpec").begin_object().field("description", t.description);
    tools.key("inputSchema").begin_object().field_value("json", t.parameters).end_object();
    tools.field("name", t.name).end_object().end_object();
  }
  tools.end_array().end_object();
  Value& body = out.members;
  body["system"] = Value::array({Value{{"text", conversation.system}}});
  body["inferenceConfig"] = Value{{"maxTokens", std::uint64_t{8192}}};
  // The effort field belongs to Anthropic models, so other families get no additional fields.
  // Without a setting the word for low is used.
  if (anthropic_family(base_model(model_))) {
    body["additionalModelRequestFields"] = Value{
        {"output_config", {{"effort", std::string(detail::effort_word(context.settings, provider::Effort::low))}}}};
  }
  return finish_request(context, conversation, std::move(out));
}

Result<WireReply, ProviderError> Converse::parse(Value body, const http::Headers&) const {
  if (const Value* error = detail::member(body, "error"); error != nullptr && !error->is_null())
    return unexpected(failure(ProviderErrorKind::rejected));
  const std::string* stop_text = detail::text_member(body, "stopReason");
  const std::string_view stop = stop_text ? std::string_view(*stop_text) : std::string_view();
  Value* output = detail::member(body, "output");
  Value* message = output ? detail::member(*output, "message") : nullptr;

  WireReply r;
  // A reply may lack a message when the model was stopped early. The stop reasons listed explain
  // that and give a finish; for others the body counts as malformed.
  if (message == nullptr || message->is_null()) {
    r.usage = usage::converse(body, 0, 0);
    if (stop == "max_tokens" || stop == "model_context_window_exceeded") {
      r.finish = Finish::of(FinishKind::truncated);
    } else if (stop == "content_filtered" || stop == "guardrail_intervened") {
      r.finish = Finish::of(FinishKind::not_completed, "The provider blocked this response.");
    } else if (stop == "malformed_tool_use" || stop == "malformed_model_output") {
      r.finish = Finish::of(FinishKind::invalid_reply, std::string(detail::kInvalidCall));
    } else {
      return unexpected(failure(ProviderErrorKind::malformed));
    }
    return r;
  }
  const std::string* role = detail::text_member(*message, "role");
  const Value* content = detail::member(*message, "content");
  if (role == nullptr || *role != "assistant" || content == nullptr || !content->is_array())
    return unexpected(failure(ProviderErrorKind::malformed));

  // Moving the message leaves role and content unusable from here on. blocks refers into wire, so
  // ids minted below become part of the kept turn. The stop reason and the usage are still read
  // from body.
  Value wire = std::move(*message);
  Value& blocks = wire["content"];
  // Holds the ids of all blocks before the first is minted, so a new id can avoid one that appears
  // further down.
  std::set<std::string> taken;
  for (const Value& block : blocks) {
    const Value* use = detail::member(block, "toolUse");
    const std::string* id = use ? detail::text_member(*use, "toolUseId") : nullptr;
    if (id != nullptr && !id->empty()) taken.insert(*id);
  }
  std::string text;
  std::vector<CallRecord> calls;
  std::set<std::string> collected;
  // A bad call sets this flag and the loop goes on, so the text and the sizes of the other calls
  // are still collected.
  bool invalid_call = false;
  std::uint64_t input_bytes = 0;
  for (Value& block : blocks) {
    if (!block.is_object()) continue;
    if (const std::string* t = detail::text_member(block, "text")) text += *t;
    auto use_it = block.find("toolUse");
    if (use_it == block.end()) continue;
    Value& use = *use_it;
    if (!use.is_object()) {
      invalid_call = true;
      continue;
    }
    auto id_it = use.find("toolUseId");
    // An id that is present but not a string spoils the call, whereas a missing or empty one is
    // replaced.
    if (id_it != use.end() && !id_it->is_string()) {
      invalid_call = true;
      continue;
    }
    if (id_it == use.end() || id_it->get_ref<const std::string&>().empty()) {
      use["toolUseId"] = detail::mint_id(counter_, taken, [](std::uint64_t n) { return "call_" + std::to_string(n); });
    }
    // Read again through the key, because adding the member may invalidate id_it.
    const std::string id = use["toolUseId"].get<std::string>();
    const std::string* name = detail::text_member(use, "name");
    const Value* input = detail::member(use, "input");
    const auto size = input ? detail::argument_object_size(*input) : std::nullopt;
    // collected holds the ids accepted so far, while taken already contains this block's own id
    // and could not reveal a repeat. With two calls of the same id, the first is collected and the
    // second sets the flag.
    if (name == nullptr || !detail::valid_name(*name, 64) || !size || !valid_id(id) || collected.contains(id)) {
      invalid_call = true;
      continue;
    }
    collected.insert(id);
    input_bytes += *size;
    calls.push_back(CallRecord{id, *name, *input});
  }

  // Without a stop reason nothing shows that the reply is complete, so even good text or calls are
  // not accepted.
  if (stop_text == nullptr) {
    r.finish = Finish::of(FinishKind::invalid_reply, std::string(invalid_call ? detail::kInvalidCall : kNoAnswer));
  } else if (stop == "max_tokens" || stop == "model_context_window_exceeded") {
    r.finish = Finish::of(FinishKind::truncated);
  } else if (stop == "content_filtered") {
    r.finish = Finish::of(FinishKind::not_completed, "The provider filtered this response.");
  } else if (stop == "guardrail_intervened") {
    r.finish = Finish::of(FinishKind::not_completed, "The provider's guardrail blocked this response.");
  } else if (stop == "malformed_tool_use" || stop == "malformed_model_output" || invalid_call) {
    r.finish = Finish::of(FinishKind::invalid_reply, std::string(detail::kInvalidCall));
  } else if ((stop == "tool_use" || stop == "end_turn" || stop == "stop_sequence") && !calls.empty()) {
    r.finish = Finish::of(FinishKind::tool_calls);
  } else if ((stop == "end_turn" || stop == "stop_sequence") && !detail::blank(text)) {
    r.finish = Finish::of(FinishKind::text_answer);
  } else {
    r.finish = Finish::of(FinishKind::invalid_reply, std::string(kNoAnswer));
  }
  // Must run before text is moved. The size covers the text and the arguments of the accepted
  // calls.
  r.usage = usage::converse(body, 0, usage::saturating_add(text.size(), input_bytes));
  // Calls collected from a truncated, blocked or invalid reply are dropped here, so they are not
  // run.
  if (r.finish.kind == FinishKind::tool_calls) r.calls = std::move(calls);
  r.text = std::move(text);
  r.wire_value = std::move(wire);
  return r;
}

}  // namespace rudivedava::assistant::protocol::converse
