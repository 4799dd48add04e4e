#include "hubs/homeassistant/homeassistant.hpp"

#include <fmt/format.h>

namespace rudivedava::hubs::homeassistant {

using client::Json;
using pump::Failure;

namespace {

bool state_duplicate(const std::vector<std::string>& path, std::string_view key) {
  if (path.empty() || path.back() == "[]") return key == "entity_id" || key == "state" || key == "attributes";
  if (path.back() == "attributes") return key == "friendly_name";
  return false;
}

std::optional<State> read_state(const Json& v) {
  if (!v.is_object() && !v.is_array()) return std::nullopt;
  try {
    State s;
    const Json* id = client::member(v, "entity_id", 0);
    if (!id || !id->is_string()) return std::nullopt;
    s.entity_id = id->get<std::string>();
    if (const Json* st = client::member(v, "state", 1)) {
      if (!st->is_string()) return std::nullopt;
      s.state = st->get<std::string>();
    }
    if (const Json* a = client::member(v, "attributes", 2); a && !a->is_null()) {
      if (!a->is_object() && !a->is_array()) return std::nullopt;
      s.friendly_name = client::text_member(*a, "friendly_name", 0);
    }
    return s;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<State> parse_state(std::string_view text) {
  auto v = client::parse_json(text, state_duplicate);
  if (!v) return std::nullopt;
  return read_state(*v);
}

std::optional<std::vector<State>> parse_states(std::string_view text) {
  return client::read_list(client::parse_json(text, state_duplicate), read_state);
}

std::optional<std::vector<State>> parse_camera_states(std::string_view text) {
  // Entities are kept while they are read only when they are cameras, and of
  // those only the members a listing shows: a state list of tens of
  // megabytes then costs little beyond its text. An entity that does not
  // read as a state is kept, so that it makes the list unreadable as before.
  client::Keep keep;
  keep.member = [](const std::vector<std::string>& path, std::string_view key) {
    if (path.size() == 1 && path[0] == "[]") return key == "entity_id" || key == "state" || key == "attributes";
    if (path.size() == 2 && path[0] == "[]" && path[1] == "attributes") return key == "friendly_name";
    return true;
  };
  keep.value = [](const std::vector<std::string>& path, const Json& value) {
    if (path.size() != 1 || path[0] != "[]") return true;
    const auto state = read_state(value);
    return !state || state->entity_id.starts_with("camera.");
  };
  return client::read_list(client::parse_json(text, state_duplicate, keep), read_state);
}

Result<Config, Failure> config(const registry::Hub& hub, http::Response& response) {
  auto body = client::read_body(response, 1 << 20);
  if (!body) return unexpected(std::move(body).error());
  auto unreadable = [&] {
    return client::refusal(fmt::format("Home Assistant hub {} sent an unreadable configuration", hub.name));
  };
  auto v = client::parse_json(*body, [](const std::vector<std::string>& path, std::string_view key) {
    return path.empty() && (key == "version" || key == "location_name");
  });
  if (!v || (!v->is_object() && !v->is_array())) return unexpected(unreadable());
  try {
    return Config{client::text_member(*v, "version", 0), client::text_member(*v, "location_name", 1)};
  } catch (const std::exception&) {
    return unexpected(unreadable());
  }
}

Result<http::Response, Failure> send(const registry::Hub& hub, const client::Connection& connection,
                                     const http::Request& request, std::string_view token,
                                     std::shared_ptr<http::CancelState> cancel, const client::Item& item) {
  return client::send(hub, connection, request, http::Auth::bearer(token), std::move(cancel), item);
}

Result<http::Response, Failure> get(const registry::Hub& hub, const client::Connection& connection,
                                    std::string_view token, const client::Item& item, std::string path,
                                    http::Limits limits, std::shared_ptr<http::CancelState> cancel) {
  http::Request r = client::json_get(std::move(path), item.what, 0, {}, {}, {});
  r.limits = limits;
  return send(hub, connection, r, token, std::move(cancel), item);
}

Failure not_home_assistant(const registry::Hub& hub) {
  std::string base;
  try {
    base = registry::parse_url(hub.url).base();
  } catch (const Error&) {
  }
  return client::refusal(fmt::format("hub {} at {} did not answer like Home Assistant", hub.name, base));
}

Result<http::Response, Failure> HaAccess::media(const sources::MediaRequest& request,
                                                std::shared_ptr<http::CancelState> cancel) const {
  return send(hub_, connection_, request.request(), token_->text(), std::move(cancel), {request.what, entity_});
}

}  // namespace rudivedava::hubs::homeassistant
