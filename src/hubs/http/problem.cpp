/*
 * Turns a failed hub request into the sentence shown to people and into an Error that code can
 * sort by category. describe() reads the fields that belong to the problem's kind, builds the
 * sentence around the hub's label and base URL, scrubs it and returns it together with the
 * problem. HttpError::error() then wraps that pair as the record of an Error, taking the category
 * from category_of().
 */
#include "hubs/http/problem.hpp"

#include <fmt/format.h>

#include "scrub/scrub.hpp"

namespace rudivedava::hubs::http {

std::string_view name(ProblemKind kind) {
  // Indexed by the enumerator's value, so the order must match ProblemKind: timeout is the fourth
  // enumerator, value 3, and gives "Timeout". A new kind needs its name at the same position.
  static constexpr std::string_view kNames[] = {"Resolve",  "Refused",  "Unreachable",    "Timeout",   "Certificate",
                                                "Tls",      "Protocol", "TooLarge",       "Redirect",  "InvalidRequest",
                                                "Cancelled", "Closed",  "Io"};
  return kNames[static_cast<std::size_t>(kind)];
}

Category category_of(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::resolve:
    case ProblemKind::refused:
    case ProblemKind::unreachable:
      return Category::unavailable;
    case ProblemKind::timeout:
      return Category::timeout;
    // Certificate, protocol and size failures end here, and so would a new kind without its own
    // case.
    default:
      return Category::operation_failed;
  }
}

Error HttpError::error() const { return Error::with_record(*this, message, category_of(problem.kind)); }

HttpError describe(const Identity& who, std::string_view what, Problem problem) {
  const std::string base = who.url.base();
  const std::string& label = who.label;
  // A colon inside the host means an IPv6 literal, which needs brackets to keep the port apart:
  // ::1 with port 8123 becomes [::1]:8123.
  const std::string host = who.url.host.find(':') != std::string::npos ? "[" + who.url.host + "]" : who.url.host;
  const std::string address = fmt::format("{}:{}", host, who.url.port);
  std::string message;
  // There is no default, so a kind without a case would leave the sentence empty.
  switch (problem.kind) {
    case ProblemKind::resolve:
      message = fmt::format("cannot reach {} at {}: cannot resolve {}", label, base, who.url.host);
      break;
    case ProblemKind::refused:
      message = fmt::format("cannot reach {} at {}: connection refused", label, base);
      break;
    case ProblemKind::unreachable:
      message = fmt::format("cannot reach {} at {}: {}", label, base, problem.detail);
      break;
    case ProblemKind::timeout:
      switch (problem.phase) {
        case Phase::idle:
          message = fmt::format("{} at {} sent nothing for {} in {} ms (timed out)", label, base, what, problem.ms);
          break;
        case Phase::total:
          message =
              fmt::format("{} at {} did not finish sending {} within {} ms (timed out)", label, base, what, problem.ms);
          break;
        // Resolving, connecting and waiting for the answer head share one time-out and therefore
        // one sentence.
        default:
          message = fmt::format("{} at {} did not answer within {} ms (timed out)", label, base, problem.ms);
      }
      break;
    case ProblemKind::certificate: {
      // Formatted once, because the same text is shown as the offered fingerprint and as the value
      // to pass to --certificate.
      const std::string offered = registry::format_fingerprint(problem.cert.offered);
      switch (problem.cert.reason) {
        case tls::RejectReason::untrusted:
          message = fmt::format(
              "the certificate of {} is not trusted ({}); if the administrator confirms this fingerprint, add {} again "
              "with --certificate {} or --accept-certificate",
              address, offered, label, offered);
          break;
        case tls::RejectReason::name_mismatch:
          message = fmt::format(
              "the certificate of {} does not match that address ({}); add {} again with --tls-server-name NAME (the "
              "name on the certificate), --certificate or --accept-certificate",
              address, offered, label);
          break;
        case tls::RejectReason::changed:
          message = fmt::format(
              "{} presented a different certificate: expected {}, offered {}; confirm with the server administrator and "
              "add the hub again with --certificate {}",
              label, registry::format_fingerprint(problem.cert.expected), offered, offered);
          break;
      }
      break;
    }
    case ProblemKind::tls:
    case ProblemKind::io:
      message = fmt::format("{} at {}: {}", label, base, problem.detail);
      break;
    case ProblemKind::protocol:
      message = fmt::format("{} at {} sent an invalid HTTP response ({})", label, base, problem.detail);
      break;
    case ProblemKind::too_large:
      message = fmt::format("{} sent more than {} bytes for {}", label, problem.cap, what);
      break;
    case ProblemKind::redirect:
      // The location is absent when the server sent none or when the sender of the request could
      // not reduce it to a plain host, so both wordings are needed.
      message = problem.location
                    ? fmt::format("{} answered with a redirect to {} (HTTP {}); add the hub with that address", label,
                                  *problem.location, problem.status)
                    : fmt::format("{} answered with a redirect (HTTP {}); add the hub with the address it redirects to",
                                  label, problem.status);
      break;
    case ProblemKind::invalid_request:
      message = fmt::format("refused to send an invalid request for {} to {}", what, label);
      break;
    case ProblemKind::cancelled:
      message = fmt::format("the request to {} was cancelled", label);
      break;
    case ProblemKind::closed:
      message = fmt::format("{} at {} closed the connection before answering", label, base);
      break;
  }
  // The problem is moved only now, after the sentence has read its fields. Scrubbing covers the
  // finished text, including details and the redirect host.
  return HttpError{std::move(problem), scrub::scrubbed(message)};
}

}  // namespace rudivedava::hubs::http
