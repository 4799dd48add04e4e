#pragma once
// The wire side of a frame measurement: the request carrying the image,
// the instructions, the definitions and the response schema for OpenAI's
// Responses, Google's Gemini generateContent and Anthropic's Messages
// interfaces; sending it over HTTPS; and the answer text of the reply.
//
// Each provider's API host is a constant, so a key is never sent anywhere
// else; only test programs build a Providers that points at a loopback
// server they trust through a CA file.

#include <atomic>
#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/definitions.hpp"
#include "json/json.hpp"

namespace rudivedava::ai {

inline constexpr std::size_t kMaxReplyBytes = 1 << 20;
inline constexpr std::uint32_t kMaxOutputTokens = 16384;
extern const std::string_view kInstructions;

class Providers {
 public:
  // The providers' published hosts, 90 s for a whole exchange.
  Providers() = default;
  // For test programs only: every provider at `origin` (an https:// URL
  // without a path), trusted through `ca_file`, within `limit`.
  static Providers for_tests(std::string origin, std::string ca_file, std::chrono::milliseconds limit);

  std::string origin(Provider p) const;
  const std::string& ca_file() const { return ca_file_; }
  std::chrono::milliseconds limit() const { return limit_; }

 private:
  std::string test_origin_;
  std::string ca_file_;
  std::chrono::milliseconds limit_{90'000};
};

struct ProviderRequest {
  std::string url;
  json::Value body;
};

// Throws Error with the model rule's or the definitions' message.
ProviderRequest build_request(const ModelConfig& model, std::span<const MeasurementDefinition> definitions,
                              std::string_view png, const Providers& providers = {});
// The reply document; throws Error with the provider's messages.
// `cancel`, set from another thread, ends the transfer early (the
// program's exit, never a person's stop).
json::Value post_request(Provider provider, std::string_view key, const std::string& url, const json::Value& body,
                         const Providers& providers = {}, const std::atomic<bool>* cancel = nullptr);
// The model's answer text out of a reply document; throws Error.
std::string reply_text(Provider provider, const json::Value& reply);

// The response schema of a request for these definitions.
json::Value response_schema(std::span<const MeasurementDefinition> definitions);
// "Measure these definitions in this frame:\n[...]".
std::string request_text(std::span<const MeasurementDefinition> definitions);

}  // namespace rudivedava::ai
