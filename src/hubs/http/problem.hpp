#pragma once
// Failed hub requests: what kind of failure it was (callers decide by the
// kind, never by wording) and the one sentence people see, naming the hub,
// its address and the fix, scrubbed of every registered secret.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "hubs/registry/hub.hpp"
#include "hubs/tls/rejected.hpp"

namespace rudivedava::hubs::http {

// Which wait ran out: name resolution, connecting and the answer head are
// bounded by the request's time-out, the body by its idle and total limits.
enum class Phase : std::uint8_t { resolve, connect, response, idle, total };

enum class ProblemKind : std::uint8_t {
  resolve,          // the host name has no address or the lookup failed
  refused,          // the server refused the TCP connection
  unreachable,      // no route, network unreachable, host down (detail)
  timeout,          // phase and ms
  certificate,      // the certificate policy refused (cert)
  tls,              // any other TLS failure (detail)
  protocol,         // the answer broke the protocol rules (detail)
  too_large,        // the body passed its cap (cap)
  redirect,         // status and the cleaned location host
  invalid_request,  // the request itself would be malformed
  cancelled,        // the request's cancel state was set
  closed,           // the server closed before the head or mid-stream
  io,               // any other socket failure (detail)
};

struct Problem {
  ProblemKind kind = ProblemKind::io;
  std::string detail;  // unreachable, tls, protocol, io
  Phase phase = Phase::response;
  std::uint64_t ms = 0;
  tls::CertRejected cert;
  std::uint64_t cap = 0;
  std::uint16_t status = 0;
  std::optional<std::string> location;  // redirect

  static Problem of(ProblemKind kind, std::string detail = {}) {
    Problem p;
    p.kind = kind;
    p.detail = std::move(detail);
    return p;
  }
  static Problem timed_out(Phase phase, std::uint64_t ms) {
    Problem p = of(ProblemKind::timeout);
    p.phase = phase;
    p.ms = ms;
    return p;
  }
  bool operator==(const Problem&) const = default;
};

// The variant's name ("Resolve", "Timeout" ...), for diagnostics.
std::string_view name(ProblemKind kind);

// A failed hub request. Travels as an Error link of this code whose record
// is the HttpError itself; its message is the Error's message.
struct HttpError {
  static constexpr ErrorCode code{"hubs.http_error"};
  Problem problem;
  std::string message;  // scrubbed

  // The error to throw, with the category its problem kind gives.
  Error error() const;
};

// Who was asked: the hub's label ("Frigate hub nvr") and its parsed URL.
struct Identity {
  std::string label;
  registry::Url url;
};

// The sentence for a problem, scrubbed.
HttpError describe(const Identity& who, std::string_view what, Problem problem);

// The category of a problem kind: unavailable for the network, timeout for
// time-outs, operation_failed otherwise.
Category category_of(ProblemKind kind);

}  // namespace rudivedava::hubs::http
