#pragma once
// The three certificate policies of hub connections, each replacing the
// TLS library's chain verification by a verifier of ours (the handshake
// signature is still checked by the library):
//   Pinned     only a leaf whose SHA-256 equals the pin; chain, names and
//              dates are not looked at;
//   Reporting  the system's trust store and the TLS server name decide; a
//              refusal names the offered certificate and whether the name
//              was the reason;
//   Capture    records the offered leaf's digest and refuses, so that the
//              hub command can show it and no request is sent.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "hubs/registry/hub.hpp"
#include "hubs/tls/rejected.hpp"

namespace rudivedava::http {
class TlsSession;
}

namespace rudivedava::hubs::tls {

struct Pinned {
  registry::Fingerprint pin{};
};
struct Reporting {};
struct Capture {
  struct Seen {
    std::mutex mutex;
    std::optional<registry::Fingerprint> digest;
  };
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
};
using Policy = std::variant<Pinned, Reporting, Capture>;

// The TLS client configuration of a hub: TLS 1.2 and 1.3 only, the
// policy's verifier, no client certificate.
struct Config {
  Policy policy;
  // Extra trust anchors for Reporting; only test constructors fill it.
  std::string ca_file;
};

std::shared_ptr<const Config> tls_config(Policy policy);

// What a failed handshake was about.
struct Outcome {
  std::optional<CertRejected> rejected;  // Pinned or Reporting refused the certificate
  bool recorded = false;                 // Capture saw a certificate
  bool old_version = false;              // a protocol-version alert: the peer speaks only TLS 1.0 or 1.1
  bool timed_out = false;
};

// The handshake on a connected descriptor, verified by the configuration's
// policy against `server_name` (a DNS name or an IP address); nothing on
// failure, with `outcome` telling why.
std::unique_ptr<rudivedava::http::TlsSession> start(std::shared_ptr<const Config> config, int fd,
                                                    const std::string& server_name,
                                                    std::uint16_t port,
                                                    std::chrono::steady_clock::time_point deadline, Outcome& outcome);

}  // namespace rudivedava::hubs::tls
