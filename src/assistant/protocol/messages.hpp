#pragma once
// Messages, the protocol of Anthropic and of Claude models on Vertex AI:
// every turn one message object; the reply turn keeps the reply's whole
// "content", so thinking blocks and their signatures go back unchanged.

#include "assistant/protocol/wire.hpp"

namespace rudivedava::assistant::protocol::messages {

class Messages : public Wire {
 public:
  Messages(ProviderId provider, std::string model) : provider_(provider), model_(std::move(model)) {}

  std::uint8_t wire_kind() const override { return 2; }
  Result<ProviderRequest, ProviderError> build(const WireContext& context, const Conversation& conversation) const override;
  Result<WireReply, ProviderError> parse(json::Value body, const http::Headers& headers) const override;
  json::Value encode_results(const std::vector<ResultRecord>& results, const VisionDecision& decision) const override;
  json::Value encode_user(std::string_view text) const override;

 private:
  ProviderId provider_;
  std::string model_;
};

}  // namespace rudivedava::assistant::protocol::messages
