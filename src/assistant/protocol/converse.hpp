#pragma once
// Converse, the protocol of Amazon Bedrock: every turn one message object;
// the reply turn keeps the reply's whole message, with the ids this object
// mints for tool calls that arrived without one. The model id travels in
// the URL; signing is the transport's.

#include <atomic>

#include "assistant/protocol/wire.hpp"

namespace rudivedava::assistant::protocol::converse {

class Converse : public Wire {
 public:
  Converse(ProviderId provider, std::string model) : provider_(provider), model_(std::move(model)) {}

  std::uint8_t wire_kind() const override { return 4; }
  Result<ProviderRequest, ProviderError> build(const WireContext& context, const Conversation& conversation) const override;
  Result<WireReply, ProviderError> parse(json::Value body, const http::Headers& headers) const override;
  json::Value encode_results(const std::vector<ResultRecord>& results, const VisionDecision& decision) const override;
  json::Value encode_user(std::string_view text) const override;

 private:
  ProviderId provider_;
  std::string model_;
  mutable std::atomic<std::uint64_t> counter_{1};
};

}  // namespace rudivedava::assistant::protocol::converse
