/*
 * Reduces the different spellings of a camera address to one key, and makes a short form for
 * display. key() trims and checks the text, leaves ONVIF sources to the onvif module and
 * normalises rtsp and rtsps addresses itself; what it refuses on the way becomes a usage error,
 * which try_key turns into an empty result. short_form does not go through key(), so it also
 * accepts addresses that have no key.
 */
#include "logins/store/key.hpp"

#include "error/error.hpp"
#include "media/url.hpp"
#include "onvif/onvif.hpp"
#include "sys/text.hpp"

namespace rudivedava::logins {
namespace {

constexpr std::string_view kCredentials =
    "leave the user name and password out of the address; use --user and --password-stdin";
constexpr std::string_view kHostPort = "camera address needs a host and an optional numeric port";

bool control_byte(unsigned char c) { return c <= 0x1F || c == 0x7F; }

// Control characters by code point: U+0080..U+009F are C2 80..C2 9F.
bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (control_byte(c)) return true;
    // C2 85 is the control character U+0085, whereas C2 A9 is "©" and passes. The bound on i + 1
    // covers a C2 in last place.
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto n = static_cast<unsigned char>(s[i + 1]);
      if (n >= 0x80 && n <= 0x9F) return true;
    }
  }
  return false;
}

std::size_t authority_end(std::string_view text, std::size_t start) {
  const std::size_t end = text.find_first_of("/?#", start);
  return end == std::string_view::npos ? text.size() : end;
}

bool valid_port(std::string_view p) {
  // Five digits at most keep value below 100000, so it cannot overflow; "0" and "65536" then fail
  // the range test.
  if (p.empty() || p.size() > 5) return false;
  unsigned value = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

std::string key(std::string_view address) {
  const std::string_view text = sys::trim(address);
  if (text.size() > 16'384 || has_control(text)) {
    throw Error::usage("camera address is too long or contains control characters");
  }
  if (onvif::is_source(text)) {
    // The search starts behind the six characters of "onvif:" to find the inner URL. Credentials
    // are refused here, before endpoint_key sees the text, with a message that does not repeat the
    // address.
    const std::size_t sep = text.find("://", 6);
    if (sep != std::string_view::npos) {
      const std::size_t start = sep + 3;
      if (text.substr(start, authority_end(text, start) - start).find('@') != std::string_view::npos) {
        throw Error::usage(std::string(kCredentials));
      }
    }
    try {
      return onvif::endpoint_key(text);
    } catch (const Error& e) {
      // Usage errors pass unchanged; others are rethrown as usage errors with the same text, so
      // callers meet one category for a bad address.
      if (e.category() == Category::usage) throw;
      throw Error::usage(e.text());
    }
  }
  const std::size_t sep = text.find("://");
  // A missing "://" leaves the scheme empty and is refused below, which is why sep + 3 can be used
  // without another test.
  const std::string scheme = sep == std::string_view::npos ? std::string() : sys::ascii_lower(text.substr(0, sep));
  if (scheme != "rtsp" && scheme != "rtsps") {
    throw Error::usage("sign-in is supported for rtsp://, rtsps:// and onvif: addresses");
  }
  const std::size_t start = sep + 3;
  const std::size_t end = authority_end(text, start);
  const std::string_view authority = text.substr(start, end - start);
  if (authority.find('@') != std::string_view::npos) throw Error::usage(std::string(kCredentials));
  std::string_view host = authority;
  std::string_view port = scheme == "rtsp" ? "554" : "322";
  // Brackets are handled first because the search for a colon in the other branch would cut into
  // an IPv6 address such as [::1]. The brackets stay part of the host, and only ":port" may follow
  // them.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) throw Error::usage(std::string(kHostPort));
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') throw Error::usage(std::string(kHostPort));
      port = after.substr(1);
      if (!valid_port(port)) throw Error::usage(std::string(kHostPort));
    }
    if (host == "[]") throw Error::usage(std::string(kHostPort));
  } else {
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (!valid_port(port)) throw Error::usage(std::string(kHostPort));
    }
    if (host.empty()) throw Error::usage(std::string(kHostPort));
  }
  std::string_view path = text.substr(end);
  // Query and fragment are dropped, so addresses differing only there share one sign-in. The path
  // keeps its letter case, unlike scheme and host.
  path = path.substr(0, path.find_first_of("?#"));
  std::string out = scheme + "://" + sys::ascii_lower(host) + ":" + std::string(port);
  out += path.empty() ? std::string_view("/") : path;
  return out;
}

std::optional<std::string> try_key(std::string_view address) {
  try {
    return key(address);
  } catch (const Error&) {
    // Only Error means "no key"; other exceptions, such as a failed allocation, still reach the
    // caller.
    return std::nullopt;
  }
}

std::string short_form(std::string_view address) {
  std::string text = media::redact_url(address);
  // The views below point into text, so it has to outlive them; the return statement copies the
  // pieces.
  std::string_view rest = text;
  bool onvif = false;
  if (onvif::is_source(rest)) {
    rest.remove_prefix(6);
    onvif = true;
  }
  std::string_view default_port;
  const std::size_t sep = rest.find("://");
  if (sep != std::string_view::npos) {
    const std::string scheme = sys::ascii_lower(rest.substr(0, sep));
    if (scheme == "http") default_port = ":80";
    else if (scheme == "rtsp") default_port = ":554";
    else if (scheme == "rtsps") default_port = ":322";
    else if (scheme == "https") default_port = ":443";
    rest.remove_prefix(sep + 3);
  }
  const std::size_t end = authority_end(rest, 0);
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = rest.substr(end);
  // The colon in default_port matters: ":80" is removed from "cam:80" but does not match the end
  // of "cam:8080".
  if (!default_port.empty() && authority.ends_with(default_port)) authority.remove_suffix(default_port.size());
  // The device service path is dropped only for ONVIF sources, so an rtsp address with that same
  // path still shows it.
  if (tail == "/" || (onvif && tail == "/onvif/device_service")) tail = {};
  return std::string(authority) + std::string(tail);
}

}  // namespace rudivedava::logins
