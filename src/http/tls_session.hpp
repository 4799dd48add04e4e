#pragma once
// A TLS client session over a TCP connection the caller made itself:
// libcurl performs the handshake and the record layer (TLS 1.2 and 1.3
// only), the caller moves bytes and keeps every other rule of its
// protocol. Used by clients that keep wire rules libcurl's own requests
// cannot (the hub clients), beside `send` for everything else.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rudivedava::http {

struct TlsOptions {
  // Sent as SNI (not for an IP address) and the name the checks expect.
  std::string server_name;
  std::uint16_t port = 443;
  // Called with OpenSSL's SSL_CTX* after libcurl's own settings, before the
  // handshake. A caller that gives one owns the verification of the peer
  // (it installs a verifier there); without one libcurl verifies the chain
  // and the name against the system's trust store.
  std::function<void(void* ssl_ctx)> configure;
  // Held for as long as the session lives: the data the configure step
  // handed to the library's callbacks.
  std::shared_ptr<void> keep_alive;
  // Extra trust anchors in a PEM file. Only test constructors of the
  // callers fill it; the shipped program always trusts the system's store.
  std::string ca_file;
};

class TlsSession {
 public:
  // Runs the handshake on the connected descriptor within `timeout`; the
  // descriptor stays the caller's. Nothing on failure, with *curl_code
  // set to libcurl's result (CURLE_OPERATION_TIMEDOUT when time ran out).
  static std::unique_ptr<TlsSession> start(int fd, const TlsOptions& options, std::chrono::milliseconds timeout,
                                           int* curl_code);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Non-blocking: bytes moved (0 from recv: the peer closed), or -1 with
  // *would_block telling a wait apart from a failure.
  long recv(char* data, std::size_t size, bool* would_block);
  long send(const char* data, std::size_t size, bool* would_block);

 private:
  struct State;
  explicit TlsSession(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rudivedava::http
