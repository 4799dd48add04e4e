#pragma once
// Outbound HTTP(S) requests, one at a time, with the rules every client of
// the program keeps: only http and https, redirects never followed, a
// deadline and a response-size cap on every request, TLS peers always
// verified, and a password sent only as the answer to a Digest challenge
// (MD5 or SHA-256), never in the clear by Basic. Credentials never come in
// the address and never appear in an error text.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"

namespace rudivedava::http {

// The request's cancel flag ended it.
inline constexpr ErrorCode cancelled_code{"http.cancelled"};

// The response exceeded the request's size cap.
inline constexpr ErrorCode too_large_code{"http.too_large"};

// What kind of transport failure ended a request, for callers that answer
// each kind differently (an update check tells "offline" from "unreachable").
enum class FailureKind : std::uint8_t {
  resolve,              // the host name could not be resolved
  network_unreachable,  // the system has no route to the network
  connect,              // refused, reset, host unreachable, connection failures
  timeout,              // the connect or the whole-exchange deadline passed
  redirect,             // a redirect could not be followed
  protocol,             // an invalid request or address, or a server breaking HTTP
  other,                // TLS, proxy and everything else
};
struct TransferFailure {
  static constexpr ErrorCode code{"http.transfer"};
  FailureKind kind = FailureKind::other;
  int os_errno = 0;  // the system's reason when the transfer failed in a system call, else 0
};

struct Credentials {
  std::string user;
  std::string password;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;  // http:// or https://, without user information
  Headers headers;
  std::string body;
  std::chrono::milliseconds timeout{10000};  // the whole exchange, connecting included
  // A shorter bound on connecting alone; none leaves the whole deadline.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Never use a proxy from the environment, whatever the host.
  bool no_proxy = false;
  std::size_t max_response_bytes = 1 << 20;  // body bytes kept; more fails the request
  std::optional<Credentials> credentials;    // used only to answer a Digest challenge
  // Trust anchors in a PEM file instead of the system's store. Only test
  // constructors of the callers fill it; the shipped program never does.
  std::string ca_file;
  // Set from another thread, ends the transfer within about a second
  // (cancelled_code). The flag outlives the call.
  const std::atomic<bool>* cancel = nullptr;
};

struct Response {
  long status = 0;
  Headers headers;  // of the final response, names as the server wrote them
  std::string body;

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

// Sends the request and returns whatever status the server answered with
// (a 3xx or 4xx is a response, not a failure). Throws Error naming the
// request's origin for a refused address, a transport failure (carrying a
// TransferFailure), a passed deadline (category timeout, FailureKind::timeout)
// or an over-long response (too_large_code).
Response send(const Request& request);

// "scheme://host:port" of an address, for messages; throws for an address
// that is not http or https, or that carries user information.
std::string origin(std::string_view url);

}  // namespace rudivedava::http
