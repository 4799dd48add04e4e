#pragma once
// One JSON request to a provider: checked before anything is sent, at most
// three attempts inside one time budget, only rate limiting and server
// errors retried, and every failure a ProviderError whose texts never hold
// a credential. The client speaks no HTTP itself: each attempt goes to a
// Transport.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "assistant/credentials/auth.hpp"
#include "assistant/http/provider_error.hpp"
#include "json/json.hpp"
#include "sys/secret.hpp"

namespace rudivedava::assistant::http {

using Millis = std::chrono::milliseconds;
using Headers = std::map<std::string, std::string>;

struct ProviderRequest {
  std::string method = "POST";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  sys::SecretBuffer body;
  std::vector<sys::SecretBuffer> secrets;  // never to appear in an error or a returned header
  std::optional<Millis> timeout;           // rewritten before each attempt with the time left
  const credentials::Auth* auth = nullptr;  // none: no authentication
  bool local = false;
};

struct TransportResponse {
  std::uint16_t status = 0;
  Headers headers;  // lower-case names
  std::string body;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // A response whatever its status, or the failure when none arrived. Gives
  // up once request.timeout has passed.
  virtual std::variant<TransportResponse, ProviderError> send(const ProviderRequest& request,
                                                              const std::atomic<bool>& stop) = 0;
};

struct ProviderReply {
  json::Value body;
  Headers headers;  // safe headers only
};

// Sleeps the duration unless stopped first (false), looking at the flag at
// least every 100 ms.
bool sleep_unless_stopped(Millis duration, const std::atomic<bool>& stop);

inline constexpr std::size_t kMaxBody = 16u << 20;
inline constexpr std::string_view kMetadataAddress = "169.254.169.254";

struct CheckedTarget {
  std::string host;
  bool local = false;
};
std::variant<CheckedTarget, ProviderError> check_request(const ProviderRequest& request);

bool is_secret_header(std::string_view name);
Headers safe_headers(const Headers& headers, const std::vector<std::string_view>& secrets);
// Seconds from a Retry-After value (digits or an HTTP date), at most 20.
std::optional<std::uint64_t> retry_hint(const Headers& safe, std::int64_t now_unix_s);

// Test binaries only: trust anchors in a PEM file and libcurl CONNECT_TO
// entries mapping provider hosts to loopback servers.
struct TestNetwork {
  std::string ca_file;
  std::vector<std::string> connect_to;
};

class Http {
 public:
  using Sleeper = std::function<bool(Millis, const std::atomic<bool>&)>;
  using Clock = std::function<Millis()>;              // monotonic, since the client was made
  using WallClock = std::function<std::int64_t()>;    // Unix seconds

  // The client over the native HTTPS transport.
  static Http create();
  static Http create_for_test(TestNetwork network);
  static Http with_transport(std::shared_ptr<Transport> transport);
  Http(std::shared_ptr<Transport> transport, Sleeper sleeper, Clock clock, WallClock wall);

  std::variant<ProviderReply, ProviderError> send_json(ProviderRequest& request, const std::atomic<bool>& stop) const;

 private:
  std::shared_ptr<Transport> transport_;
  Sleeper sleeper_;
  Clock clock_;
  WallClock wall_;
};

}  // namespace rudivedava::assistant::http
