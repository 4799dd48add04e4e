#include "hubs/check/check.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "hubs/client/client.hpp"
#include "hubs/frigate/frigate.hpp"
#include "hubs/go2rtc/go2rtc.hpp"
#include "hubs/homeassistant/homeassistant.hpp"
#include "hubs/http/connection.hpp"
#include "hubs/unifi/unifi.hpp"
#include "scrub/scrub.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::hubs {

using client::Check;
using client::Listed;
using pump::Failure;
using registry::Hub;
using registry::Kind;

namespace {

constexpr std::chrono::milliseconds kCheckFloor{10'000};
constexpr std::uint64_t kStatesCap = 64ull << 20;

bool holds_secret(std::string_view text) { return scrub::scrub(text).has_value(); }

// The text cleaned, or the fallback when that leaves nothing.
std::string cleaned_or(const std::optional<std::string>& text, std::size_t most, const std::string& fallback) {
  std::string out = text ? client::clean_text(*text, most) : std::string();
  return out.empty() ? fallback : out;
}

std::optional<std::string> cleaned(const std::optional<std::string>& text, std::size_t most) {
  if (!text) return std::nullopt;
  std::string out = client::clean_text(*text, most);
  if (out.empty()) return std::nullopt;
  return out;
}

Failure unreadable(const Hub& hub, std::string_view what) {
  return client::refusal(fmt::format("{} hub {} sent an unreadable {}", registry::label(hub.kind), hub.name, what));
}

Result<client::Connection, Failure> connection_of(const Hub& hub) {
  try {
    return client::connection(hub);
  } catch (const Error& e) {
    return unexpected(client::refusal(e.message()));
  }
}

http::Limits check_limits(std::uint64_t cap, std::chrono::milliseconds t, std::chrono::milliseconds total_floor = kCheckFloor) {
  http::Limits l;
  l.body_cap = cap;
  l.timeout = client::at_least(t, kCheckFloor);
  l.read_timeout = client::at_least(t, kCheckFloor);
  l.total = client::at_least(t, total_floor);
  return l;
}

// An independent copy for a client that keeps its own.
std::optional<secret::Secret> copy_of(const std::optional<secret::Secret>& s) {
  if (!s) return std::nullopt;
  return secret::Secret::make(s->kind(), sys::SecretBuffer(s->text()));
}

// One JSON object's text member, followed by nothing but white space.
std::optional<std::string> object_text(std::string_view body, std::string_view key) {
  auto v = client::parse_json(body, [key](const std::vector<std::string>& path, std::string_view k) {
    return path.empty() && k == key;
  });
  if (!v || !v->is_object()) return std::nullopt;
  try {
    return client::text_member(*v, key, 0);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Listed> ha_entry(const Hub& hub, const homeassistant::State& s) {
  if (holds_secret(s.entity_id)) return std::nullopt;
  try {
    (void)registry::validate_camera(Kind::home_assistant, s.entity_id, hub.name);
  } catch (const Error&) {
    return std::nullopt;
  }
  Listed e;
  e.id = s.entity_id;
  e.name = cleaned_or(s.friendly_name, 128, s.entity_id);
  e.streams = {StreamMode::mjpeg, StreamMode::snapshot};
  e.state = client::clean_text(s.state, 32);
  e.online = s.state != "unavailable";
  return e;
}

Result<Check, Failure> check_home_assistant(const Hub& hub, const std::optional<secret::Secret>& token,
                                            std::chrono::milliseconds t) {
  if (!token) return unexpected(client::refusal("Home Assistant hubs need an access token"));
  auto connection = connection_of(hub);
  if (!connection) return unexpected(std::move(connection).error());
  auto status = homeassistant::get(hub, *connection, token->text(), {"the API status", std::nullopt}, "/api/",
                                   check_limits(1 << 20, t));
  if (!status) return unexpected(std::move(status).error());
  auto body = client::read_body(*status, 1 << 20);
  if (!body) return unexpected(std::move(body).error());
  // Anything but Home Assistant's own status (a router's page, a proxy's
  // error) means the URL reaches some other server.
  auto message = object_text(*body, "message");
  if (!message || *message != "API running.") return unexpected(homeassistant::not_home_assistant(hub));
  auto answered = homeassistant::get(hub, *connection, token->text(), {"the configuration", std::nullopt},
                                     "/api/config", check_limits(1 << 20, t));
  if (!answered) return unexpected(std::move(answered).error());
  auto config = homeassistant::config(hub, *answered);
  if (!config) return unexpected(std::move(config).error());
  auto cameras = homeassistant::list(hub, *connection, token->text(), t);
  if (!cameras) return unexpected(std::move(cameras).error());
  return Check{"Home Assistant", cleaned(config->version, 64), cleaned(config->location_name, 128), cameras->size(), {}};
}

Result<Check, Failure> check_frigate(const Hub& hub, const std::optional<secret::Secret>& password,
                                     std::chrono::milliseconds t) {
  auto connection = connection_of(hub);
  if (!connection) return unexpected(std::move(connection).error());
  auto made = frigate::Frigate::make(hub, *connection, copy_of(password));
  if (!made) return unexpected(std::move(made).error());
  http::Request r;
  r.path = "/api/version";
  r.what = "the version";
  r.accept = "text/plain";
  r.limits = check_limits(64 << 10, t);
  auto answered = (*made)->send(r, nullptr, {r.what, std::nullopt});
  if (!answered) return unexpected(std::move(answered).error());
  auto body = client::read_body(*answered, 64 << 10);
  if (!body) return unexpected(std::move(body).error());
  auto listed = frigate::list(**made, t);
  if (!listed) return unexpected(std::move(listed).error());
  return Check{"Frigate", cleaned(utf8::lossy(*body), 64), std::nullopt, listed->second.size(), {}};
}

struct Go2rtcState {
  std::shared_ptr<const go2rtc::Go2rtc> client;
  go2rtc::Info info;
  std::vector<std::string> streams;
  bool rtsp = false;
};

Result<Go2rtcState, Failure> read_go2rtc(const Hub& hub, const std::optional<secret::Secret>& password,
                                         std::chrono::milliseconds t, std::shared_ptr<http::CancelState> cancel = nullptr) {
  auto connection = connection_of(hub);
  if (!connection) return unexpected(std::move(connection).error());
  auto made = go2rtc::Go2rtc::make(hub, *connection, copy_of(password));
  if (!made) return unexpected(std::move(made).error());
  auto info = (*made)->server(t, cancel);
  if (!info) return unexpected(std::move(info).error());
  auto streams = (*made)->streams(t, std::move(cancel));
  if (!streams) return unexpected(std::move(streams).error());
  const bool rtsp = client::rtsp_reachable(info->listen, connection->id.url.host).first;
  return Go2rtcState{*made, std::move(*info), std::move(*streams), rtsp};
}

Result<std::shared_ptr<const unifi::Protect>, Failure> protect_of(const Hub& hub, const std::optional<secret::Secret>& key) {
  auto connection = connection_of(hub);
  if (!connection) return unexpected(std::move(connection).error());
  return unifi::Protect::make(hub, *connection, copy_of(key));
}

std::vector<Listed> unifi_entries(const Hub& hub, const std::vector<unifi::Camera>& cameras) {
  std::vector<Listed> out;
  for (const auto& c : cameras) {
    if (holds_secret(c.id)) continue;
    std::string id;
    try {
      id = registry::validate_camera(Kind::unifi_protect, c.id, hub.name);
    } catch (const Error&) {
      continue;
    }
    Listed e;
    e.name = cleaned_or(c.name, 128, id);
    e.id = std::move(id);
    e.streams = {StreamMode::snapshot};
    if (c.state) e.state = client::clean_text(*c.state, 32);
    e.online = c.state && *c.state == "CONNECTED";
    out.push_back(std::move(e));
  }
  return out;
}

Result<Check, Failure> check_unifi(const Hub& hub, const std::optional<secret::Secret>& key, std::chrono::milliseconds t) {
  auto protect = protect_of(hub, key);
  if (!protect) return unexpected(std::move(protect).error());
  http::Request r;
  r.path = std::string(unifi::kBase) + "/meta/info";
  r.what = "the application information";
  r.accept = "application/json";
  r.limits = check_limits(16 << 20, t, std::chrono::milliseconds(30'000));
  auto answered = (*protect)->send(r, nullptr, {r.what, std::nullopt});
  if (!answered) return unexpected(std::move(answered).error());
  auto body = client::read_body(*answered, 16 << 20);
  if (!body) return unexpected(std::move(body).error());
  auto version = object_text(*body, "applicationVersion");
  if (!version) return unexpected(unreadable(hub, "the application information"));
  auto cameras = (*protect)->cameras(t, {"the camera list", std::nullopt});
  if (!cameras) return unexpected(std::move(cameras).error());
  return Check{"UniFi Protect", cleaned(version, 64), std::nullopt, unifi_entries(hub, *cameras).size(), {}};
}

std::vector<Listed> go2rtc_entries(const Go2rtcState& s) {
  std::vector<Listed> out;
  for (const auto& name : s.streams) {
    if (!client::restream_name_ok(name)) continue;
    Listed e;
    e.id = name;
    e.name = client::clean_text(name, 128);
    e.streams = {StreamMode::mjpeg, StreamMode::snapshot};
    if (s.rtsp) e.streams.push_back(StreamMode::rtsp);
    e.online = true;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

namespace homeassistant {

Result<std::vector<Listed>, Failure> list(const Hub& hub, const client::Connection& connection, std::string_view token,
                                          std::chrono::milliseconds t, std::shared_ptr<http::CancelState> cancel) {
  http::Limits limits;
  limits.body_cap = kStatesCap;
  limits.timeout = client::at_least(t, std::chrono::milliseconds(30'000));
  limits.read_timeout = client::at_least(t, std::chrono::milliseconds(10'000));
  limits.total = client::at_least(t, std::chrono::milliseconds(60'000));
  auto answered = get(hub, connection, token, {"the entity states", std::nullopt}, "/api/states", limits,
                      std::move(cancel));
  if (!answered) return unexpected(std::move(answered).error());
  std::optional<std::vector<homeassistant::State>> states;
  try {
    states = read_camera_states(*answered);
  } catch (const Error& e) {
    return unexpected(client::failure_of(e));
  }
  if (!states) return unexpected(unreadable(hub, "list of entity states"));
  std::vector<Listed> out;
  for (const auto& s : *states) {
    if (auto e = ha_entry(hub, s)) out.push_back(std::move(*e));
  }
  std::stable_sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.id < b.id; });
  return out;
}

}  // namespace homeassistant

namespace frigate {

Result<std::pair<Config, std::vector<Listed>>, Failure> list(const Frigate& client, std::chrono::milliseconds t,
                                                             std::shared_ptr<http::CancelState> cancel) {
  auto config = frigate::config(client, t, cancel);
  if (!config) return unexpected(std::move(config).error());
  auto allowed = profile(client, t, std::move(cancel));
  if (!allowed) return unexpected(std::move(allowed).error());
  const std::vector<std::string> restreams = restream_names(*config);
  std::vector<Listed> out;
  for (const auto& [name, settings] : config->cameras) {
    if (!settings.enabled || holds_secret(name)) continue;
    if (*allowed && std::find((*allowed)->begin(), (*allowed)->end(), name) == (*allowed)->end()) continue;
    try {
      (void)registry::validate_camera(Kind::frigate, name, client.hub().name);
    } catch (const Error&) {
      continue;
    }
    Listed e;
    e.id = name;
    e.name = cleaned_or(settings.friendly_name, 128, name);
    e.streams = {StreamMode::mjpeg, StreamMode::snapshot};
    if (restream_name(name, settings, restreams)) e.streams.push_back(StreamMode::rtsp);
    e.online = true;
    out.push_back(std::move(e));
  }
  return std::pair{std::move(*config), std::move(out)};
}

}  // namespace frigate

namespace client {

Result<Check, Failure> check(const Hub& hub, const std::optional<secret::Secret>& secret, std::chrono::milliseconds t) {
  switch (hub.kind) {
    case Kind::home_assistant:
      return check_home_assistant(hub, secret, t);
    case Kind::frigate:
      return check_frigate(hub, secret, t);
    case Kind::go2rtc: {
      auto s = read_go2rtc(hub, secret, t);
      if (!s) return unexpected(std::move(s).error());
      Check c{"go2rtc", cleaned(s->info.version, 64), std::nullopt, s->streams.size(), {}};
      if (!s->rtsp) c.warnings.emplace_back("go2rtc's RTSP server is not reachable from this computer; cameras open as snapshots");
      return c;
    }
    case Kind::unifi_protect:
      return check_unifi(hub, secret, t);
  }
  return unexpected(client::refusal("unknown hub kind"));
}

Result<std::vector<Listed>, Failure> list(const Hub& hub, const std::optional<secret::Secret>& secret,
                                          std::chrono::milliseconds t, std::shared_ptr<http::CancelState> cancel) {
  switch (hub.kind) {
    case Kind::home_assistant: {
      auto connection = connection_of(hub);
      if (!connection) return unexpected(std::move(connection).error());
      if (!secret) return unexpected(client::refusal("Home Assistant hubs need an access token"));
      return homeassistant::list(hub, *connection, secret->text(), t, std::move(cancel));
    }
    case Kind::frigate: {
      auto connection = connection_of(hub);
      if (!connection) return unexpected(std::move(connection).error());
      auto made = frigate::Frigate::make(hub, *connection, copy_of(secret));
      if (!made) return unexpected(std::move(made).error());
      auto listed = frigate::list(**made, t, std::move(cancel));
      if (!listed) return unexpected(std::move(listed).error());
      return std::move(listed->second);
    }
    case Kind::go2rtc: {
      auto s = read_go2rtc(hub, secret, t, std::move(cancel));
      if (!s) return unexpected(std::move(s).error());
      return go2rtc_entries(*s);
    }
    case Kind::unifi_protect: {
      auto protect = protect_of(hub, secret);
      if (!protect) return unexpected(std::move(protect).error());
      auto cameras = (*protect)->cameras(t, {"the camera list", std::nullopt}, std::move(cancel));
      if (!cameras) return unexpected(std::move(cameras).error());
      return unifi_entries(hub, *cameras);
    }
  }
  return unexpected(client::refusal("unknown hub kind"));
}

}  // namespace client

}  // namespace rudivedava::hubs
