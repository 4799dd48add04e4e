/*
 * Builds Responses requests and reads their replies for OpenAI, Azure and Perplexity, with
 * Perplexity getting a smaller request and having its output kept whole. parse first moves the
 * output items worth sending back into kept, then walks kept for text, refusals and calls, and
 * finally weighs these against the status. A malformed call or message ends the walk at once
 * through invalid, which still returns the kept items and the usage. encode_results gives an array
 * of items rather than one message.
 */
#include "assistant/protocol/protocols.hpp"

#include <set>

namespace rudivedava::assistant::protocol::responses {

namespace {

using json::Value;

constexpr std::string_view kDeclined = "The model declined the request.";

bool is(ProviderId p, std::string_view id) { return p.id() == id; }

// Takes kept by value, so callers give it up and must return at once; their item references point
// into it.
WireReply invalid(const Value& body, Value kept) {
  return detail::invalid_call(usage::responses(body, 0, 0), std::move(kept));
}

// Gives nothing if any field is missing or unfit, or if the call id was seen before in this reply.
// The arguments arrive as a string holding JSON, so they are parsed here, last.
std::optional<CallRecord> read_call(const Value& item, std::set<std::string>& seen) {
  const std::string* id = detail::text_member(item, "call_id");
  if (id == nullptr || id->empty()) return std::nullopt;
  const std::string* name = detail::text_member(item, "name");
  if (name == nullptr || !detail::valid_name(*name, 64)) return std::nullopt;
  const std::string* arguments = detail::text_member(item, "arguments");
  if (arguments == nullptr || !detail::valid_call_id(*id, 200) || !seen.insert(*id).second) return std::nullopt;
  auto args = parse_arguments(*arguments);
  if (!args) return std::nullopt;
  return CallRecord{*id, *name, std::move(*args)};
}

}  // namespace

Value Responses::encode_user(std::string_view text) const {
  return Value{{"role", "user"},
               {"content", Value::array({Value{{"type", "input_text"}, {"text", std::string(text)}}})}};
}

Value Responses::encode_results(const std::vector<ResultRecord>& results, const VisionDecision& decision) const {
  Value out = Value::array();
  for (const ResultRecord& r : results) {
    Value output = result_text(r);
    if (decision.sends_images() && !r.images.empty()) {
      // With images the output turns from a string into a list: the result text, then a label and
      // an image for each. One result with two images gives five parts.
      Value parts = Value::array({Value{{"type", "input_text"}, {"text", std::move(output)}}});
      for (const auto& image : r.images) {
        parts.push_back(Value{{"type", "input_text"}, {"text", image.label}});
        parts.push_back(Value{{"type", "input_image"}, {"image_url", detail::data_url(image)}, {"detail", "high"}});
      }
      output = std::move(parts);
    }
    out.push_back(Value{{"type", "function_call_output"}, {"call_id", r.id}, {"output", std::move(output)}});
  }
  return out;
}

Result<ProviderRequest, ProviderError> Responses::build(const WireContext& context,
                                                        const Conversation& conversation) const {
  const bool known = is(provider_, "openai") || is(provider_, "azure") || is(provider_, "perplexity");
  // validate_model gives a true value for a model it objects to, so a true result refuses the
  // request.
  if (provider::validate_model(model_) || !known || !serves(context, conversation))
    return unexpected(failure(ProviderErrorKind::rejected));
  Body out{.turns_key = "input", .tools_key = "tools"};
  json::Writer tools(out.tools);
  tools.begin_array();
  for (const ToolDef& t : conversation.tools) {
    tools.begin_object().field("description", t.description).field("name", t.name);
    // Each tool is sent as strict, whatever its own strict flag says.
    tools.field_value("parameters", t.parameters).field("strict", true).field("type", "function").end_object();
  }
  tools.end_array();
  Value& body = out.members;
  body["model"] = conversation.model;
  body["instructions"] = conversation.system;
  body["max_output_tokens"] = std::uint64_t{8192};
  // Perplexity gets none of the members in this block.
  if (!is(provider_, "perplexity")) {
    body["store"] = false;
    // With store off the provider keeps no state to refer to, so the encrypted reasoning has to
    // come back in the reply for the next request to carry it.
    body["include"] = Value::array({"reasoning.encrypted_content"});
    body["tool_choice"] = "auto";
    if (!context.effort_refused)
      body["reasoning"] = Value{{"effort", std::string(detail::effort_word(context.settings, provider::Effort::low))}};
  }
  return finish_request(context, conversation, std::move(out));
}

Result<WireReply, ProviderError> Responses::parse(Value body, const http::Headers&) const {
  if (!body.is_object() || body.empty()) return unexpected(failure(ProviderErrorKind::malformed));
  if (const Value* error = detail::member(body, "error"); error != nullptr && !error->is_null())
    return unexpected(failure(ProviderErrorKind::rejected));
  Value* output = detail::member(body, "output");
  // Required whatever the status, so even a failed reply without an output array is malformed.
  if (output == nullptr || !output->is_array()) return unexpected(failure(ProviderErrorKind::malformed));

  const bool keep_all = is(provider_, "perplexity");
  Value kept = Value::array();
  for (Value& item : *output) {
    if (!keep_all && item.is_object()) {
      const std::string* type = detail::text_member(item, "type");
      const std::string* encrypted = detail::text_member(item, "encrypted_content");
      // Reasoning without encrypted content is of no use to a next request when nothing is stored.
      // From such an item, a message and a function_call, kept receives the last two.
      if (type != nullptr && *type == "reasoning" && (encrypted == nullptr || encrypted->empty())) continue;
    }
    // From here on the items in output are moved from, so the walk below must use kept. The other
    // members of body stay readable.
    kept.push_back(std::move(item));
  }

  const std::string* status_text = detail::text_member(body, "status");
  const std::string_view status = status_text ? std::string_view(*status_text) : std::string_view();
  // A missing or unknown status counts as complete. The flag governs calls only; text and refusals
  // are gathered in any case.
  const bool collect = status != "failed" && status != "cancelled" && status != "incomplete";
  std::string text;
  std::optional<std::string> refusal;
  std::vector<CallRecord> calls;
  std::set<std::string> seen;
  // The items left out are reasoning items, which the walk skips anyway.
  for (const Value& item : kept) {
    const std::string* type = detail::text_member(item, "type");
    if (type == nullptr) continue;
    if (*type == "function_call") {
      // A reply cut short can end in half-written arguments. Reading them would report an invalid
      // call where the status says truncated or not completed.
      if (!collect) continue;
      auto call = read_call(item, seen);
      if (!call) return invalid(body, std::move(kept));
      calls.push_back(std::move(*call));
    } else if (*type == "message") {
      // The role may be absent, but if present it must be "assistant".
      if (auto role = item.find("role"); role != item.end() && *role != "assistant")
        return invalid(body, std::move(kept));
      const Value* content = detail::member(item, "content");
      if (content == nullptr || !content->is_array()) return invalid(body, std::move(kept));
      for (const Value& part : *content) {
        const std::string* part_type = detail::text_member(part, "type");
        if (part_type == nullptr) continue;
        if (*part_type == "output_text") {
          const std::string* t = detail::text_member(part, "text");
          if (t == nullptr) return invalid(body, std::move(kept));
          text += *t;
        } else if (*part_type == "refusal") {
          const std::string* r = detail::text_member(part, "refusal");
          // A later refusal replaces an earlier one, and one without text gets the fixed sentence.
          refusal = r ? *r : std::string(kDeclined);
        }
      }
    } else if (*type == "refusal") {
      const std::string* r = detail::text_member(item, "refusal");
      refusal = r ? *r : std::string(kDeclined);
    }
  }

  WireReply r;
  const Value* reason = detail::member(body, "incomplete_details");
  const std::string* why = reason ? detail::text_member(*reason, "reason") : nullptr;
  // A refusal outranks the status and any calls. An incomplete reply counts as blocked only for
  // "content_filter"; another reason, or none, means truncated.
  if (refusal) {
    r.finish = Finish::of(FinishKind::refusal, *refusal);
  } else if (status == "incomplete" && why != nullptr && *why == "content_filter") {
    r.finish = Finish::of(FinishKind::not_completed, "The provider blocked this reply.");
  } else if (status == "incomplete") {
    r.finish = Finish::of(FinishKind::truncated);
  } else if (status == "failed" || status == "cancelled") {
    r.finish = Finish::of(FinishKind::not_completed, "The provider did not complete this reply.");
  } else if (!calls.empty()) {
    r.finish = Finish::of(FinishKind::tool_calls);
    r.calls = std::move(calls);
  } else if (!detail::blank(text)) {
    r.finish = Finish::of(FinishKind::text_answer);
  } else {
    r.finish = Finish::of(FinishKind::invalid_reply, std::string(detail::kInvalidCall));
  }
  // Must come before text is moved, as it needs the size.
  r.usage = usage::responses(body, 0, text.size());
  r.text = std::move(text);
  r.wire_value = std::move(kept);
  return r;
}

}  // namespace rudivedava::assistant::protocol::responses
