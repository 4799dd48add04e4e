#pragma once
// Responses, the protocol of OpenAI, Azure OpenAI and Perplexity: the
// conversation's turns spliced into "input", the reply's output items kept
// as the reply turn, so reasoning items with their encrypted content go
// back verbatim in the next request.

#include "assistant/protocol/wire.hpp"

namespace rudivedava::assistant::protocol::responses {

class Responses : public Wire {
 public:
  Responses(ProviderId provider, std::string model) : provider_(provider), model_(std::move(model)) {}

  std::uint8_t wire_kind() const override { return 1; }
  Result<ProviderRequest, ProviderError> build(const WireContext& context, const Conversation& conversation) const override;
  Result<WireReply, ProviderError> parse(json::Value body, const http::Headers& headers) const override;
  json::Value encode_results(const std::vector<ResultRecord>& results, const VisionDecision& decision) const override;
  json::Value encode_user(std::string_view text) const override;

 private:
  ProviderId provider_;
  std::string model_;
};

}  // namespace rudivedava::assistant::protocol::responses
