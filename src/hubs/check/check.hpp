#pragma once
// The two questions asked of a saved hub outside of opening a camera: does
// it answer as the kind of server it claims to be (with its secret), and
// which cameras does it offer. Every call asks the server again.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "hubs/frigate/frigate.hpp"
#include "hubs/http/connection.hpp"
#include "hubs/pump/failure.hpp"
#include "hubs/registry/hub.hpp"
#include "hubs/secret/secret.hpp"

namespace rudivedava::hubs::client {

struct Check {
  std::string product;  // the kind's display name
  std::optional<std::string> version;
  std::optional<std::string> name;
  std::uint64_t cameras = 0;
  std::vector<std::string> warnings;
};

struct Listed {
  std::string id;
  std::string name;
  std::vector<StreamMode> streams;  // always in the order mjpeg, snapshot, rtsp
  std::optional<std::string> state;
  bool online = false;
};

// A zero time-out means each request's own minimum.
Result<Check, pump::Failure> check(const registry::Hub& hub, const std::optional<secret::Secret>& secret,
                                   std::chrono::milliseconds timeout);
// A cancel state, when given, stops the listing from another thread.
Result<std::vector<Listed>, pump::Failure> list(const registry::Hub& hub, const std::optional<secret::Secret>& secret,
                                                std::chrono::milliseconds timeout,
                                                std::shared_ptr<http::CancelState> cancel = nullptr);

}  // namespace rudivedava::hubs::client

namespace rudivedava::hubs::homeassistant {
// The camera entities, sorted by id in byte order (stable).
Result<std::vector<client::Listed>, pump::Failure> list(const registry::Hub& hub, const client::Connection& connection,
                                                        std::string_view token, std::chrono::milliseconds timeout,
                                                        std::shared_ptr<http::CancelState> cancel = nullptr);
}  // namespace rudivedava::hubs::homeassistant

namespace rudivedava::hubs::frigate {
// The configuration and its cameras that may be listed, by ascending name.
Result<std::pair<Config, std::vector<client::Listed>>, pump::Failure> list(const Frigate& client,
                                                                          std::chrono::milliseconds timeout,
                                                                          std::shared_ptr<http::CancelState> cancel = nullptr);
}  // namespace rudivedava::hubs::frigate
