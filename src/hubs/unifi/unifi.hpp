/*
 * Declares a client that holds one hub's record, connection and API key, and a camera access built
 * on it. Protect objects come only from make, as shared pointers to const, so several accesses can
 * use one client and each keeps it alive.
 */
#pragma once
// UniFi Protect hubs: the integration interface under
// "/proxy/protect/integration/v1" with the API key in "X-API-KEY", the
// camera records and a camera's snapshot access.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hubs/client/client.hpp"
#include "hubs/secret/secret.hpp"
#include "hubs/sources/hub_sources.hpp"

namespace rudivedava::hubs::unifi {

inline constexpr std::string_view kBase = "/proxy/protect/integration/v1";

// A record without a string id is not read at all, so each parsed camera has its id set;
// full_hd_snapshot is true only when the hub says so.
struct Camera {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> state;
  bool full_hd_snapshot = false;
};
std::optional<Camera> parse_camera(std::string_view text);
std::optional<std::vector<Camera>> parse_cameras(std::string_view text);

class Protect {
 public:
  static Result<std::shared_ptr<const Protect>, pump::Failure> make(registry::Hub hub, client::Connection connection,
                                                                    std::optional<secret::Secret> key);

  Result<http::Response, pump::Failure> send(const http::Request& request, std::shared_ptr<http::CancelState> cancel,
                                             const client::Item& item) const;
  // A cancel state, when given, stops the request from another thread.
  Result<std::vector<Camera>, pump::Failure> cameras(std::chrono::milliseconds timeout, const client::Item& item,
                                                     std::shared_ptr<http::CancelState> cancel = nullptr) const;

  const registry::Hub& hub() const { return hub_; }
  const client::Connection& connection() const { return connection_; }

 private:
  // Private, so that make's check for a key cannot be skipped.
  Protect(registry::Hub hub, client::Connection connection, secret::Secret key)
      : hub_(std::move(hub)), connection_(std::move(connection)), key_(std::move(key)) {}
  registry::Hub hub_;
  client::Connection connection_;
  secret::Secret key_;
};

// Binds one camera to a shared client. media forwards to Protect::send, so the key and the
// connection stay with the client.
class ProtectAccess final : public sources::Access {
 public:
  ProtectAccess(std::shared_ptr<const Protect> client, std::string camera)
      : client_(std::move(client)), camera_(std::move(camera)) {}
  Result<http::Response, pump::Failure> media(const sources::MediaRequest& request,
                                              std::shared_ptr<http::CancelState> cancel) const override;

 private:
  // Shared ownership keeps the client alive for as long as this access exists.
  std::shared_ptr<const Protect> client_;
  std::string camera_;
};

}  // namespace rudivedava::hubs::unifi
