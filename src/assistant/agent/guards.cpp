/*
 * Checks and measures what goes to and comes from a provider. The credential search walks a JSON
 * value down to its keys and strings, and check_reply turns a hit into an error. text_bytes
 * measures a body after its reasoning signatures are taken out. model_info asks a provider for a
 * model's metadata and lets remaining bound that request by the stop and the deadline.
 */
#include "assistant/agent/guards.hpp"

#include <algorithm>
#include <limits>

#include "assistant/limits/limiter.hpp"
#include "aws/sign.hpp"
#include "scrub/known.hpp"

namespace rudivedava::assistant::agent {

namespace {

constexpr std::string_view kSignatureMembers[] = {"encrypted_content", "signature", "thoughtSignature"};

// Signatures go at every depth, those of objects inside arrays included.
void drop_signatures(json::Value& v) {
  if (v.is_object()) {
    for (std::string_view key : kSignatureMembers) v.erase(std::string(key));
  }
  if (v.is_structured()) {
    for (auto& item : v) drop_signatures(item);
  }
}

std::string trimmed_base(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// Expects a base already through trimmed_base: with a slash left at the end, "/v1/" would not
// match.
std::string without_v1(std::string base) {
  if (base.ends_with("/v1")) base.resize(base.size() - 3);
  return base;
}

}  // namespace

bool reveals_credential(std::string_view text, const std::vector<std::string_view>& credentials) {
  return scrub::contains_known_secret(text, credentials);
}

bool value_reveals_credential(const json::Value& value, const std::vector<std::string_view>& credentials) {
  // Nothing to look for, so the walk over the value is spared.
  if (credentials.empty()) return false;
  if (value.is_string()) return reveals_credential(value.get_ref<const std::string&>(), credentials);
  if (value.is_array()) {
    return std::any_of(value.begin(), value.end(),
                       [&](const json::Value& item) { return value_reveals_credential(item, credentials); });
  }
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (reveals_credential(it.key(), credentials) || value_reveals_credential(it.value(), credentials)) return true;
    }
  }
  return false;
}

std::optional<http::ProviderError> check_reply(const json::Value& reply, const Auth& auth) {
  if (!value_reveals_credential(reply, auth.secrets())) return std::nullopt;
  // The error carries no text from the reply, so the credential does not travel on in it.
  http::ProviderError refused;
  refused.kind = http::ProviderErrorKind::malformed;
  return refused;
}

std::uint64_t text_bytes(const json::Value& value) {
  json::Value copy = value;
  drop_signatures(copy);
  const std::uint64_t thirds = limits::projection_from_body(copy, {}, 0, 0).input_tokens;
  // The projection counts one token for three bytes, rounded up: 10 bytes give 4 tokens and so 12
  // here. The product saturates.
  return thirds > std::numeric_limits<std::uint64_t>::max() / 3 ? std::numeric_limits<std::uint64_t>::max() : thirds * 3;
}

Result<std::optional<Duration>> remaining(const Deps& deps, std::optional<std::uint64_t> deadline_ms, const Stop& stop) {
  if (stop.load()) return unexpected(Error(std::string(credentials::kStopped)));
  // Success with an empty value means no limit, which callers must keep apart from a failure.
  if (!deadline_ms) return std::optional<Duration>();
  const std::uint64_t now = deps.clock->now_ms();
  // Reaching the deadline exactly is already too late; past this test the subtraction below cannot
  // wrap.
  if (now >= *deadline_ms) return unexpected(credentials::timeout_failure());
  return std::optional<Duration>(std::chrono::milliseconds(*deadline_ms - now));
}

std::optional<json::Value> model_info(const Deps& deps, ProviderId provider, std::string_view model,
                                      const ProviderSettings& settings, const Auth& auth,
                                      std::optional<std::uint64_t> deadline_ms, const Stop& stop) {
  const std::string base =
      trimmed_base(settings.base_url ? *settings.base_url : std::string(provider::entry(provider).base_url));
  const std::string_view id = provider.id();
  http::ProviderRequest request;
  request.method = "GET";
  if (id == "anthropic") {
    // The model id becomes part of the path, so it is percent-encoded.
    request.url = base + "/models/" + aws::uri_encode(model, true);
    request.headers.emplace_back("anthropic-version", "2023-06-01");
  } else if (id == "openrouter" || id == "mistral" || id == "huggingface") {
    request.url = base + "/models";
  } else if (id == "ollama") {
    request.method = "POST";
    // The server's own endpoint sits beside /v1 and not under it, so that suffix has to go first.
    request.url = without_v1(base) + "/api/show";
    request.headers.emplace_back("content-type", "application/json");
    request.body.append(json::dump(json::Value{{"model", std::string(model)}}));
  } else if (id == "lmstudio") {
    request.url = without_v1(base) + "/api/v1/models";
  } else {
    return std::nullopt;
  }
  // Stopped or out of time: no request, and nothing known of the model.
  const auto time = remaining(deps, deadline_ms, stop);
  if (!time) return std::nullopt;
  http::Millis timeout(10'000);
  // At most 10 s, and less when the deadline is nearer: 4 s left gives a timeout of 4 s.
  if (*time) timeout = std::min(timeout, std::chrono::duration_cast<http::Millis>(**time));
  request.timeout = timeout;
  request.auth = &auth;
  auto reply = deps.http->send_json(request, stop);
  if (auto* ok = std::get_if<http::ProviderReply>(&reply)) return std::move(ok->body);
  return std::nullopt;
}

}  // namespace rudivedava::assistant::agent
