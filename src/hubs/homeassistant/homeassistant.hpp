#pragma once
// Home Assistant hubs: requests with the long-lived access token as a
// bearer, the status sentences of this kind, the entity state and
// configuration records, and the camera's media access.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hubs/client/client.hpp"
#include "hubs/secret/secret.hpp"
#include "hubs/sources/hub_sources.hpp"

namespace rudivedava::hubs::homeassistant {

struct State {
  std::string entity_id;
  std::string state;
  std::optional<std::string> friendly_name;
};
// One state object, or an array of them, followed by nothing but white space.
std::optional<State> parse_state(std::string_view text);
std::optional<std::vector<State>> parse_states(std::string_view text);
// The same keeping only the camera entities (ids beginning "camera."), read
// as the text goes by: no document is built.
std::optional<std::vector<State>> parse_camera_states(std::string_view text);
// The same read from a response's body as it arrives, so that not even the
// text of a state list of tens of megabytes is held. A body that cannot be
// read throws as Response::read does, also when the list was refused
// before its end: the rest is read first, so that a body over its cap or
// cut short is told as such.
std::optional<std::vector<State>> read_camera_states(http::Response& response);

struct Config {
  std::optional<std::string> version;
  std::optional<std::string> location_name;
};
// The body of "/api/config" (1 MiB at most).
Result<Config, pump::Failure> config(const registry::Hub& hub, http::Response& response);

Result<http::Response, pump::Failure> send(const registry::Hub& hub, const client::Connection& connection,
                                           const http::Request& request, std::string_view token,
                                           std::shared_ptr<http::CancelState> cancel, const client::Item& item);
// One GET for JSON.
Result<http::Response, pump::Failure> get(const registry::Hub& hub, const client::Connection& connection,
                                          std::string_view token, const client::Item& item, std::string path,
                                          http::Limits limits, std::shared_ptr<http::CancelState> cancel = nullptr);

pump::Failure not_home_assistant(const registry::Hub& hub);

// The media of one camera entity.
class HaAccess final : public sources::Access {
 public:
  HaAccess(registry::Hub hub, client::Connection connection, std::shared_ptr<const secret::Secret> token,
           std::string entity)
      : hub_(std::move(hub)), connection_(std::move(connection)), token_(std::move(token)), entity_(std::move(entity)) {}
  Result<http::Response, pump::Failure> media(const sources::MediaRequest& request,
                                              std::shared_ptr<http::CancelState> cancel) const override;

 private:
  registry::Hub hub_;
  client::Connection connection_;
  std::shared_ptr<const secret::Secret> token_;
  std::string entity_;
};

}  // namespace rudivedava::hubs::homeassistant
