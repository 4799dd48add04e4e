#pragma once
// One model of one provider, opened for a planning turn or a task: the
// model id, endpoint, settings, resolved credential, wire protocol and the
// decision whether images go out. It sends the requests of one
// conversation and repairs the few refusals the assistant can repair by
// itself: a model that refuses images, a provider that refuses the effort
// option, an expired Google Cloud sign-in. Everything else a provider says
// reaches the caller as its provider error.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "assistant/agent/deps.hpp"
#include "assistant/conversation/conversation.hpp"
#include "assistant/protocol/wire.hpp"
#include "assistant/vision/decision.hpp"
#include "error/error.hpp"

namespace rudivedava::assistant::log {
class ActionLog;
}

namespace rudivedava::assistant::agent {

// What this build says of the on-device provider of macOS.
inline constexpr std::string_view kNoAppleModels =
    "This build does not include Apple Foundation Models, which run only on macOS 26 or newer. Choose another "
    "provider.";

class ModelSession {
 public:
  // Resolves the credential and the endpoint, and decides on images
  // (asking the provider's model list when nothing is known yet).
  static Result<ModelSession> open(const Deps& deps, ProviderId provider, ProviderSettings settings, bool task_session,
                                   bool want_images, std::optional<std::uint64_t> deadline_ms, const Stop& stop);

  // One request without a deadline; a Vertex AI session signed in with
  // Google Cloud credentials refreshes them first.
  Result<conversation::WireReply> request(conversation::Conversation& conv, const Deps& deps, const Stop& stop);
  // One request (and at most one more without the effort option). `built`,
  // when given, is what build() made of the conversation as it is now: the
  // first attempt sends it instead of building the same request again.
  Result<conversation::WireReply> send(conversation::Conversation& conv, const Deps& deps, const Stop& stop,
                                       std::optional<std::uint64_t> deadline_ms,
                                       std::optional<http::ProviderRequest> built = std::nullopt);

  // The request the session would send for the conversation now.
  Result<http::ProviderRequest, http::ProviderError> build(const conversation::Conversation& conv) const;
  // Most images one conversation of this session may carry.
  std::uint64_t image_limit() const;

  std::string model;
  provider::Endpoint endpoint;
  ProviderSettings settings;
  Auth auth;
  std::shared_ptr<const protocol::Wire> wire;
  vision::VisionDecision vision;
  bool task_session = false;
  ProviderId provider;
};

// A fresh Google Cloud credential within the deadline (120 s without one).
Result<Auth> refresh_google_auth(const Deps& deps, const ProviderSettings& settings, const Stop& stop,
                                 std::optional<std::uint64_t> deadline_ms);

// Keeps a run's credential out of every later record of its log, however
// short it is: the process scrubber takes only longer secrets, and only its
// latest ones. Again after each refresh, for the new credential.
void hide_credential(log::ActionLog& log, const Auth& auth);

// The request's image token estimate: for Claude models each image of the
// conversation by its size, else 1,600; images of the body beyond those at
// 3,136 or 1,600.
std::uint64_t image_tokens(const conversation::Conversation& conv, ProviderId session_provider,
                           std::uint64_t body_images);

}  // namespace rudivedava::assistant::agent
