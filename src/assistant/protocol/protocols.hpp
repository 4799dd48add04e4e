#pragma once
// The five wire protocols, one object per model session, each holding the
// session's provider and model. Chat completions and Converse mint ids for
// tool calls that arrive without one from the object's counter, which only
// grows and is shared by every parse of the object.

#include <atomic>
#include <cstdint>
#include <string>

#include "assistant/protocol/wire.hpp"

namespace rudivedava::assistant::protocol {

class Protocol : public Wire {
 public:
  Protocol(WireProtocol kind, ProviderId provider, std::string model)
      : kind_(kind), provider_(provider), model_(std::move(model)) {}
  std::uint8_t wire_kind() const final { return static_cast<std::uint8_t>(kind_); }

 protected:
  // The conversation is of this object's provider and model, and the
  // endpoint was made for this protocol.
  bool serves(const WireContext& context, const Conversation& conversation) const {
    return conversation.provider == provider_ && conversation.model == model_ && context.endpoint.protocol == kind_;
  }

  WireProtocol kind_;
  ProviderId provider_;
  std::string model_;
  mutable std::atomic<std::uint64_t> counter_{1};
};

// Chat completions, the protocol of every provider with OpenAI-compatible
// options: one "messages" array per request, the reply's first choice kept
// as the reply turn (trimmed to the keys the catalogue names) and sent back
// unchanged. What differs between providers comes from their catalogue
// entry; call ids of Mistral follow its own form.
namespace chat {
class Chat final : public Protocol {
 public:
  Chat(ProviderId provider, std::string model) : Protocol(WireProtocol::chat, provider, std::move(model)) {}
  Result<ProviderRequest, ProviderError> build(const WireContext& context,
                                               const Conversation& conversation) const override;
  Result<WireReply, ProviderError> parse(json::Value body, const http::Headers& headers) const override;
  json::Value encode_results(const std::vector<ResultRecord>& results, const VisionDecision& decision) const override;
  json::Value encode_user(std::string_view text) const override;
};
}  // namespace chat

// Responses, the protocol of OpenAI, Azure OpenAI and Perplexity: the
// conversation's turns spliced into "input", the reply's output items kept
// as the reply turn, so reasoning items with their encrypted content go
// back verbatim in the next request.
namespace responses {
class Responses final : public Protocol {
 public:
  Responses(ProviderId provider, std::string model) : Protocol(WireProtocol::responses, provider, std::move(model)) {}
  Result<ProviderRequest, ProviderError> build(const WireContext& context,
                                               const Conversation& conversation) const override;
  Result<WireReply, ProviderError> parse(json::Value body, const http::Headers& headers) const override;
  json::Value encode_results(const std::vector<ResultRecord>& results, const VisionDecision& decision) const override;
  json::Value encode_user(std::string_view text) const override;
};
}  // namespace responses

// Messages, the protocol of Anthropic and of Claude models on Vertex AI:
// every turn one message object; the reply turn keeps the reply's whole
// "content", so thinking blocks and their signatures go back unchanged.
namespace messages {
class Messages final : public Protocol {
 public:
  Messages(ProviderId provider, std::string model) : Protocol(WireProtocol::messages, provider, std::move(model)) {}
  Result<ProviderRequest, ProviderError> build(const WireContext& context,
                                               const Conversation& conversation) const override;
  Result<WireReply, ProviderError> parse(json::Value body, const http::Headers& headers) const override;
  json::Value encode_results(const std::vector<ResultRecord>& results, const VisionDecision& decision) const override;
  json::Value encode_user(std::string_view text) const override;
};
}  // namespace messages

// generateContent, the protocol of Gemini and of Vertex AI's other models:
// every turn one Content object; the reply turn keeps the candidate's
// content as received, thought parts and signatures included. The model id
// travels in the URL, not the body.
namespace generate {
class Generate final : public Protocol {
 public:
  Generate(ProviderId provider, std::string model) : Protocol(WireProtocol::generate, provider, std::move(model)) {}
  Result<ProviderRequest, ProviderError> build(const WireContext& context,
                                               const Conversation& conversation) const override;
  Result<WireReply, ProviderError> parse(json::Value body, const http::Headers& headers) const override;
  json::Value encode_results(const std::vector<ResultRecord>& results, const VisionDecision& decision) const override;
  json::Value encode_user(std::string_view text) const override;
};
}  // namespace generate

// Converse, the protocol of Amazon Bedrock: every turn one message object;
// the reply turn keeps the reply's whole message, with the ids this object
// mints for tool calls that arrived without one. The model id travels in
// the URL; signing is the transport's.
namespace converse {
class Converse final : public Protocol {
 public:
  Converse(ProviderId provider, std::string model) : Protocol(WireProtocol::converse, provider, std::move(model)) {}
  Result<ProviderRequest, ProviderError> build(const WireContext& context,
                                               const Conversation& conversation) const override;
  Result<WireReply, ProviderError> parse(json::Value body, const http::Headers& headers) const override;
  json::Value encode_results(const std::vector<ResultRecord>& results, const VisionDecision& decision) const override;
  json::Value encode_user(std::string_view text) const override;
};
}  // namespace converse

}  // namespace rudivedava::assistant::protocol
