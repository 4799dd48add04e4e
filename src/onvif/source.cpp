/*
 * Reads the addresses a user types for a camera and turns them into a Source, a comparison key or
 * an error that shows the expected form. parse_source does the real work, and validate_source,
 * validate_endpoint and endpoint_key rely on it for their checks. It narrows string views step by
 * step, from scheme to sign-in, host, port and path, and copies the parts into the Source. The
 * functions keep no state between calls.
 */
#include <fmt/format.h>

#include "hint/hint.hpp"
#include "onvif/onvif.hpp"
#include "sys/text.hpp"

namespace rudivedava::onvif {

namespace {

using sys::ascii_lower;
bool starts_ci(std::string_view text, std::string_view prefix) { return sys::starts_with_ascii_ci(text, prefix); }

constexpr std::string_view kForms =
    "ONVIF source must be onvif:http://HOST[:PORT]/PATH, onvif:https://HOST[:PORT]/PATH or "
    "onvif://HOST[:PORT][/PATH]";
constexpr std::string_view kHostPort = "ONVIF source needs a host and an optional port of 1 to 65535";

// A colon is not allowed, so an IPv6 address passes only in brackets, where parse_source checks it
// by other rules.
bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

std::uint16_t parse_port(std::string_view digits) {
  // At most five digits means v cannot exceed 99999, so the sum below never overflows before the
  // range check. Leading zeros pass: 00080 is 80.
  if (digits.empty() || digits.size() > 5) throw Error(std::string(kHostPort));
  unsigned v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') throw Error(std::string(kHostPort));
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v == 0 || v > 65535) throw Error(std::string(kHostPort));
  return static_cast<std::uint16_t>(v);
}

}  // namespace

std::string Source::url() const { return fmt::format("{}://{}:{}{}", scheme, host, port, path); }

bool is_source(std::string_view selector) { return starts_ci(selector, "onvif:"); }

// Throws on the first rule broken. The checks for length and for white space run before any
// splitting, so the later steps can quote or cut the text without meeting control characters.
Source parse_source(std::string_view selector, Https https) {
  if (selector.size() > kMaxSource) throw Error(fmt::format("ONVIF source is longer than {} bytes", kMaxSource));
  for (unsigned char c : selector) {
    if (c <= 0x20 || c == 0x7F) throw Error("ONVIF source must not contain white space or control characters");
  }
  if (!is_source(selector)) throw Error("ONVIF source must begin with onvif:");
  std::string_view rest = selector.substr(6);
  Source s;
  // The short form matters again at the end, where it decides which path stands in for a missing
  // one.
  bool short_form = false;
  if (rest.starts_with("//")) {
    short_form = true;
    s.scheme = "http";
    rest.remove_prefix(2);
  } else if (starts_ci(rest, "http://")) {
    s.scheme = "http";
    rest.remove_prefix(7);
  } else if (starts_ci(rest, "https://")) {
    s.scheme = "https";
    rest.remove_prefix(8);
  } else {
    throw Error(std::string(kForms));
  }
  if (s.scheme == "https" && https == Https::refused) {
    throw Error(
        "HTTPS ONVIF SOAP is not supported in this build; use a camera's HTTP ONVIF service endpoint (HTTPS media "
        "playback remains available through FFmpeg)");
  }
  // Credentials typed into the address: decoded and checked like any sign-in.
  std::string url = s.scheme + "://" + std::string(rest);
  auto [bare, login] = logins::split_userinfo(url);
  s.login = std::move(login);
  // Views into bare, which lives to the end of the function; what the Source keeps is copied out
  // of them.
  std::string_view after = std::string_view(bare).substr(s.scheme.size() + 3);
  // The authority ends at the first of these three, so a query or fragment may follow the host
  // with no slash between.
  auto end = after.find_first_of("/?#");
  std::string_view authority = after.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : after.substr(end);

  std::string_view host, port;
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    // A closing bracket at index 1 means empty brackets. For [::1]:8080 it is at index 4, leaving
    // [::1] as the host, brackets kept, and 8080 as the port.
    if (close == std::string_view::npos || close < 2) throw Error(std::string(kHostPort));
    host = authority.substr(0, close + 1);
    for (char c : host.substr(1, host.size() - 2)) {
      bool hex = (c >= '0' && c <= '9') || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f') || c == ':' || c == '.';
      if (!hex) throw Error(std::string(kHostPort));
    }
    std::string_view after_host = authority.substr(close + 1);
    if (!after_host.empty()) {
      if (after_host.front() != ':') throw Error(std::string(kHostPort));
      port = after_host.substr(1);
      if (port.empty()) throw Error(std::string(kHostPort));
    }
  } else {
    // With no colon, substr up to npos takes the whole authority. A colon with nothing after it is
    // refused, not read as the default port.
    auto colon = authority.rfind(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) throw Error(std::string(kHostPort));
    }
    if (host.empty()) throw Error(std::string(kHostPort));
    for (char c : host) {
      if (!host_char(c)) throw Error(fmt::format("ONVIF source host {} is not a host name or IP address", host));
    }
  }
  s.host = std::string(host);
  s.port = port.empty() ? (s.scheme == "https" ? 443 : 80) : parse_port(port);

  // The fragment is cut before the query is looked for, so a question mark after the hash does not
  // count as one.
  auto hash = tail.find('#');
  if (hash != std::string_view::npos) tail = tail.substr(0, hash);
  auto query = tail.find('?');
  s.typed_path = std::string(tail.substr(0, query));
  if (s.typed_path.empty()) {
    s.path = std::string(short_form ? kDefaultPath : "/");
    if (query != std::string_view::npos) s.path += std::string(tail.substr(query));
  } else {
    s.path = std::string(tail);
  }
  return s;
}

void validate_source(std::string_view source) { (void)parse_source(source, Https::allowed); }

void validate_endpoint(std::string_view endpoint) {
  if (starts_ci(endpoint, "http://") || starts_ci(endpoint, "https://") || endpoint.starts_with("//")) {
    validate_source("onvif:" + std::string(endpoint));
    return;
  }
  // A camera selector pasted as it stands, or a bare HOST[:PORT][/PATH].
  std::string_view rest = endpoint;
  if (is_source(rest)) rest.remove_prefix(6);
  std::string address;
  if (starts_ci(rest, "http://") || starts_ci(rest, "https://")) {
    address = std::string(rest);
  } else {
    if (rest.starts_with("//")) rest.remove_prefix(2);
    const auto path = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, path);
    // Never an example that repeats a typed password.
    if (!authority.empty() && rest.find("://") == std::string_view::npos &&
        authority.find('@') == std::string_view::npos) {
      address = "http://" + std::string(rest) + (path == std::string_view::npos ? std::string(kDefaultPath) : "");
    }
  }
  std::string message =
      "the ONVIF endpoint must be the camera's device service address, http://HOST[:PORT]/PATH or "
      "https://HOST[:PORT]/PATH";
  if (!address.empty()) message += "; for example: rudivedava onvif resolve " + hint::shell_quote(address);
  throw Error(message);
}

std::string endpoint_key(std::string_view address) {
  if (address.size() <= kMaxSource) {
    auto sep = address.find("://");
    if (sep != std::string_view::npos) {
      std::string_view rest = address.substr(sep + 3);
      // Only the part before the path is searched, so an @ later in the address is allowed. An
      // address over the limit skips this and gets the length error from parse_source.
      if (rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos) {
        throw Error::usage("leave the user name and password out of the address; use --user and --password-stdin");
      }
    }
  }
  Source s = parse_source(address, Https::allowed);
  return fmt::format("onvif:{}://{}:{}{}", s.scheme, ascii_lower(s.host), s.port,
                     s.typed_path.empty() ? std::string("/") : s.typed_path);
}

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersands written here are not escaped a second time.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// True when text is exactly the record's id or serial and that id begins with onvif: in either
// case.
bool is_onvif_scheme(std::string_view text, const types::CameraInfo& record) {
  return starts_ci(record.id, "onvif:") && (text == record.id || text == record.serial);
}

}  // namespace rudivedava::onvif
