#include "assistant/google_token/token.hpp"

#include <limits>
#include <mutex>

#include "assistant/google/adc.hpp"
#include "assistant/google/gcloud.hpp"
#include "aws/sign.hpp"
#include "json/json.hpp"
#include "sys/rsa.hpp"
#include "sys/sha256.hpp"
#include "sys/text.hpp"

namespace rudivedava::assistant::google {

namespace {

using credentials::Source;
using Found = std::optional<GoogleToken>;

constexpr std::string_view kBegin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view kEnd = "-----END PRIVATE KEY-----";
constexpr std::string_view kRefreshFailed = "Google Cloud access token could not be refreshed";

Error failure(std::string_view text) { return Error(std::string(text)); }

// ---- the cache ------------------------------------------------------------

Found lookup(Source& source, const std::string& key) {
  if (!source.cache_tokens()) return std::nullopt;
  const std::uint64_t now = source.now();
  credentials::TokenCache& c = source.tokens();
  std::lock_guard lock(c.mutex);
  auto it = c.entries.find(key);
  if (it == c.entries.end()) return std::nullopt;
  if (now < it->second.expires_at) return GoogleToken{it->second.token.copy(), it->second.quota_project};
  c.entries.erase(it);  // the token's buffer is wiped as it goes
  return std::nullopt;
}

void store(Source& source, const std::string& key, const GoogleToken& token, std::uint64_t lifetime,
           std::uint64_t margin) {
  if (!source.cache_tokens()) return;
  const std::uint64_t now = source.now();
  std::uint64_t expires_at = now;
  if (lifetime >= margin) {
    const std::uint64_t keep = lifetime - margin;
    expires_at = now > std::numeric_limits<std::uint64_t>::max() - keep ? std::numeric_limits<std::uint64_t>::max()
                                                                        : now + keep;
  }
  credentials::TokenCache& c = source.tokens();
  std::lock_guard lock(c.mutex);
  if (!c.entries.contains(key) && c.entries.size() >= 16) c.entries.clear();
  c.entries[key] = credentials::TokenCache::Entry{token.access_token.copy(), token.quota_project, expires_at};
}

// ---- token responses --------------------------------------------------------

struct Issued {
  sys::SecretBuffer token;
  std::uint64_t expires_in = 0;
};

Result<Issued> read_token_response(const json::Value& body) {
  const auto member = [&](const char* key) -> const json::Value* {
    if (!body.is_object()) return nullptr;
    auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
  };
  const json::Value* access = member("access_token");
  if (access == nullptr || !access->is_string()) return unexpected(failure("Google token response has no access token"));
  const std::string& text = access->get_ref<const std::string&>();
  if (!valid_access_token(text)) return unexpected(failure("Google access token is invalid"));
  const json::Value* type = member("token_type");
  if (type == nullptr || !type->is_string() || !sys::iequals_ascii(type->get_ref<const std::string&>(), "bearer")) {
    return unexpected(failure("Google token response has an invalid token type"));
  }
  const json::Value* expires = member("expires_in");
  if (expires == nullptr || !expires->is_number_integer() || expires->get<std::int64_t>() < 1 ||
      expires->get<std::int64_t>() > 86'400) {
    return unexpected(failure("Google token response has an invalid expiry"));
  }
  return Issued{sys::SecretBuffer(text), expires->get<std::uint64_t>()};
}

// ---- grants ---------------------------------------------------------------------

bool secret_form_key(std::string_view key) {
  for (std::string_view k : {"password", "id_token", "assertion", "access_token", "refresh_token", "client_secret"}) {
    if (k == key) return true;
  }
  return false;
}

Result<Issued> send_grant(Source& source, const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
  http::ProviderRequest request;
  request.method = "POST";
  request.url = std::string(kTokenEndpoint);
  request.headers = {{"content-type", "application/x-www-form-urlencoded"}};
  request.body = form_body(pairs);
  for (const auto& [key, value] : pairs) {
    if (secret_form_key(key)) request.secrets.emplace_back(value);
  }
  auto reply = source.send_json(request);
  if (!reply) return unexpected(failure(kRefreshFailed));
  return read_token_response(reply->body);
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard alphabet, padding required, no stray bits.
std::optional<sys::SecretBuffer> base64_decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  while (pad < 2 && text[text.size() - 1 - pad] == '=') ++pad;
  sys::SecretBuffer out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size() - pad; ++i) {
    const int v = base64_value(text[i]);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>(bits >> 16));
      out.push_back(static_cast<char>(bits >> 8));
      out.push_back(static_cast<char>(bits));
      bits = 0;
      count = 0;
    }
  }
  if (pad == 1) {  // three symbols: 18 bits, the last 2 must be zero
    if ((bits & 0x3) != 0) return std::nullopt;
    out.push_back(static_cast<char>(bits >> 10));
    out.push_back(static_cast<char>(bits >> 2));
  } else if (pad == 2) {  // two symbols: 12 bits, the last 4 must be zero
    if ((bits & 0xF) != 0) return std::nullopt;
    out.push_back(static_cast<char>(bits >> 4));
  }
  sys::zero(&bits, sizeof bits);
  return out;
}

Result<sys::SecretBuffer> service_account_assertion(Source& source, const Adc& adc) {
  const std::uint64_t now = source.now();
  auto key = decode_private_key(adc.private_key ? adc.private_key->view() : std::string_view());
  if (!key) return unexpected(key.error());
  json::Value header = {{"alg", "RS256"}, {"typ", "JWT"}};
  if (adc.private_key_id) header["kid"] = *adc.private_key_id;
  if (now > std::numeric_limits<std::uint64_t>::max() - 3600) return unexpected(failure("system time is invalid"));
  const json::Value claims = {{"aud", kTokenEndpoint},
                              {"exp", now + 3600},
                              {"iat", now},
                              {"iss", adc.client_email.value_or("")},
                              {"scope", kCloudPlatformScope}};
  sys::SecretBuffer jwt(base64url(json::dump(header)));
  jwt.push_back('.');
  jwt.append(base64url(json::dump(claims)));
  auto signature = sys::rs256_sign(key->view(), jwt.view());
  if (auto* problem = std::get_if<sys::RsaFailure>(&signature)) {
    return unexpected(failure(*problem == sys::RsaFailure::invalid_key ? "Google service-account private key is invalid"
                                                                       : "Google service-account token could not be signed"));
  }
  jwt.push_back('.');
  jwt.append(base64url(std::get<std::string>(signature)));
  return jwt;
}

Result<Issued> grant(Source& source, const Adc& adc) {
  if (adc.type == "service_account") {
    auto assertion = service_account_assertion(source, adc);
    if (!assertion) return unexpected(assertion.error());
    return send_grant(source, {{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"},
                               {"assertion", assertion->view()}});
  }
  const auto view = [](const std::optional<sys::SecretBuffer>& s) { return s ? s->view() : std::string_view(); };
  return send_grant(source, {{"grant_type", "refresh_token"},
                             {"client_id", view(adc.client_id)},
                             {"client_secret", view(adc.client_secret)},
                             {"refresh_token", view(adc.refresh_token)}});
}

Result<Issued> ask_metadata(Source& source) {
  http::ProviderRequest request;
  request.method = "GET";
  request.url = std::string(kMetadataTokenUrl);
  request.headers = {{"Metadata-Flavor", "Google"}};
  request.timeout = std::chrono::seconds(1);
  request.local = true;
  auto reply = source.send_json(request);
  if (!reply) return unexpected(reply.error());
  auto flavor = reply->headers.find("metadata-flavor");
  if (flavor == reply->headers.end() || flavor->second != "Google") {
    return unexpected(failure("Google metadata response is missing Metadata-Flavor: Google"));
  }
  return read_token_response(reply->body);
}

}  // namespace

std::string base64url(std::string_view bytes) {
  std::string out = sys::base64(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

sys::SecretBuffer form_body(const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
  sys::SecretBuffer out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out.append(aws::uri_encode(key, true));
    out.push_back('=');
    std::string encoded = aws::uri_encode(value, true);
    out.append(encoded);
    sys::zero(encoded.data(), encoded.size());
  }
  return out;
}

Result<sys::SecretBuffer> decode_private_key(std::string_view pem) {
  const std::string_view text = sys::trim(pem);
  if (text.size() < kBegin.size() + kEnd.size() || !text.starts_with(kBegin) || !text.ends_with(kEnd)) {
    return unexpected(failure("Google service-account private key must be PKCS#8 PEM"));
  }
  sys::SecretBuffer body;
  for (char c : text.substr(kBegin.size(), text.size() - kBegin.size() - kEnd.size())) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') body.push_back(c);
  }
  auto der = base64_decode(body.view());
  if (!der) return unexpected(failure("Google service-account private key is invalid"));
  return std::move(*der);
}

Result<Found> token(Source& source) {
  const EnvLookup variables = [&source](std::string_view name) -> std::variant<std::optional<std::string>, std::string> {
    auto v = source.environment(name);
    if (!v) return std::string(v.error().message());
    if (!*v) return std::optional<std::string>{};
    return std::optional<std::string>{std::string((*v)->view())};
  };
  auto located = adc_path(variables);
  if (auto* m = std::get_if<std::string>(&located)) return unexpected(failure(*m));
  if (const auto& path = std::get<std::optional<AdcPath>>(located)) {
    auto bytes = source.file(path->path);
    if (!bytes) return unexpected(bytes.error());
    if (*bytes) {
      auto parsed = Adc::parse((*bytes)->view());
      if (auto* m = std::get_if<std::string>(&parsed)) return unexpected(failure(*m));
      const Adc& adc = std::get<Adc>(parsed);
      sys::Sha256 digest;
      digest.update((*bytes)->view());
      const std::string key = "adc:" + digest.hex();
      if (Found hit = lookup(source, key)) return hit;
      auto issued = grant(source, adc);
      if (!issued) return unexpected(issued.error());
      GoogleToken out{std::move(issued->token), adc.quota_project_id};
      store(source, key, out, issued->expires_in, 300);
      return Found{std::move(out)};
    }
    if (path->explicit_path) {
      return unexpected(failure("GOOGLE_APPLICATION_CREDENTIALS does not name a readable ADC file"));
    }
  }

  auto gcloud = source.gcloud();
  if (!gcloud) return unexpected(gcloud.error());
  if (*gcloud) {
    const std::string key = "gcloud:" + (*gcloud)->string();
    if (Found hit = lookup(source, key)) return hit;
    auto printed = source.run_gcloud(**gcloud);
    if (!printed) return unexpected(failure(kGcloudFailed));
    const std::string_view trimmed = sys::trim(printed->view());
    if (!valid_access_token(trimmed)) return unexpected(failure(kGcloudFailed));
    GoogleToken out{sys::SecretBuffer(trimmed), std::nullopt};
    store(source, key, out, 2700, 0);
    return Found{std::move(out)};
  }

  if (!source.metadata_allowed()) return Found{};
  if (Found hit = lookup(source, "metadata")) return hit;
  if (source.cache_tokens()) {
    credentials::TokenCache& c = source.tokens();
    std::lock_guard lock(c.mutex);
    if (c.metadata_failed) return Found{};
  }
  auto issued = ask_metadata(source);
  if (!issued) {
    if (source.cache_tokens()) {
      credentials::TokenCache& c = source.tokens();
      std::lock_guard lock(c.mutex);
      c.metadata_failed = true;
    }
    return Found{};
  }
  GoogleToken out{std::move(issued->token), std::nullopt};
  store(source, "metadata", out, issued->expires_in, 300);
  return Found{std::move(out)};
}

}  // namespace rudivedava::assistant::google
