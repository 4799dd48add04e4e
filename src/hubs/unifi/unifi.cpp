/*
 * Reads camera records out of a Protect hub's JSON and carries requests to the hub with its API
 * key. A camera list passes through send, a size-capped body read and parse_cameras, and a failure
 * at one of these steps comes back in the Result. Snapshot requests of ProtectAccess take the same
 * send, so the key is attached in one place.
 */
#include "hubs/unifi/unifi.hpp"

#include <fmt/format.h>

namespace rudivedava::hubs::unifi {

using client::Json;
using pump::Failure;
using namespace std::chrono_literals;

namespace {

// True for just the keys that read_camera looks up, so the two must change together. With the path
// {"[]"} the key "id" gives true; under {"[]", "featureFlags"} it gives false.
bool camera_duplicate(const std::vector<std::string>& path, std::string_view key) {
  if (path.empty() || path.back() == "[]") return key == "id" || key == "name" || key == "state" || key == "featureFlags";
  if (path.back() == "featureFlags") return key == "supportFullHdSnapshot";
  return false;
}

// Only the id is required: without featureFlags, full_hd_snapshot stays false, while a flag that
// is not a boolean refuses the whole camera.
std::optional<Camera> read_camera(const Json& v) {
  if (!v.is_object() && !v.is_array()) return std::nullopt;
  try {
    Camera c;
    const Json* id = client::member(v, "id", 0);
    if (!id || !id->is_string()) return std::nullopt;
    c.id = id->get<std::string>();
    c.name = client::text_member(v, "name", 1);
    c.state = client::text_member(v, "state", 2);
    if (const Json* flags = client::member(v, "featureFlags", 3)) {
      if (!flags->is_object() && !flags->is_array()) return std::nullopt;
      if (const Json* hd = client::member(*flags, "supportFullHdSnapshot", 0)) {
        if (!hd->is_boolean()) return std::nullopt;
        c.full_hd_snapshot = hd->get<bool>();
      }
    }
    return c;
  } catch (const std::exception&) {
    // A throw while reading the JSON becomes "no camera", so callers have one form of failure to
    // test.
    return std::nullopt;
  }
}

}  // namespace

std::optional<Camera> parse_camera(std::string_view text) {
  auto v = client::parse_json(text, camera_duplicate);
  if (!v) return std::nullopt;
  return read_camera(*v);
}

std::optional<std::vector<Camera>> parse_cameras(std::string_view text) {
  return client::read_list(client::parse_json(text, camera_duplicate), read_camera);
}

Result<std::shared_ptr<const Protect>, Failure> Protect::make(registry::Hub hub, client::Connection connection,
                                                              std::optional<secret::Secret> key) {
  // Refused before a client exists, so send needs no test for a missing key.
  if (!key) return unexpected(client::refusal("UniFi Protect hubs need an API key"));
  return std::shared_ptr<const Protect>(new Protect(std::move(hub), std::move(connection), std::move(*key)));
}

Result<http::Response, Failure> Protect::send(const http::Request& request, std::shared_ptr<http::CancelState> cancel,
                                              const client::Item& item) const {
  return client::send(hub_, connection_, request, http::Auth::api_key(key_.text()), std::move(cancel), item);
}

Result<std::vector<Camera>, Failure> Protect::cameras(std::chrono::milliseconds t, const client::Item& item,
                                                      std::shared_ptr<http::CancelState> cancel) const {
  const http::Request r = client::json_get(std::string(kBase) + "/cameras", item.what, 16 << 20, t, 10s, 30s);
  auto answered = send(r, std::move(cancel), item);
  if (!answered) return unexpected(std::move(answered).error());
  // The cap of 16 << 20 is 16,777,216 bytes and matches the one given to json_get; change both
  // together.
  auto body = client::read_body(*answered, 16 << 20);
  if (!body) return unexpected(std::move(body).error());
  auto list = parse_cameras(*body);
  if (!list) return unexpected(client::refusal(fmt::format("{} sent an unreadable camera list", connection_.id.label)));
  return *std::move(list);
}

Result<http::Response, Failure> ProtectAccess::media(const sources::MediaRequest& request,
                                                     std::shared_ptr<http::CancelState> cancel) const {
  return client_->send(request.request(), std::move(cancel), {request.what, camera_});
}

}  // namespace rudivedava::hubs::unifi
