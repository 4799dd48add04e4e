/*
 * Chooses how a task recovers from a provider error and builds the conversation that recovery
 * needs. RecoveryTracker turns an error into a rollover reason or a history repair and remembers
 * what was tried. rollover starts a new conversation from a rendered checkpoint, while
 * strip_thinking_candidate keeps the turns and removes their reasoning. Both check the
 * conversation's invariant on the way in and on the way out, and both work on copies, so a failure
 * leaves the current conversation usable.
 */
#include "assistant/segment/rollover.hpp"

#include "sys/sha256.hpp"
#include "sys/text.hpp"

namespace rudivedava::assistant::segment {

namespace conv = conversation;
using provider::WireProtocol;

std::string_view reason_name(RolloverReason reason) {
  switch (reason) {
    case RolloverReason::input_tokens: return "input_tokens";
    case RolloverReason::images: return "images";
    case RolloverReason::rounds: return "rounds";
    case RolloverReason::body_bytes: return "body_bytes";
    case RolloverReason::history_binding: return "history_binding";
    case RolloverReason::thought_signature: return "thought_signature";
    case RolloverReason::reasoning_item: return "reasoning_item";
    case RolloverReason::output_limit: return "output_limit";
    case RolloverReason::context_window: return "context_window";
  }
  // The cases above cover all nine reasons, so this is reached only by a value outside the
  // enumeration.
  return "input_tokens";
}

namespace {

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

Unexpected<Error> refuse(const char* message) { return unexpected(Error(message)); }

}  // namespace

// insert reports whether the reason was new, which makes the test and the recording one step.
// Reasons noted directly and those found by provider_error share the set, so a context_window
// rollover made for one blocks a second for the other.
Recovery RecoveryTracker::note_rollover_reason(RolloverReason reason) {
  if (!tried_.insert(reason).second) return {Recovery::Kind::already_tried};
  return {Recovery::Kind::roll_over, reason};
}

Recovery RecoveryTracker::provider_error(const http::ProviderError& error) {
  // The message is lower-cased, so every phrase searched for below must be lower case. A missing
  // message becomes empty text, which matches none of them.
  const std::string text = sys::ascii_lower(error.provider_message.value_or(""));
  auto context_window = [&]() -> Recovery {
    // The status alone is not enough: a 413 whose message names neither the context nor a token
    // limit is not recoverable.
    if (has(text, "context") || has(text, "max_tokens") || has(text, "max_output_tokens"))
      return note_rollover_reason(RolloverReason::context_window);
    return {Recovery::Kind::not_recoverable};
  };
  if (error.status == 400) {
    if (has(text, "bound to a different conversation")) {
      // The first such error asks for a repair and leaves the set of reasons alone, the second
      // rolls over with history_binding, and a third gets already_tried.
      if (!repaired_) {
        repaired_ = true;
        return {Recovery::Kind::repair_history};
      }
      return note_rollover_reason(RolloverReason::history_binding);
    }
    if (has(text, "missing a thought_signature") || has(text, "missing thought_signature"))
      return note_rollover_reason(RolloverReason::thought_signature);
    return context_window();
  }
  if (error.status == 404 && has(text, "rs_")) return note_rollover_reason(RolloverReason::reasoning_item);
  if (error.status == 413) return context_window();
  // Errors with other statuses are examined only when they carry a message that is marked to be
  // shown.
  if (error.show_message && error.provider_message) return context_window();
  return {Recovery::Kind::not_recoverable};
}

ImageBudget image_budget(ProviderId provider) {
  const auto& entry = provider::entry(provider);
  // These providers get the defaults of ImageBudget, 8 images and 8,388,608 Base64 bytes; others
  // take both limits from their registry entry.
  for (std::string_view fixed : {"openai", "anthropic", "gemini", "vertex", "bedrock", "azure", "perplexity"})
    if (entry.id == fixed) return {};
  return {entry.segment_image_limit(), entry.segment_image_bytes()};
}

// Adding 2 before the integer division rounds up to whole groups of three: 3 bytes give 4
// characters and 4 bytes give 8, padding included.
std::uint64_t base64_size(std::uint64_t bytes) { return 4 * ((bytes + 2) / 3); }

namespace {

// Builds the message in the wire form of the protocol: the checkpoint text first, then for each
// image its label followed by its data, so the model reads the label before the picture it belongs
// to.
json::Value user_message(WireProtocol protocol, const std::string& text, const std::vector<conv::ImagePart>& images) {
  json::Value content = json::Value::array();
  auto text_part = [&](const std::string& t) -> json::Value {
    switch (protocol) {
      case WireProtocol::chat:
      case WireProtocol::messages: return {{"type", "text"}, {"text", t}};
      case WireProtocol::responses: return {{"type", "input_text"}, {"text", t}};
      case WireProtocol::generate:
      case WireProtocol::converse: return {{"text", t}};
    }
    return {{"text", t}};
  };
  content.push_back(text_part(text));
  for (const auto& image : images) {
    content.push_back(text_part(image.label));
    const std::string data = sys::base64(image.bytes());
    switch (protocol) {
      case WireProtocol::chat:
        content.push_back({{"type", "image_url"}, {"image_url", {{"url", "data:" + image.mime + ";base64," + data}}}});
        break;
      case WireProtocol::responses:
        content.push_back({{"type", "input_image"}, {"image_url", "data:" + image.mime + ";base64," + data}, {"detail", "high"}});
        break;
      case WireProtocol::messages:
        content.push_back({{"type", "image"}, {"source", {{"type", "base64"}, {"media_type", image.mime}, {"data", data}}}});
        break;
      case WireProtocol::generate: content.push_back({{"inlineData", {{"mimeType", image.mime}, {"data", data}}}}); break;
      case WireProtocol::converse:
        // This protocol takes a short format name instead of a MIME type; whatever is not
        // image/png is sent as jpeg.
        content.push_back(
            {{"image", {{"format", image.mime == "image/png" ? "png" : "jpeg"}, {"source", {{"bytes", data}}}}}});
        break;
    }
  }
  // Without images a chat message carries its content as a plain string, so this test must come
  // before the general return, which would send an array.
  if (protocol == WireProtocol::chat && images.empty()) return {{"role", "user"}, {"content", text}};
  if (protocol == WireProtocol::generate) return {{"role", "user"}, {"parts", std::move(content)}};
  return {{"role", "user"}, {"content", std::move(content)}};
}

// Carries the two refusal flags over along with the binding. The constructor does not receive
// them, so without these assignments the new conversation would lose what the provider has already
// refused.
conv::Conversation fresh_like(const conv::Conversation& current) {
  conv::Conversation next(current.provider, current.model, current.system, current.tools);
  next.effort_refused = current.effort_refused;
  next.images_refused = current.images_refused;
  return next;
}

}  // namespace

Result<conv::Conversation> rollover(const conv::Conversation& current, const RenderedCheckpoint& checkpoint,
                                    const std::vector<conv::ImagePart>& fresh_images) {
  if (auto ok = current.check_invariant(); !ok) return unexpected(std::move(ok).error());
  if (checkpoint.text.size() > kCheckpointBytes) return refuse("Keep checkpoints within 12 KiB.");
  // Catches a text that was changed after render computed its digest.
  if (sys::sha256_hex(checkpoint.text) != checkpoint.sha256) return refuse("Use the original rendered checkpoint and its checksum.");

  const bool perplexity = provider::entry(current.provider).id == "perplexity";
  std::vector<conv::ImagePart> images;
  // For this provider the images are dropped before the budget is counted, and the text points the
  // model to inspect_frame instead.
  if (!perplexity) images = fresh_images;
  // Labels are sent as text beside the checkpoint, so they get the same redaction. The list is a
  // copy, and the caller's labels stay as they were.
  for (auto& image : images) image.label = safe_text(image.label);
  const ImageBudget budget = image_budget(current.provider);
  std::uint64_t base64 = 0;
  // The limit applies to the encoded size. Three images of 2,000,000 bytes come to 8,000,004 and
  // fit the default 8,388,608; a fourth makes 10,666,672 and is refused.
  for (const auto& image : images) base64 += base64_size(image.bytes().size());
  if (images.size() > budget.count || base64 > budget.base64_bytes) return refuse("Use fresh images within the provider's request budget.");

  std::string text = checkpoint.text;
  if (perplexity) text += "\nUse inspect_frame tool results for fresh camera images on this provider.";

  conv::Conversation next = fresh_like(current);
  conv::UserTurn first{user_message(provider::protocol_for(current.provider, current.model), text, images)};
  next.turns.emplace_back(std::in_place_type<conv::UserTurn>, std::move(first));
  if (auto ok = next.check_invariant(); !ok) return unexpected(std::move(ok).error());
  return next;
}

namespace {

bool reasoning_block(const json::Value& item) {
  if (!item.is_object()) return false;
  if (item.contains("reasoningContent")) return true;
  auto type = item.find("type");
  return type != item.end() && type->is_string() && (*type == "thinking" || *type == "redacted_thinking");
}

// Reasoning blocks are dropped where they are elements of an array, at any depth. Object members
// are searched for such arrays but are not removed themselves.
void strip_reasoning(json::Value& value) {
  if (value.is_array()) {
    json::Value kept = json::Value::array();
    for (auto& item : value) {
      if (reasoning_block(item)) continue;
      strip_reasoning(item);
      kept.push_back(std::move(item));
    }
    value = std::move(kept);
  } else if (value.is_object()) {
    for (auto& [key, member] : value.items()) strip_reasoning(member);
  }
}

json::Value* content_array(json::Value& wire) {
  if (!wire.is_object()) return nullptr;
  auto it = wire.find("content");
  return it != wire.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

Result<conv::Conversation> strip_thinking_candidate(const conv::Conversation& current) {
  if (auto ok = current.check_invariant(); !ok) return unexpected(std::move(ok).error());
  conv::Conversation next = fresh_like(current);
  std::vector<conv::Turn> turns = current.turns;
  for (auto& turn : turns)
    if (auto* reply = std::get_if<conv::AssistantTurn>(&turn)) strip_reasoning(reply->wire);

  const auto protocol = provider::protocol_for(current.provider, current.model);
  // For these two protocols, removing reasoning can leave an empty reply, and dropping that reply
  // puts two user turns side by side. The loop repairs both; other protocols keep their turns as
  // stripped.
  if (protocol == WireProtocol::messages || protocol == WireProtocol::converse) {
    std::vector<conv::Turn> rebuilt;
    for (auto& turn : turns) {
      if (auto* reply = std::get_if<conv::AssistantTurn>(&turn)) {
        const json::Value* content = content_array(reply->wire);
        // A reply that made calls is kept even with empty content, because dropping it would leave
        // the results of those calls without their request.
        if (reply->calls.empty() && content && content->empty()) continue;
      } else if (auto* user = std::get_if<conv::UserTurn>(&turn); user && !rebuilt.empty() &&
                                                                   !std::holds_alternative<conv::AssistantTurn>(rebuilt.back())) {
        json::Value* from = content_array(user->wire);
        // Appends the blocks to the earlier turn in order. A user turn, a reply of thinking only
        // and another user turn thus become one user turn holding the blocks of both. Content that
        // is not an array cannot be joined this way and ends the repair with an error.
        json::Value* into = content_array(conv::wire_of(rebuilt.back()));
        if (!from || !into) return refuse("The repaired user message has no content blocks.");
        for (auto& block : *from) into->push_back(std::move(block));
        continue;
      }
      rebuilt.push_back(std::move(turn));
    }
    turns = std::move(rebuilt);
  }
  next.turns = std::move(turns);
  if (auto ok = next.check_invariant(); !ok) return unexpected(std::move(ok).error());
  return next;
}

}  // namespace rudivedava::assistant::segment
