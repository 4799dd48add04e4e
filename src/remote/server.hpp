#pragma once
// The browser server: a small HTTP/1.1 server beside a running session. It
// serves the browser client's assets, the JSON interface under "/api/"
// (which demands the access credential), "/health" and "/metrics". Each
// connection carries one request and one answer on a thread of its own, at
// most 64 at once, counted by the user at the other end: the owner's own
// connections may take every free place, and everyone else (other local
// users, and peers on other machines when the server listens beyond
// loopback) shares at most 16 of them, so that nobody else can make the
// owner's page busy.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/descriptor.hpp"
#include "json/json.hpp"
#include "remote/http.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::remote {

inline constexpr std::uint32_t kMaxClients = 64;
inline constexpr std::uint32_t kMaxOtherClients = 16;
inline constexpr std::size_t kMaxHead = 16384;
inline constexpr std::size_t kMaxBody = 1048576;

struct Request {
  std::string method;
  std::string target;
  std::string path;   // the target before its first "?", not decoded
  std::string query;  // after it, possibly empty
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;

  const std::string* header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? nullptr : &it->second;
  }
};

// What a route may read of the server itself.
struct RouteContext {
  const std::atomic<bool>& stopping;
  std::atomic<std::uint32_t>& watchers;  // activity long polls in progress
};

// The answers of the routes, computed from the session. The server has
// checked the method, the origin and, under "/api", the access credential
// before it calls; calls come from several connection threads at once.
class Routes {
 public:
  virtual ~Routes() = default;
  // `path` is "/health", "/metrics" or a path of the JSON interface's route
  // table, such as "/api/session".
  virtual Response answer(std::string_view path, const Request& request, const RouteContext& context) = 0;
};

// Where static assets come from: the compiled-in client, or a checked web
// root (validate_web_root) read anew on every request.
struct WebSource {
  std::optional<std::filesystem::path> directory;
};

// {"ok": true, "result": value, "version": 1}
Response ok_response(const json::Value& value);
// {"error": {"message": text}, "ok": false, "version": 1}, the text scrubbed
// of registered secrets.
Response error_response(std::uint16_t status, std::string_view message);

inline constexpr std::string_view kCredentialRefused =
    "request lacks a valid access credential; open the address printed by rudivedava serve";

class Server {
 public:
  // Binds `address`, draws the access credential and starts the accept
  // thread "rudivedava-http" on `threads`, which must outlive the server.
  // The accept thread starts the connection threads
  // "rudivedava-http-client" and joins them before it ends.
  static Server start_with(std::shared_ptr<Routes> routes, const ipc::SocketAddress& address, WebSource web,
                           runtime::Threads& threads);

  Server(Server&&) noexcept = default;
  Server& operator=(Server&&) noexcept = delete;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Stops accepting within about a second; connection threads still
  // running finish their answers.
  ~Server();

  const ipc::SocketAddress& local_addr() const { return local_addr_; }
  // 64 hexadecimal digits; whoever holds it controls the session.
  const std::string& access_token() const { return token_; }
  // "http://HOST:PORT/#access=TOKEN": the fragment never reaches a server
  // or a Referer. A secret.
  std::string remote_url() const;

  struct Shared;

 private:
  Server() = default;

  ipc::SocketAddress local_addr_;
  std::string token_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace rudivedava::remote
