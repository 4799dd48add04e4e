#pragma once
// Chat completions, the protocol of every provider with OpenAI-compatible
// options: one "messages" array per request, the reply's first choice kept
// as the reply turn (trimmed to the keys the catalogue names) and sent back
// unchanged. What differs between providers comes from their catalogue
// entry; call ids of Mistral follow its own form.

#include <atomic>

#include "assistant/protocol/wire.hpp"

namespace rudivedava::assistant::protocol::chat {

class Chat : public Wire {
 public:
  Chat(ProviderId provider, std::string model) : provider_(provider), model_(std::move(model)) {}

  std::uint8_t wire_kind() const override { return 0; }
  Result<ProviderRequest, ProviderError> build(const WireContext& context, const Conversation& conversation) const override;
  Result<WireReply, ProviderError> parse(json::Value body, const http::Headers& headers) const override;
  json::Value encode_results(const std::vector<ResultRecord>& results, const VisionDecision& decision) const override;
  json::Value encode_user(std::string_view text) const override;

 private:
  ProviderId provider_;
  std::string model_;
  mutable std::atomic<std::uint64_t> counter_{1};
};

}  // namespace rudivedava::assistant::protocol::chat
