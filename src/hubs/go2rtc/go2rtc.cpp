#include "hubs/go2rtc/go2rtc.hpp"

#include <fmt/format.h>

namespace rudivedava::hubs::go2rtc {

using client::Json;
using pump::Failure;
using namespace std::chrono_literals;

std::optional<Info> parse_info(std::string_view text) {
  auto v = client::parse_json(text, [](const std::vector<std::string>& path, std::string_view key) {
    if (path.empty()) return key == "version" || key == "rtsp";
    return path.size() == 1 && path[0] == "rtsp" && key == "listen";
  });
  if (!v || (!v->is_object() && !v->is_array())) return std::nullopt;
  try {
    Info info;
    info.version = client::text_member(*v, "version", 0);
    if (const Json* rtsp = client::member(*v, "rtsp", 1); rtsp && !rtsp->is_null()) {
      if (!rtsp->is_object() && !rtsp->is_array()) return std::nullopt;
      info.listen = client::text_member(*rtsp, "listen", 0);
    }
    return info;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::string>> parse_streams(std::string_view text) {
  auto v = client::parse_json(text, [](const std::vector<std::string>&, std::string_view) { return false; });
  if (!v || !v->is_object()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& [name, value] : v->items()) names.push_back(name);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Result<std::shared_ptr<const Go2rtc>, Failure> Go2rtc::make(registry::Hub hub, client::Connection connection,
                                                            std::optional<secret::Secret> password) {
  return std::shared_ptr<const Go2rtc>(new Go2rtc(std::move(hub), std::move(connection), std::move(password)));
}

Result<http::Response, Failure> Go2rtc::get(const http::Request& request, std::shared_ptr<http::CancelState> cancel,
                                            const client::Item& item) const {
  const http::Auth auth =
      hub_.user && password_ ? http::Auth::basic(*hub_.user, password_->text()) : http::Auth::none();
  return client::send(hub_, connection_, request, auth, std::move(cancel), item);
}

namespace {

http::Request json_request(std::string path, std::string what, std::chrono::milliseconds t) {
  return client::json_get(std::move(path), std::move(what), 16 << 20, t, 10s, 30s);
}

}  // namespace

Result<Info, Failure> Go2rtc::server(std::chrono::milliseconds t, std::shared_ptr<http::CancelState> cancel) const {
  const http::Request r = json_request("/api", "the server information", t);
  auto answered = get(r, std::move(cancel), {r.what, std::nullopt});
  if (!answered) return unexpected(std::move(answered).error());
  auto body = client::read_body(*answered, 16 << 20);
  if (!body) return unexpected(std::move(body).error());
  auto info = parse_info(*body);
  if (!info) return unexpected(client::refusal(fmt::format("{} sent an unreadable server information", connection_.id.label)));
  return *info;
}

Result<std::vector<std::string>, Failure> Go2rtc::streams(std::chrono::milliseconds t, std::shared_ptr<http::CancelState> cancel) const {
  const http::Request r = json_request("/api/streams", "the stream list", t);
  auto answered = get(r, std::move(cancel), {r.what, std::nullopt});
  if (!answered) return unexpected(std::move(answered).error());
  auto body = client::read_body(*answered, 16 << 20);
  if (!body) return unexpected(std::move(body).error());
  auto names = parse_streams(*body);
  if (!names) return unexpected(client::refusal(fmt::format("{} sent an unreadable stream list", connection_.id.label)));
  return *names;
}

Result<http::Response, Failure> Go2rtcAccess::media(const sources::MediaRequest& request,
                                                    std::shared_ptr<http::CancelState> cancel) const {
  return client_->get(request.request(), std::move(cancel), {request.what, stream_});
}

}  // namespace rudivedava::hubs::go2rtc
