#pragma once
// generateContent, the protocol of Gemini and of Vertex AI's other models:
// every turn one Content object; the reply turn keeps the candidate's
// content as received, thought parts and signatures included. The model id
// travels in the URL, not the body.

#include "assistant/protocol/wire.hpp"

namespace rudivedava::assistant::protocol::generate {

class Generate : public Wire {
 public:
  Generate(ProviderId provider, std::string model) : provider_(provider), model_(std::move(model)) {}

  std::uint8_t wire_kind() const override { return 3; }
  Result<ProviderRequest, ProviderError> build(const WireContext& context, const Conversation& conversation) const override;
  Result<WireReply, ProviderError> parse(json::Value body, const http::Headers& headers) const override;
  json::Value encode_results(const std::vector<ResultRecord>& results, const VisionDecision& decision) const override;
  json::Value encode_user(std::string_view text) const override;

 private:
  ProviderId provider_;
  std::string model_;
};

}  // namespace rudivedava::assistant::protocol::generate
