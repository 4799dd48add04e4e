#include "hubs/frigate/frigate.hpp"

#include <strings.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "json/json.hpp"
#include "scrub/scrub.hpp"
#include "sys/text.hpp"

namespace rudivedava::hubs::frigate {

using client::Json;
using pump::Failure;
using namespace std::chrono_literals;

namespace {

// Zeroes a text's whole block before it goes.
void wipe(std::string& s) noexcept {
  s.resize(s.capacity());
  ::explicit_bzero(s.data(), s.size());
  s.clear();
}

bool config_duplicate(const std::vector<std::string>& path, std::string_view key) {
  if (path.empty()) return key == "cameras" || key == "go2rtc";
  if (path.size() == 1 && path[0] == "go2rtc") return key == "streams";
  if (path.size() == 2 && path[0] == "cameras")
    return key == "enabled" || key == "friendly_name" || key == "detect" || key == "live";
  if (path.size() == 3 && path[0] == "cameras" && path[2] == "live") return key == "streams";
  if (path.size() == 3 && path[0] == "cameras" && path[2] == "detect") return key == "height";
  return false;
}

bool record(const Json& v) { return v.is_object() || v.is_array(); }

Camera read_camera(const Json& v) {
  if (!record(v)) throw std::invalid_argument("a camera is a map");
  Camera c;
  if (const Json* e = client::member(v, "enabled", 0)) {
    if (!e->is_boolean()) throw std::invalid_argument("enabled");
    c.enabled = e->get<bool>();
  }
  c.friendly_name = client::text_member(v, "friendly_name", 1);
  if (const Json* d = client::member(v, "detect", 2); d && !d->is_null()) {
    if (!record(*d)) throw std::invalid_argument("detect");
    if (const Json* h = client::member(*d, "height", 0); h && !h->is_null()) {
      if (!h->is_number_unsigned() || h->get<std::uint64_t>() > 0xFFFFFFFFu) throw std::invalid_argument("height");
      c.detect_height = static_cast<std::uint32_t>(h->get<std::uint64_t>());
    }
  }
  if (const Json* l = client::member(v, "live", 3); l && !l->is_null()) {
    if (!record(*l)) throw std::invalid_argument("live");
    if (const Json* s = client::member(*l, "streams", 0); s && !s->is_null()) {
      if (!s->is_object()) throw std::invalid_argument("a map of stream names");
      for (const auto& [label, name] : s->items())
        if (name.is_string()) c.live.emplace_back(label, name.get<std::string>());
    }
  }
  return c;
}

// base64url without padding; unused trailing bits must be zero.
std::optional<std::string> base64url(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '-') v = 62;
    else if (ch == '_') v = 63;
    else return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::uint64_t system_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

}  // namespace

std::optional<Config> parse_config(std::string_view text) {
  auto v = client::parse_json(text, config_duplicate);
  if (!v || !v->is_object()) return std::nullopt;
  try {
    Config c;
    const Json* cams = client::member(*v, "cameras", 0);
    if (!cams || !cams->is_object()) return std::nullopt;
    for (const auto& [name, settings] : cams->items()) c.cameras[name] = read_camera(settings);
    if (const Json* g = client::member(*v, "go2rtc", 1); g && !g->is_null()) {
      if (!record(*g)) return std::nullopt;
      if (const Json* s = client::member(*g, "streams", 0); s && !s->is_null()) {
        if (!s->is_object()) return std::nullopt;
        for (const auto& [name, value] : s->items()) c.restreams.push_back(name);
      }
    }
    std::sort(c.restreams.begin(), c.restreams.end());
    return c;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::optional<std::vector<std::string>>> parse_profile(std::string_view text) {
  auto v = client::parse_json(text, [](const std::vector<std::string>& path, std::string_view key) {
    return path.empty() && key == "allowed_cameras";
  });
  if (!v || !record(*v)) return std::nullopt;
  const Json* a = client::member(*v, "allowed_cameras", 0);
  if (!a || a->is_null()) return std::optional<std::vector<std::string>>();
  if (!a->is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& n : *a) {
    if (!n.is_string()) return std::nullopt;
    names.push_back(n.get<std::string>());
  }
  return std::optional<std::vector<std::string>>(std::move(names));
}

std::optional<std::pair<std::string, std::uint64_t>> token_from(const http::Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (sys::ascii_lower(name) != "set-cookie") continue;
    std::string_view v = value;
    v = v.substr(0, v.find(';'));
    const auto eq = v.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view token = sys::trim(v.substr(eq + 1));
    const auto d1 = token.find('.');
    if (d1 == std::string_view::npos) continue;
    const auto d2 = token.find('.', d1 + 1);
    if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos) continue;
    std::string_view middle = token.substr(d1 + 1, d2 - d1 - 1);
    while (!middle.empty() && middle.back() == '=') middle.remove_suffix(1);
    auto claims = base64url(middle);
    if (!claims) continue;
    auto doc = client::parse_json(*claims, [](const std::vector<std::string>& path, std::string_view key) {
      return path.empty() && key == "exp";
    });
    if (!doc || !record(*doc)) continue;
    const Json* exp = client::member(*doc, "exp", 0);
    if (!exp || !exp->is_number_unsigned()) continue;
    return std::pair{std::string(token), exp->get<std::uint64_t>()};
  }
  return std::nullopt;
}

std::vector<std::string> restream_names(const Config& config) {
  std::vector<std::string> out;
  for (const auto& n : config.restreams)
    if (client::restream_name_ok(n)) out.push_back(n);
  return out;
}

std::optional<std::string> restream_name(std::string_view camera, const Camera& settings,
                                         const std::vector<std::string>& restreams) {
  auto offered = [&](std::string_view n) { return std::find(restreams.begin(), restreams.end(), n) != restreams.end(); };
  if (restreams.empty()) return std::nullopt;
  const bool live_has_camera =
      std::any_of(settings.live.begin(), settings.live.end(), [&](const auto& p) { return p.second == camera; });
  if (live_has_camera && offered(camera)) return std::string(camera);
  if (!settings.live.empty() && offered(settings.live.front().second)) return settings.live.front().second;
  if (offered(camera)) return std::string(camera);
  return std::nullopt;
}

Failure rejected_login(const registry::Hub& hub) {
  Failure f;
  f.message = fmt::format("Frigate hub {} rejected the user name or password (HTTP 401)", hub.name);
  f.rejected = 401;
  f.permanent = true;
  return f;
}

Frigate::Frigate(registry::Hub hub, client::Connection connection, std::optional<secret::Secret> password)
    : hub_(std::move(hub)), connection_(std::move(connection)), password_(std::move(password)) {}

Result<std::shared_ptr<const Frigate>, Failure> Frigate::make(registry::Hub hub, client::Connection connection,
                                                              std::optional<secret::Secret> password) {
  return std::shared_ptr<const Frigate>(new Frigate(std::move(hub), std::move(connection), std::move(password)));
}

std::optional<Failure> Frigate::sign_in() const {
  std::string body = "{\"password\":";
  json::write_string(body, password_->text());
  body += ",\"user\":";
  json::write_string(body, *hub_.user);
  body += "}";
  http::Request r;
  r.method = http::Method::post;
  r.path = "/api/login";
  r.what = "the sign-in";
  r.accept = "application/json";
  r.body = std::move(body);
  r.limits.body_cap = 65'536;
  r.limits.timeout = r.limits.read_timeout = 10s;
  r.limits.total = 10s;
  auto answered = client::exchange(connection_, r, http::Auth::none(), nullptr);
  wipe(*r.body);
  if (!answered) return std::move(answered).error();
  const std::uint16_t status = answered->status;
  if (status == 401) return rejected_login(hub_);
  if (status == 404) {
    token_.reset();
    expires_ = 0;
    return std::nullopt;
  }
  if (status < 200 || status > 299) return client::status_failure(hub_, *answered, {"the sign-in", std::nullopt});
  auto token = token_from(answered->headers);
  if (!token)
    return client::refusal(fmt::format("{} signed in without a session token", connection_.id.label));
  scrub::register_secret(token->first);
  token_.emplace(token->first);
  expires_ = token->second;
  wipe(token->first);
  return std::nullopt;
}

Result<http::Response, Failure> Frigate::exchange(const http::Request& request,
                                                  std::shared_ptr<http::CancelState> cancel) const {
  bool forced = false;
  for (;;) {
    std::optional<sys::SecretBuffer> copy;
    {
      std::lock_guard lock(token_mutex_);
      const std::uint64_t now = clock ? clock() : system_seconds();
      if (token_ && expires_ > now + 60 && !forced) {
        copy = token_->copy();
      } else {
        if (hub_.user && password_) {
          if (auto f = sign_in()) return unexpected(std::move(*f));
        } else {
          token_.reset();
          expires_ = 0;
        }
        if (token_) copy = token_->copy();
      }
    }
    const http::Auth auth = copy ? http::Auth::bearer(copy->view()) : http::Auth::none();
    auto answered = client::exchange(connection_, request, auth, cancel);
    if (answered && answered->status == 401 && hub_.user && !forced) {
      forced = true;
      continue;
    }
    return answered;
  }
}

Result<http::Response, Failure> Frigate::send(const http::Request& request, std::shared_ptr<http::CancelState> cancel,
                                              const client::Item& item) const {
  auto answered = exchange(request, std::move(cancel));
  if (!answered) return answered;
  if (answered->status >= 200 && answered->status <= 299) return answered;
  return unexpected(client::status_failure(hub_, *answered, item));
}

Result<Config, Failure> config(const Frigate& client, std::chrono::milliseconds t, std::shared_ptr<http::CancelState> cancel) {
  const http::Request r = client::json_get("/api/config", "the camera configuration", 16 << 20, t, 10s, 30s);
  auto answered = client.send(r, std::move(cancel), {r.what, std::nullopt});
  if (!answered) return unexpected(std::move(answered).error());
  auto body = client::read_body(*answered, 16 << 20);
  if (!body) return unexpected(std::move(body).error());
  auto c = parse_config(*body);
  if (!c)
    return unexpected(client::refusal(fmt::format("{} sent an unreadable camera configuration", client.connection().id.label)));
  return *std::move(c);
}

Result<std::optional<std::vector<std::string>>, Failure> profile(const Frigate& client, std::chrono::milliseconds t,
                                                                std::shared_ptr<http::CancelState> cancel) {
  const http::Request r = client::json_get("/api/profile", "the user profile", 65'536, t, 10s, 10s);
  auto answered = client.exchange(r, std::move(cancel));
  if (!answered) return unexpected(std::move(answered).error());
  if (answered->status == 404) return std::optional<std::vector<std::string>>();
  if (answered->status < 200 || answered->status > 299)
    return unexpected(client::status_failure(client.hub(), *answered, {r.what, std::nullopt}));
  auto body = client::read_body(*answered, 65'536);
  if (!body) return unexpected(std::move(body).error());
  auto p = parse_profile(*body);
  if (!p) return unexpected(client::refusal(fmt::format("{} sent an unreadable user profile", client.connection().id.label)));
  return *std::move(p);
}

Result<http::Response, Failure> FrigateAccess::media(const sources::MediaRequest& request,
                                                     std::shared_ptr<http::CancelState> cancel) const {
  return client_->send(request.request(), std::move(cancel), {request.what, camera_});
}

}  // namespace rudivedava::hubs::frigate
