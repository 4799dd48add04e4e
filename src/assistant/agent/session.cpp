/*
 * Opens a session with a model provider and carries each exchange with it, from credentials to
 * parsed reply. Opening settles the credential first, because the settings, model, endpoint,
 * vision state and wire format are all worked out from what it returns. A request then checks the
 * conversation, renews a Google sign-in if one is in use, and goes through the send loop, which
 * builds the body, estimates its size, posts it and parses the answer. What a refusal teaches is
 * kept in the conversation, the session's vision state and the shared vision cache, so later
 * builds see it. Stop and deadline are checked again after each slow step.
 */
#include "assistant/agent/session.hpp"

#include <algorithm>
#include <limits>

#include "assistant/agent/guards.hpp"
#include "assistant/log/log.hpp"
#include "assistant/provider/url.hpp"
#include "assistant/usage/usage.hpp"
#include "assistant/vision/vision.hpp"
#include "sys/text.hpp"

namespace rudivedava::assistant::agent {

namespace {

using conversation::Conversation;
using conversation::WireReply;
using http::ProviderError;
using http::ProviderErrorKind;

// These two limits apply to the providers listed in fixed_image_limits; the others take theirs
// from their catalogue entry.
constexpr std::uint64_t kFixedImages = 8;
constexpr std::uint64_t kFixedImageBytes = 8'388'608;
constexpr auto kRefreshAllowance = std::chrono::seconds(120);

Error stopped() { return Error(std::string(credentials::kStopped)); }

// Stopped, or past the deadline.
std::optional<Error> halted(const Deps& deps, const Stop& stop, std::optional<std::uint64_t> deadline) {
  // The remaining time itself is dropped here; only the error matters, so an empty result means
  // the caller may go on.
  auto time = remaining(deps, deadline, stop);
  if (!time) return std::move(time).error();
  return std::nullopt;
}

bool is(ProviderId p, std::string_view id) { return p.id() == id; }

// The providers whose image limits are fixed rather than their catalogue's.
bool fixed_image_limits(ProviderId p) {
  for (std::string_view id : {"openai", "anthropic", "gemini", "vertex", "bedrock", "azure", "perplexity"}) {
    if (is(p, id)) return true;
  }
  return false;
}

// Tells which kind of sign-in is in use by the header it fills. The name must match exactly,
// including case, and a credential that isn't a header gives false.
bool header_named(const Auth& auth, std::string_view name) {
  const auto* header = std::get_if<credentials::HeaderCredential>(&auth.credential);
  return header != nullptr && header->name == name;
}

Error settings_error(std::string_view field, std::string_view message) {
  (void)field;
  return Error::usage(std::string(message));
}

// Decides which image token formula applies. Vertex and Bedrock are judged by model name as well,
// since the provider alone doesn't settle the family there.
bool claude_family(const Conversation& conv, ProviderId session_provider) {
  if (is(conv.provider, "anthropic")) return true;
  if (is(conv.provider, "vertex") && conv.model.size() >= 7 && conv.model.starts_with("claude-")) return true;
  return is(session_provider, "bedrock") && conv.model.starts_with("anthropic.claude");
}

}  // namespace

// Estimates the tokens that images add to a request. Images recorded in tool results are counted
// from their size; images found in the body beyond those are charged at a flat rate. Sums
// saturate, so a huge input gives the maximum and never wraps to a small number.
std::uint64_t image_tokens(const Conversation& conv, ProviderId session_provider, std::uint64_t body_images) {
  const bool claude = claude_family(conv, session_provider);
  std::uint64_t tokens = 0;
  std::uint64_t seen = 0;
  for (const auto& turn : conv.turns) {
    const auto* results = std::get_if<conversation::ResultsTurn>(&turn);
    if (results == nullptr) continue;
    for (const auto& record : results->records) {
      for (const auto& image : record.images) {
        // For the Claude family an image costs one token per 28 by 28 pixel tile, with partial
        // tiles rounded up. At 1000 by 500 that is 36 * 18 = 648 tokens. The height factor is
        // widened so that the product is taken in 64 bits.
        const std::uint64_t t = claude ? (image.width / 28 + (image.width % 28 != 0)) *
                                             static_cast<std::uint64_t>(image.height / 28 + (image.height % 28 != 0))
                                       : 1600;
        tokens = usage::saturating_add(tokens, t);
        seen = usage::saturating_add(seen, 1);
      }
    }
  }
  // The subtraction is unsigned, so this test must come first. With 5 images in the body and 3
  // seen, 2 are extra, which adds 3200 tokens outside the Claude family.
  if (body_images > seen) {
    const std::uint64_t extra = body_images - seen;
    const std::uint64_t each = claude ? 3136 : 1600;
    tokens = usage::saturating_add(
        tokens, extra > std::numeric_limits<std::uint64_t>::max() / each ? std::numeric_limits<std::uint64_t>::max()
                                                                          : extra * each);
  }
  return tokens;
}

Result<ModelSession> ModelSession::open(const Deps& deps, ProviderId provider, ProviderSettings settings,
                                        bool task_session, bool want_images, std::optional<std::uint64_t> deadline_ms,
                                        const Stop& stop) {
  if (stop.load()) return unexpected(stopped());
  // Without a deadline the plain resolve is used; with one, the lookup may take only the time
  // left.
  Result<Auth> resolved = [&]() -> Result<Auth> {
    if (!deadline_ms) return deps.credentials->resolve(provider, settings);
    auto time = remaining(deps, deadline_ms, stop);
    if (!time) return unexpected(std::move(time).error());
    return deps.credentials->resolve_bounded(provider, settings, **time, stop);
  }();
  if (!resolved) return unexpected(std::move(resolved).error());
  // Resolving may have taken long, so a stop or a passed deadline is caught before anything is
  // built on the result.
  if (auto halt = halted(deps, stop, deadline_ms)) return unexpected(std::move(*halt));

  ModelSession s;
  s.provider = provider;
  s.task_session = task_session;
  s.auth = std::move(*resolved);
  // The settings that came back with the credential replace the caller's from here on; the model
  // and endpoint must be read from these.
  s.settings = s.auth.settings;
  s.model = s.settings.model ? *s.settings.model : std::string(provider::entry(provider).default_model);

  auto found = provider::endpoints(provider, s.settings, s.model);
  // All the settings problems are joined into one message, separated by spaces, so the person sees
  // them together.
  if (auto* problems = std::get_if<provider::SettingsErrors>(&found)) {
    std::string text;
    for (const auto& p : *problems) text += (text.empty() ? "" : " ") + p.message;
    return unexpected(Error::usage(std::move(text)));
  }
  auto& endpoints = std::get<provider::Endpoints>(found);
  // On Vertex the credential picks the endpoint: an API key needs the express one, other
  // credentials the primary one. Either may be absent, and each absence has its own message.
  if (is(provider, "vertex") && header_named(s.auth, "x-goog-api-key")) {
    if (!endpoints.express)
      return unexpected(settings_error(
          "model", "Claude on Vertex AI needs Google Cloud credentials (ADC). API keys work only for Gemini models."));
    s.endpoint = *endpoints.express;
  } else {
    if (!endpoints.primary)
      return unexpected(settings_error("project", "Enter your Google Cloud project ID to use ADC."));
    s.endpoint = *endpoints.primary;
  }

  const vision::VisionKey key = vision::VisionKey::make(provider, s.model, s.endpoint.url);
  vision::VisionCache& cache = *deps.vision_cache;
  provider::VisionSetting setting = provider::VisionSetting::automatic;
  std::optional<json::Value> metadata;
  // Vision is settled in order: off when the caller wants no images, then an explicit setting,
  // then the cache. The model's metadata is fetched only when none of these answers, which saves a
  // provider call.
  if (!want_images) {
    setting = provider::VisionSetting::off;
  } else if (s.settings.vision && *s.settings.vision != provider::VisionSetting::automatic) {
    setting = *s.settings.vision;
  } else if (!cache.get(key, deps.clock->now_ms())) {
    metadata = model_info(deps, provider, s.model, s.settings, s.auth, deadline_ms, stop);
  }
  if (auto halt = halted(deps, stop, deadline_ms)) return unexpected(std::move(*halt));
  s.vision = cache.resolve(key, setting, metadata ? &*metadata : nullptr, deps.clock->now_ms());
  s.wire = protocol::wire(provider, s.model);
  return s;
}

// Registers the credential's secrets with the log. It has to be called again after a refresh,
// because the new credential brings new secrets.
void hide_credential(log::ActionLog& log, const Auth& auth) {
  for (const std::string_view secret : auth.secrets()) log.add_secret(secret);
}

Result<Auth> refresh_google_auth(const Deps& deps, const ProviderSettings&, const Stop& stop,
                                 std::optional<std::uint64_t> deadline_ms) {
  auto time = remaining(deps, deadline_ms, stop);
  if (!time) return unexpected(std::move(time).error());
  // The fixed allowance bounds the refresh only when the caller set no deadline.
  const Duration allowed = *time ? **time : Duration(kRefreshAllowance);
  Result<Auth> fresh = deps.credentials->refresh_vertex(*ProviderId::from_text("vertex"), allowed, stop);
  if (!fresh) return unexpected(std::move(fresh).error());
  if (auto halt = halted(deps, stop, deadline_ms)) return unexpected(std::move(*halt));
  // A refresh can succeed and still yield another kind of credential; that counts as the sign-in
  // being gone.
  if (!header_named(*fresh, "authorization")) return unexpected(Error(std::string(kGoogleSignInGone)));
  return fresh;
}

// Turns the conversation into a provider request without changing either. The effort_refused flag
// is passed along, which is how the retry in send gets a different body.
Result<http::ProviderRequest, ProviderError> ModelSession::build(const Conversation& conv) const {
  const auto& entry = provider::entry(conv.provider);
  const bool fixed = fixed_image_limits(conv.provider);
  const protocol::WireContext context{
      .max_images = fixed ? kFixedImages : entry.segment_image_limit(),
      .max_image_bytes = fixed ? kFixedImageBytes : entry.segment_image_bytes(),
      .endpoint = endpoint,
      .auth = auth,
      .settings = settings,
      .default_effort = task_session ? provider::Effort::medium : provider::Effort::low,
      .effort_refused = conv.effort_refused,
  };
  return wire->build(context, conv);
}

std::uint64_t ModelSession::image_limit() const {
  return fixed_image_limits(provider) ? kFixedImages : provider::entry(provider).segment_image_limit();
}

// Sends without a deadline. The Google credential is renewed before each request, not just when
// the session opens.
Result<WireReply> ModelSession::request(Conversation& conv, const Deps& deps, const Stop& stop) {
  if (auto ok = conv.check_invariant(); !ok) return unexpected(std::move(ok).error());
  if (is(provider, "vertex") && header_named(auth, "authorization")) {
    Result<Auth> fresh = refresh_google_auth(deps, settings, stop, std::nullopt);
    if (!fresh) return unexpected(std::move(fresh).error());
    // The session's own settings are put back, so a refresh changes the credential and nothing
    // else.
    fresh->settings = settings;
    auth = std::move(*fresh);
  }
  return send(conv, deps, stop, std::nullopt);
}

// Posts the conversation and parses the reply. The loop runs at most twice: the second pass
// happens only after the provider refuses the effort setting.
Result<WireReply> ModelSession::send(Conversation& conv, const Deps& deps, const Stop& stop,
                                     std::optional<std::uint64_t> deadline_ms,
                                     std::optional<http::ProviderRequest> prebuilt) {
  if (stop.load()) return unexpected(stopped());
  if (auto ok = conv.check_invariant(); !ok) return unexpected(std::move(ok).error());
  const bool fixed = fixed_image_limits(conv.provider);
  for (bool first = true;; first = false) {
    if (auto halt = halted(deps, stop, deadline_ms)) return unexpected(std::move(*halt));
    // A prebuilt request serves the first pass only. After the move the optional still holds a
    // value, so the test on first is what makes the retry build afresh.
    Result<http::ProviderRequest, ProviderError> built =
        first && prebuilt ? Result<http::ProviderRequest, ProviderError>(std::move(*prebuilt)) : build(conv);
    if (!built) return unexpected(ProviderError::error(std::move(built).error()));
    http::ProviderRequest& request = *built;

    const json::Value body = request.body.empty() ? json::Value() : json::parse(request.body.view());
    std::uint64_t body_images = 0, image_bytes = 0;
    count_images(body, body_images, image_bytes);
    const std::uint64_t tokens = image_tokens(conv, provider, body_images);
    // Each image token is weighed as 3 bytes to put images on the same scale as text. With 2400
    // text bytes and two images at 1600 tokens, the estimate is 2400 + 9600 = 12000.
    const std::uint64_t estimate = usage::saturating_add(
        text_bytes(body), tokens > std::numeric_limits<std::uint64_t>::max() / 3 ? std::numeric_limits<std::uint64_t>::max()
                                                                                  : tokens * 3);

    auto time = remaining(deps, deadline_ms, stop);
    if (!time) return unexpected(std::move(time).error());
    if (*time) {
      // The deadline can shorten the request's own timeout but never lengthen it.
      const auto left = std::chrono::duration_cast<http::Millis>(**time);
      request.timeout = request.timeout ? std::min(*request.timeout, left) : left;
    }
    if (auto ok = conv.mark_sent(); !ok) return unexpected(std::move(ok).error());

    std::variant<http::ProviderReply, ProviderError> answer;
    // This provider is answered with a local failure and no network call; it then takes the same
    // path as a failure from a server.
    if (is(provider, "apple_foundation_models")) {
      ProviderError unavailable;
      unavailable.kind = ProviderErrorKind::unavailable;
      unavailable.provider_message = std::string(kNoAppleModels);
      unavailable.show_message = true;
      answer = std::move(unavailable);
    } else {
      answer = deps.http->send_json(request, stop);
    }

    if (auto* reply = std::get_if<http::ProviderReply>(&answer)) {
      if (auto halt = halted(deps, stop, deadline_ms)) return unexpected(std::move(*halt));
      // The body is checked against the credential before parsing, so a reply that fails the check
      // never reaches the caller.
      if (auto echo = check_reply(reply->body, auth)) return unexpected(ProviderError::error(std::move(*echo)));
      auto parsed = wire->parse(reply->body, reply->headers);
      if (!parsed) return unexpected(ProviderError::error(std::move(parsed).error()));
      // The local estimate is used only when the parsed usage is marked as estimated.
      if (parsed->usage.estimated)
        parsed->usage = Usage::from_protocol(conv.protocol(), reply->body, estimate, text_bytes(reply->body));
      if (auto halt = halted(deps, stop, deadline_ms)) return unexpected(std::move(*halt));
      return std::move(*parsed);
    }

    ProviderError failure = std::get<ProviderError>(std::move(answer));
    if (auto halt = halted(deps, stop, deadline_ms)) return unexpected(std::move(*halt));
    const std::string said = failure.provider_message.value_or("");
    // An image refusal is remembered in three places: the conversation, this session, and the
    // cache under this provider, model and endpoint. The error is still returned; any retry
    // without images is up to the caller.
    if (vision::is_image_rejection(failure.status, said, body_images > 0)) {
      conv.images_refused = true;
      vision = vision::refused(provider, vision);
      deps.vision_cache->insert(vision::VisionKey::make(provider, model, endpoint.url), false,
                                           deps.clock->now_ms());
      return unexpected(ProviderError::error(std::move(failure)));
    }
    // Retried once, and only if the conversation hadn't already recorded the refusal; otherwise
    // the same body would be sent again. The flag stays set, so later turns leave with it from the
    // start.
    if (!fixed && failure.status == 400 && sys::ascii_lower(said).find("effort") != std::string::npos && first &&
        !conv.effort_refused) {
      conv.effort_refused = true;
      if (stop.load()) return unexpected(stopped());
      continue;
    }
    return unexpected(ProviderError::error(std::move(failure)));
  }
}

}  // namespace rudivedava::assistant::agent
