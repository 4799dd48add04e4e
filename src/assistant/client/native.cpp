/*
 * Carries out a single attempt for the provider client: it checks the request again, builds the
 * header lines, adds the credential, runs the exchange and translates the result. Headers pass
 * through add, which validates and replaces by name, so the credential added last overrides a
 * caller's header of the same name. For AWS credentials add_signature signs what has been
 * collected so far. Two agents share the work, one for remote https and one for local targets, and
 * check_request chooses between them. HTTP error statuses come back as responses; judging and
 * retrying them is left to Http::send_json.
 */
#include "assistant/client/native.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>

#include "assistant/provider/url.hpp"
#include "aws/sign.hpp"
#include "sys/secret.hpp"
#include "sys/sha256.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::assistant::http {

namespace {

using K = ProviderErrorKind;
using rudivedava::http::ExchangeFailure;

ProviderError failure(K kind, std::optional<std::uint16_t> status = std::nullopt) {
  ProviderError e;
  e.kind = kind;
  e.status = status;
  return e;
}

struct Header {
  std::string name;
  sys::SecretBuffer line;  // "name: value"
};

// Adds or replaces a header by the header rule; the error when it breaks it.
std::optional<ProviderError> add(std::vector<Header>& headers, std::string_view name, std::string_view value) {
  // A bad name is reported as rejected but a bad value as auth, so the caller can tell the two
  // apart.
  if (!valid_header_name(name)) return failure(K::rejected);
  if (!valid_header_value(value)) return failure(K::auth);
  // Names are compared without regard to case, so "Accept" replaces "accept" instead of being sent
  // beside it. The new header goes to the end of the list.
  std::erase_if(headers, [&](const Header& h) { return sys::iequals_ascii(h.name, name); });
  Header h{std::string(name), sys::SecretBuffer(name)};
  h.line.append(": ");
  h.line.append(value);
  headers.push_back(std::move(h));
  return std::nullopt;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one query name or value, giving nothing for a broken escape or invalid UTF-8: "a%20b+c"
// becomes "a b c".
std::optional<std::string> form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hex_digit(text[i + 1]);
      const int lo = hex_digit(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  if (!utf8::is_valid(out)) return std::nullopt;
  return out;
}

// The time in UTC in the compact form that AWS signatures use. The text takes 16 characters, well
// inside the buffer.
std::string amz_now() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  struct tm tm {};
  ::gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// Signs a Bedrock request over the caller's headers, then adds the
// signature's headers; the signed values are wiped once copied.
std::optional<ProviderError> add_signature(std::vector<Header>& headers, const ProviderRequest& request,
                                           const credentials::AwsCredential& aws) {
  const auto uri = provider::split_uri(request.url);
  if (!uri) return failure(K::rejected);
  std::vector<std::string> decoded;
  std::vector<std::pair<std::string_view, std::string_view>> query;
  if (uri->query && !uri->query->empty()) {
    std::string_view q = *uri->query;
    // query holds views into these strings, and a reallocation would move them and leave the views
    // dangling. Two strings per parameter are reserved up front: "a=1&b=2" has one "&", so room is
    // made for four.
    decoded.reserve(2 * (static_cast<std::size_t>(std::count(q.begin(), q.end(), '&')) + 1));
    for (;;) {
      const auto amp = q.find('&');
      const std::string_view piece = q.substr(0, amp);
      const auto eq = piece.find('=');
      auto name = form_decode(piece.substr(0, eq));
      // A parameter without "=" is signed with an empty value.
      auto value = form_decode(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
      if (!name || !value) return failure(K::rejected);
      decoded.push_back(std::move(*name));
      decoded.push_back(std::move(*value));
      query.emplace_back(decoded[decoded.size() - 2], decoded.back());
      if (amp == std::string_view::npos) break;
      q = q.substr(amp + 1);
    }
  }
  std::vector<std::pair<std::string_view, std::string_view>> signed_headers;
  for (const Header& h : headers) {
    // Each line is "name: value", so the value starts two characters after the name. The views
    // point into headers, which must not change until the signing is done.
    signed_headers.emplace_back(h.name, h.line.view().substr(h.name.size() + 2));
  }
  sys::Sha256 digest;
  digest.update(request.body.view());
  // The hash covers the exact body bytes that send passes to the exchange; changing the body after
  // this point would invalidate the signature.
  const std::string payload = digest.hex();
  const aws::SignRequest sign_request{request.method, uri->authority, uri->path, query, signed_headers, payload};
  aws::Signed s = aws::sign(aws.credentials, aws.region, "bedrock", true, amz_now(), sign_request);
  std::optional<ProviderError> bad = add(headers, "authorization", s.authorization);
  sys::zero(s.authorization.data(), s.authorization.size());
  // The loop runs on after a failed add so that the remaining values are still wiped; only the
  // first error is kept.
  for (auto& [name, value] : s.headers) {
    if (!bad) bad = add(headers, name, value);
    sys::zero(value.data(), value.size());
  }
  return bad;
}

// A stop becomes rejected, the same kind send_json reports for one. A value outside the listed
// cases falls through to unreachable.
ProviderErrorKind kind_of(ExchangeFailure f) {
  switch (f) {
    case ExchangeFailure::rejected:
    case ExchangeFailure::stopped:
      return K::rejected;
    case ExchangeFailure::malformed:
      return K::malformed;
    case ExchangeFailure::timeout:
      return K::timeout;
    case ExchangeFailure::cut_off:
      return K::cut_off;
    case ExchangeFailure::unreachable:
      break;
  }
  return K::unreachable;
}

// Stricter than valid_header_value, which lets bytes from 0x80 up pass: here only tab and
// printable ASCII do.
bool visible(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

}  // namespace

// An empty name is refused. The method is held to the same rule in send, since it is a token as
// well.
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Carriage return and line feed are among the refused characters, so a value cannot begin a header
// line of its own. An empty value passes.
bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// The remote agent insists on https and may use the environment's proxy; the local one allows http
// and goes direct. Both get the same test settings, which are empty in normal use.
NativeTransport::NativeTransport(TestNetwork network)
    : remote_({.https_only = true, .environment_proxy = true, .ca_file = network.ca_file, .connect_to = network.connect_to}),
      local_({.https_only = false, .environment_proxy = false, .ca_file = network.ca_file, .connect_to = network.connect_to}) {}

std::variant<TransportResponse, ProviderError> NativeTransport::send(const ProviderRequest& request,
                                                                    const std::atomic<bool>& stop) {
  // Repeated although send_json has checked already, because a transport can be called directly
  // and the choice of agent depends on the result.
  auto checked = check_request(request);
  if (auto* e = std::get_if<ProviderError>(&checked)) return *e;
  const bool local = std::get<CheckedTarget>(checked).local;
  if (!valid_header_name(request.method)) return failure(K::rejected);

  std::vector<Header> headers;
  for (const auto& [name, value] : request.headers) {
    // Credentials may arrive only through request.auth, so a caller's header that could carry one
    // is refused instead of being overwritten.
    if (is_secret_header(name) || sys::iequals_ascii(name, "host")) return failure(K::rejected);
    if (auto e = add(headers, name, value)) return *e;
  }
  if (request.auth != nullptr) {
    if (const auto* h = std::get_if<credentials::HeaderCredential>(&request.auth->credential)) {
      if (auto e = add(headers, h->name, h->value.view())) return *e;
      if (h->quota_project) {
        if (auto e = add(headers, "x-goog-user-project", *h->quota_project)) return *e;
      }
    } else if (const auto* a = std::get_if<credentials::AwsCredential>(&request.auth->credential)) {
      // The signature covers the headers present at this point, so ordinary headers have to be
      // added before it.
      if (auto e = add_signature(headers, request, *a)) return *e;
    }
  }

  Millis timeout = local ? Millis(600'000) : Millis(120'000);
  if (request.timeout) timeout = std::min(timeout, *request.timeout);
  // A limit of zero means no limit to libcurl, so a spent budget must not get that far.
  if (timeout <= Millis(0)) return failure(K::rejected);

  rudivedava::http::Exchange exchange;
  exchange.method = request.method;
  exchange.url = request.url;
  // These are views, so headers has to stay alive and unchanged until the exchange returns.
  for (const Header& h : headers) exchange.header_lines.push_back(h.line.view());
  exchange.body = request.body.view();
  exchange.timeout = timeout;
  // Connecting gets at most 10 s and never more than the whole attempt: with 3 s left it is 3 s.
  exchange.connect_timeout = std::min(timeout, Millis(10'000));
  exchange.max_body = kMaxBody;
  rudivedava::http::ExchangeResult got = (local ? local_ : remote_).exchange(exchange, stop);
  if (got.failure) {
    std::optional<std::uint16_t> status;
    // A failure can still carry a status, for instance when the response began but was cut off.
    if (got.status) status = static_cast<std::uint16_t>(*got.status);
    return failure(kind_of(*got.failure), status);
  }
  TransportResponse out;
  out.status = static_cast<std::uint16_t>(got.status.value_or(0));
  for (auto& [name, value] : got.headers) {
    // A header with other bytes is dropped whole, not cleaned. Names are lowered as Headers
    // expects, so when a name repeats the last visible value stays.
    if (visible(value)) out.headers[sys::ascii_lower(name)] = std::move(value);
  }
  out.body = std::move(got.body);
  return out;
}

Http Http::create() { return with_transport(std::make_shared<NativeTransport>()); }

Http Http::create_for_test(TestNetwork network) {
  return with_transport(std::make_shared<NativeTransport>(std::move(network)));
}

}  // namespace rudivedava::assistant::http
