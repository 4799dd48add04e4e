#pragma once
// go2rtc hubs: a stream relay reached with Basic authentication when the
// hub has a user name and a password; its server information (version and
// RTSP listen address), its stream list and a stream's media access.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hubs/client/client.hpp"
#include "hubs/secret/secret.hpp"
#include "hubs/sources/hub_sources.hpp"

namespace rudivedava::hubs::go2rtc {

struct Info {
  std::optional<std::string> version;
  std::optional<std::string> listen;  // of the rtsp section
};
std::optional<Info> parse_info(std::string_view text);
// The member names of one JSON object, ascending, each once.
std::optional<std::vector<std::string>> parse_streams(std::string_view text);

class Go2rtc {
 public:
  static Result<std::shared_ptr<const Go2rtc>, pump::Failure> make(registry::Hub hub, client::Connection connection,
                                                                   std::optional<secret::Secret> password);

  Result<http::Response, pump::Failure> get(const http::Request& request, std::shared_ptr<http::CancelState> cancel,
                                            const client::Item& item) const;
  // A cancel state, when given, stops the request from another thread.
  Result<Info, pump::Failure> server(std::chrono::milliseconds timeout, std::shared_ptr<http::CancelState> cancel = nullptr) const;
  Result<std::vector<std::string>, pump::Failure> streams(std::chrono::milliseconds timeout,
                                                          std::shared_ptr<http::CancelState> cancel = nullptr) const;

  const registry::Hub& hub() const { return hub_; }
  const client::Connection& connection() const { return connection_; }

 private:
  Go2rtc(registry::Hub hub, client::Connection connection, std::optional<secret::Secret> password)
      : hub_(std::move(hub)), connection_(std::move(connection)), password_(std::move(password)) {}
  registry::Hub hub_;
  client::Connection connection_;
  std::optional<secret::Secret> password_;
};

class Go2rtcAccess final : public sources::Access {
 public:
  Go2rtcAccess(std::shared_ptr<const Go2rtc> client, std::string stream)
      : client_(std::move(client)), stream_(std::move(stream)) {}
  Result<http::Response, pump::Failure> media(const sources::MediaRequest& request,
                                              std::shared_ptr<http::CancelState> cancel) const override;

 private:
  std::shared_ptr<const Go2rtc> client_;
  std::string stream_;
};

}  // namespace rudivedava::hubs::go2rtc
