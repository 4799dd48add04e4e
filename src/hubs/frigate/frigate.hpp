#pragma once
// Frigate hubs: an open interface, or one behind a sign-in at "/api/login"
// whose session token (a JSON Web Token in a Set-Cookie header) is renewed
// 60 s before it expires and once after a 401; the camera configuration,
// the user's profile, the choice of a camera's go2rtc restream, and the
// camera's media access.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hubs/client/client.hpp"
#include "hubs/secret/secret.hpp"
#include "hubs/sources/hub_sources.hpp"
#include "sys/secret.hpp"

namespace rudivedava::hubs::frigate {

struct Camera {
  bool enabled = true;
  std::optional<std::string> friendly_name;
  std::optional<std::uint32_t> detect_height;
  std::vector<std::pair<std::string, std::string>> live;  // (label, restream name), document order
};

struct Config {
  std::map<std::string, Camera> cameras;
  std::vector<std::string> restreams;  // the go2rtc stream names offered, ascending
};
// The "/api/config" document: "cameras" required, "go2rtc" optional.
std::optional<Config> parse_config(std::string_view text);
// "allowed_cameras": a list, or none when null or absent.
std::optional<std::optional<std::vector<std::string>>> parse_profile(std::string_view text);

// The sign-in token of a sign-in answer and its expiry (seconds since the epoch).
std::optional<std::pair<std::string, std::uint64_t>> token_from(const http::Headers& headers);

// The restream names that may be used, ascending.
std::vector<std::string> restream_names(const Config& config);
// The go2rtc stream that restreams the camera, if any.
std::optional<std::string> restream_name(std::string_view camera, const Camera& settings,
                                         const std::vector<std::string>& restreams);

pump::Failure rejected_login(const registry::Hub& hub);

class Frigate {
 public:
  static Result<std::shared_ptr<const Frigate>, pump::Failure> make(registry::Hub hub, client::Connection connection,
                                                                    std::optional<secret::Secret> password);

  // The answer with whatever status, signed in as needed.
  Result<http::Response, pump::Failure> exchange(const http::Request& request,
                                                 std::shared_ptr<http::CancelState> cancel) const;
  // The answer of a 2xx status, or the status failure.
  Result<http::Response, pump::Failure> send(const http::Request& request, std::shared_ptr<http::CancelState> cancel,
                                             const client::Item& item) const;

  const registry::Hub& hub() const { return hub_; }
  const client::Connection& connection() const { return connection_; }

  // Seconds since the epoch; tests replace it.
  std::function<std::uint64_t()> clock;

 private:
  Frigate(registry::Hub hub, client::Connection connection, std::optional<secret::Secret> password);
  // Signs in under the lock; a failure leaves the held token.
  std::optional<pump::Failure> sign_in() const;

  registry::Hub hub_;
  client::Connection connection_;
  std::optional<secret::Secret> password_;
  mutable std::mutex token_mutex_;
  mutable std::optional<sys::SecretBuffer> token_;
  mutable std::uint64_t expires_ = 0;
};

// A cancel state, when given, stops the request from another thread.
Result<Config, pump::Failure> config(const Frigate& client, std::chrono::milliseconds timeout,
                                     std::shared_ptr<http::CancelState> cancel = nullptr);
Result<std::optional<std::vector<std::string>>, pump::Failure> profile(const Frigate& client,
                                                                       std::chrono::milliseconds timeout,
                                                                       std::shared_ptr<http::CancelState> cancel = nullptr);

class FrigateAccess final : public sources::Access {
 public:
  FrigateAccess(std::shared_ptr<const Frigate> client, std::string camera)
      : client_(std::move(client)), camera_(std::move(camera)) {}
  Result<http::Response, pump::Failure> media(const sources::MediaRequest& request,
                                              std::shared_ptr<http::CancelState> cancel) const override;

 private:
  std::shared_ptr<const Frigate> client_;
  std::string camera_;
};

}  // namespace rudivedava::hubs::frigate
