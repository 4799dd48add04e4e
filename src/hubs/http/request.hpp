#pragma once
// The hub clients' HTTP/1.1 exchange: one request per connection
// ("Connection: close"), no redirect followed, no compressed body, every
// step bounded by a deadline, a per-read time-out, a byte cap and line and
// head limits. Name resolution and connecting are ours (the system
// resolver waited for until the deadline, each address tried for at most
// 3 s); TLS runs through libcurl (src/http) with the hub's certificate
// policy. Every failure is an HttpError (thrown as its Error) whose
// message names the hub and the fix.

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "hubs/http/problem.hpp"
#include "hubs/registry/hub.hpp"
#include "network/connect.hpp"
#include "sys/fd.hpp"
#include "sys/secret.hpp"

namespace rudivedava::http {
class TlsSession;
}

namespace rudivedava::hubs::tls {
struct Config;
}

namespace rudivedava::hubs::http {

using Clock = std::chrono::steady_clock;

enum class Method : std::uint8_t { get, post };

struct Limits {
  std::optional<std::uint64_t> body_cap;  // none: no cap
  std::chrono::milliseconds timeout{10'000};       // resolution, connecting, TLS, sending, the whole head
  std::chrono::milliseconds read_timeout{10'000};  // any single body read once the head is in
  std::optional<std::chrono::milliseconds> total;  // the whole exchange; none for streams
};

struct Request {
  Method method = Method::get;
  std::string path;  // appended to the hub URL's path
  std::string accept = "application/json";
  std::optional<std::string> body;  // sent as JSON
  std::string what;                 // "the entity states", for messages
  Limits limits;
};

// How the request authenticates; the texts are views of the caller's
// secrets, never copied except into the zeroed head.
struct Auth {
  enum class Kind : std::uint8_t { none, bearer, api_key, basic };
  Kind kind = Kind::none;
  std::string_view token;  // bearer, api_key
  std::string_view user;   // basic
  std::string_view password;

  static Auth none() { return {}; }
  static Auth bearer(std::string_view token) { return {Kind::bearer, token, {}, {}}; }
  static Auth api_key(std::string_view key) { return {Kind::api_key, key, {}, {}}; }
  static Auth basic(std::string_view user, std::string_view password) { return {Kind::basic, {}, user, password}; }
};

// Shared between a request and whoever may stop it. Once cancelled it
// stays cancelled; the connection in flight is shut down so that a blocked
// read or write returns at once.
class CancelState {
 public:
  CancelState() = default;
  CancelState(const CancelState&) = delete;
  CancelState& operator=(const CancelState&) = delete;
  ~CancelState();

  // Registers a duplicate of the connection's descriptor; false when
  // already cancelled.
  bool attach(int fd);
  void cancel();
  bool cancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  int duplicate_ = -1;
};

// Who is asked and how: the hub's identity, its TLS configuration (https
// only) and the name the certificate must carry.
struct Endpoint {
  Identity id;
  std::shared_ptr<const tls::Config> tls;
  std::string server_name;
};

// How the body ends.
enum class Body : std::uint8_t { none, length, chunked, until_close };

using Headers = std::vector<std::pair<std::string, std::string>>;

using Address = network::Address;

// A connected socket with the waits of the current phase: every read or
// write waits at most `timeout` and never past `deadline`; with a cancel
// state a wait is cut into slices of at most 100 ms that look at its flag.
class Socket {
 public:
  Socket() = default;
  explicit Socket(sys::Fd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }

  std::chrono::milliseconds timeout{1};
  std::optional<Clock::time_point> deadline;
  std::shared_ptr<CancelState> cancel;

  // Waits until the descriptor is ready for reading (or writing); 0, or
  // ETIMEDOUT, ECONNABORTED (cancelled) or the poll error.
  int wait(bool for_write) const;

 private:
  sys::Fd fd_;
};

// The connection's byte stream: the socket alone, or a TLS session over it.
class Stream {
 public:
  Stream(Socket socket, std::unique_ptr<rudivedava::http::TlsSession> tls);
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();

  // Bytes read (0 at the end of the stream), or -1 with *err set: an errno
  // (ETIMEDOUT when the wait ran out, ECONNABORTED when cancelled) or
  // kTlsFailure.
  long read(char* data, std::size_t size, int* err);
  // Writes everything; 0, or the error as for read.
  int write_all(std::string_view bytes);
  Socket& socket() { return socket_; }

  static constexpr int kTlsFailure = -1000;

 private:
  Socket socket_;
  std::unique_ptr<rudivedava::http::TlsSession> tls_;
};

// The answer after its head. Owns the connection; releasing it closes it.
class Response {
 public:
  std::uint16_t status = 0;
  Headers headers;  // names in lower case, values trimmed
  Body body = Body::until_close;
  std::uint64_t length = 0;  // for Body::length

  // The first header of the name (lower case).
  std::optional<std::string_view> header(std::string_view name) const;

  // The next body bytes; 0 when the body has ended.
  std::size_t read(std::span<char> buffer);
  // The whole body under min(cap, limit); the connection is released after.
  std::string read_to_end(std::uint64_t limit);
  // One body line (without its line end) of at most `limit` bytes.
  std::string read_line(std::size_t limit);

  struct Context;
  explicit Response(std::unique_ptr<Context> context);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

 private:
  std::unique_ptr<Context> c_;
};

// Sends one request and reads the answer head; every status but a redirect
// comes back as a Response (judging 4xx and 5xx is the caller's).
Response request(const Endpoint& endpoint, const Request& request, const Auth& auth,
                 std::shared_ptr<CancelState> cancel = nullptr);

// The host's addresses in the resolver's order; a literal address is its
// own answer without a lookup.
Result<std::vector<Address>, Problem> resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline,
                                              std::chrono::milliseconds timeout);
// The first address that accepts within the deadline (3 s each at most).
Result<sys::Fd, Problem> connect(const std::vector<Address>& addresses, Clock::time_point deadline,
                                 std::chrono::milliseconds timeout);
// A socket or TLS failure as a problem kind.
Problem classify(int err);

// Header rules shared with the body readers.
bool valid_header_name(std::string_view name);
bool has_content_coding(const Headers& headers);
std::optional<std::uint64_t> parse_length(std::string_view text);
std::size_t count_transfer_encodings(const Headers& headers);

}  // namespace rudivedava::hubs::http
