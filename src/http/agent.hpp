#pragma once
// A long-lived HTTP(S) client for one class of destinations, for callers
// that keep their own retry and error rules (the model providers): one
// attempt per exchange, redirects never followed, every status a response,
// the response body counted against a cap as it arrives, a stop flag looked
// at every 100 ms, and connections reused between exchanges. TLS peers are
// always verified against the system's store.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rudivedava::http {

struct AgentOptions {
  bool https_only = true;
  // The proxy named by the environment (ALL_PROXY, HTTPS_PROXY, HTTP_PROXY
  // and their lower-case forms, with NO_PROXY's exceptions), read when the
  // agent is made; false: never a proxy.
  bool environment_proxy = true;
  // Test constructors only: trust anchors in a PEM file and libcurl
  // CONNECT_TO entries ("host:port:address:port") mapping a public name to
  // a loopback server. The shipped program leaves both empty.
  std::string ca_file;
  std::vector<std::string> connect_to;
};

enum class ExchangeFailure : std::uint8_t { rejected, malformed, timeout, cut_off, unreachable, stopped };

struct Exchange {
  std::string_view method;
  std::string_view url;
  // "Name: value" lines, already checked by the caller; may hold secrets
  // (the agent wipes its copies).
  std::vector<std::string_view> header_lines;
  std::string_view body;  // sent whenever it is not empty, whatever the method
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds connect_timeout{0};
  std::size_t max_body = 0;
};

struct ExchangeResult {
  std::optional<ExchangeFailure> failure;
  // The final response's status, also on a failure while its body was read.
  std::optional<long> status;
  std::vector<std::pair<std::string, std::string>> headers;  // of the final head, as sent
  std::string body;
};

class Agent {
 public:
  explicit Agent(AgentOptions options);
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // Safe to call from several threads at once; each exchange borrows a
  // handle (and its connections) from the agent's pool.
  ExchangeResult exchange(const Exchange& exchange, const std::atomic<bool>& stop);

 private:
  struct Pool;
  AgentOptions options_;
  std::string proxy_;
  std::string no_proxy_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace rudivedava::http
