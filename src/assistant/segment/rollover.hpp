#pragma once
// Starting a task's next conversation segment from a checkpoint and fresh
// images, repairing a history the provider refuses by removing reasoning
// blocks, and deciding once per task which provider errors a new segment
// or a repair may cure.

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "assistant/conversation/conversation.hpp"
#include "assistant/http/provider_error.hpp"
#include "assistant/segment/checkpoint.hpp"

namespace rudivedava::assistant::segment {

enum class RolloverReason : std::uint8_t {
  input_tokens,
  images,
  rounds,
  body_bytes,
  history_binding,
  thought_signature,
  reasoning_item,
  output_limit,
  context_window,
};
// The reason's name, its JSON form: "input_tokens" … "context_window".
std::string_view reason_name(RolloverReason reason);

struct Recovery {
  enum class Kind : std::uint8_t { roll_over, repair_history, not_recoverable, already_tried };
  Kind kind = Kind::not_recoverable;
  RolloverReason reason = RolloverReason::input_tokens;  // roll_over only
  bool operator==(const Recovery&) const = default;
};

// One per task, never reset: each recovery is tried at most once.
class RecoveryTracker {
 public:
  Recovery provider_error(const http::ProviderError& error);
  Recovery note_rollover_reason(RolloverReason reason);

 private:
  std::set<RolloverReason> tried_;
  bool repaired_ = false;
};

// The images and Base64 bytes one request may carry for a provider.
struct ImageBudget {
  std::uint64_t count = 8;
  std::uint64_t base64_bytes = 8'388'608;
};
ImageBudget image_budget(ProviderId provider);
// 4 × ⌈n / 3⌉.
std::uint64_t base64_size(std::uint64_t bytes);

// A new conversation with the same binding and flags whose only turn is a
// user message of the checkpoint and the images. The old one is unchanged.
Result<conversation::Conversation> rollover(const conversation::Conversation& current, const RenderedCheckpoint& checkpoint,
                                            const std::vector<conversation::ImagePart>& images);

// A copy of the conversation without the model's thinking and reasoning
// blocks, its turns rejoined to alternate where the protocol needs it.
Result<conversation::Conversation> strip_thinking_candidate(const conversation::Conversation& current);

}  // namespace rudivedava::assistant::segment
