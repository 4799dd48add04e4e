/*
 * Splits and checks URLs, classifies hosts and builds the labelled errors that settings checks
 * report. split_uri does the general syntax split, and parse_endpoint adds the stricter rules for
 * a provider URL before it fills in the loopback and private flags. ollama_host runs through both
 * and rewrites the result as a base URL. Parsing works on views into the caller's text, while
 * ParsedEndpoint owns its strings and can outlive that text.
 */
#include "assistant/provider/url.hpp"

#include <arpa/inet.h>

#include <array>
#include <charconv>

#include "media/url.hpp"
#include "sys/text.hpp"

namespace rudivedava::assistant::provider {

namespace {

constexpr std::string_view kUrlMessage = "Enter an HTTP or HTTPS URL without a username, password, query or fragment.";

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
// Parses numeric addresses only and does no name lookup. The copy is needed because inet_pton
// expects a terminated string, which a view does not promise. The bytes come out in network order,
// so out[0] is the first octet.
bool ipv4(std::string_view host, std::array<unsigned char, 4>& out) {
  const std::string h(host);
  return ::inet_pton(AF_INET, h.c_str(), out.data()) == 1;
}

bool ipv6(std::string_view host, std::array<unsigned char, 16>& out) {
  const std::string h(host);
  return ::inet_pton(AF_INET6, h.c_str(), out.data()) == 1;
}

// The host and port of an authority without user information.
struct HostPort {
  std::string_view host;
  bool bracketed = false;
  std::optional<std::string_view> port;  // the text after the colon
};

// Expects user information to be removed already. "[::1]:8080" gives host "::1", bracketed, and
// port "8080". Without brackets the first colon ends the host, which is why an IPv6 address needs
// them. A trailing colon gives an empty port rather than none, and parse_port later refuses it.
std::optional<HostPort> split_authority(std::string_view authority) {
  HostPort hp;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    hp.host = authority.substr(1, close - 1);
    hp.bracketed = true;
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      hp.port = rest.substr(1);
    }
    return hp;
  }
  const auto colon = authority.find(':');
  hp.host = authority.substr(0, colon);
  if (colon != std::string_view::npos) hp.port = authority.substr(colon + 1);
  return hp;
}

std::optional<std::uint16_t> parse_port(std::string_view digits) {
  // Five digits at most keep value at 99999 or less, so the sum cannot overflow before the range
  // test. Leading zeros count towards the five: "00080" is 80, while "000080" is refused.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (!digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

SettingsError url_error() { return SettingsError::make("base_url", kUrlMessage); }

}  // namespace

// Puts the field's label in front of the text, as in "Region: Use 2 to 32 ...". check_url depends
// on the ": " separator to take the label off again.
SettingsError SettingsError::make(std::string_view field, std::string_view text) {
  std::string message(field_label(field));
  message += ": ";
  message += text;
  return {std::string(field), std::move(message)};
}

std::ostream& operator<<(std::ostream& out, const SettingsError& e) {
  return out << "SettingsError { field: \"" << e.field << "\", message: \"" << e.message << "\" }";
}

std::string_view field_label(std::string_view field) {
  static constexpr std::pair<std::string_view, std::string_view> labels[] = {
      {"model", "Model"},     {"base_url", "Base URL"}, {"account_id", "Account ID"}, {"gateway_id", "Gateway ID"},
      {"region", "Region"},   {"profile", "Profile"},   {"project", "Project"},       {"location", "Location"},
      {"endpoint", "Endpoint"},
  };
  for (const auto& [name, label] : labels) {
    if (name == field) return label;
  }
  // Names without a row, such as "effort", "vision" and "saved_key", get this general label.
  return "Provider";
}

// Returns views into text, so text must outlive the result. It accepts user information, queries
// and URIs without an authority; parse_endpoint refuses those itself.
std::optional<UriParts> split_uri(std::string_view text) {
  UriParts u;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !alpha(text[0])) return std::nullopt;
  u.scheme = text.substr(0, colon);
  for (char c : u.scheme) {
    if (!alpha(c) && !digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::string_view rest = text.substr(colon + 1);
  // The fragment is cut off before the query because a "?" after "#" belongs to the fragment:
  // "a#b?c" has the fragment "b?c" and no query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
    if (!sys::uri_characters(*u.fragment, ":@/?")) return std::nullopt;
  }
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    u.query = rest.substr(q + 1);
    rest = rest.substr(0, q);
    if (!sys::uri_characters(*u.query, ":@/?")) return std::nullopt;
  }
  if (rest.starts_with("//")) {
    u.has_authority = true;
    const auto slash = rest.find('/', 2);
    u.authority = rest.substr(2, slash == std::string_view::npos ? std::string_view::npos : slash - 2);
    u.path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    std::string_view host_part = u.authority;
    // The last "@" ends the user information, and what follows is host and port. u.authority keeps
    // the whole text, which lets parse_endpoint detect the "@".
    if (const auto at = host_part.rfind('@'); at != std::string_view::npos) {
      if (!sys::uri_characters(host_part.substr(0, at), ":")) return std::nullopt;
      host_part = host_part.substr(at + 1);
    }
    const auto hp = split_authority(host_part);
    if (!hp) return std::nullopt;
    if (hp->bracketed) {
      std::array<unsigned char, 16> a6{};
      if (!ipv6(hp->host, a6)) return std::nullopt;
    } else if (!sys::uri_characters(hp->host, "")) {
      return std::nullopt;
    }
    if (hp->port) {
      for (char c : *hp->port) {
        if (!digit(c)) return std::nullopt;
      }
    }
  } else {
    u.path = rest;
  }
  if (!sys::uri_characters(u.path, ":@/")) return std::nullopt;
  return u;
}

bool is_loopback_host(std::string_view host) {
  if (sys::ascii_lower(host) == "localhost") return true;
  std::array<unsigned char, 4> a4{};
  if (ipv4(host, a4)) return a4[0] == 127;
  std::array<unsigned char, 16> a6{};
  if (ipv6(host, a6)) {
    // The IPv6 loopback address ::1 is fifteen zero bytes followed by a one.
    for (int i = 0; i < 15; ++i) {
      if (a6[i] != 0) return false;
    }
    return a6[15] == 1;
  }
  return false;
}

bool is_private_host(std::string_view host) {
  std::array<unsigned char, 4> a4{};
  if (ipv4(host, a4)) {
    return a4[0] == 10 || (a4[0] == 172 && (a4[1] & 0xF0) == 16) || (a4[0] == 192 && a4[1] == 168);
  }
  std::array<unsigned char, 16> a6{};
  // First bytes fc and fd together form the IPv6 unique local range fc00::/7.
  if (ipv6(host, a6)) return a6[0] == 0xfc || a6[0] == 0xfd;
  return false;
}

// Returns nothing when the name is acceptable. Slashes are allowed inside a name, so
// "org/model-1:tag" passes, while "/model" and "a..b" do not.
std::optional<SettingsError> validate_model(std::string_view model) {
  auto bad = [] {
    return SettingsError::make("model", "Use 1 to 200 letters, digits or . _ : / @ -, without .. or a leading /.");
  };
  if (model.empty() || model.size() > 200 || model.starts_with('/') || model.find("..") != std::string_view::npos)
    return bad();
  if (media::redact_url(model) != model) return bad();
  for (char c : model) {
    if (!alpha(c) && !digit(c) && std::string_view("-./:@_").find(c) == std::string_view::npos) return bad();
  }
  return std::nullopt;
}

// Errors name the field "base_url" whatever setting the text came from; check_url relabels them.
// Scheme and host are returned in lower case, so callers can compare them directly.
std::variant<ParsedEndpoint, SettingsError> parse_endpoint(std::string_view text) {
  if (text.empty()) return url_error();
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Refusing "#" and "?" here means that split_uri finds no query or fragment below, not even an
    // empty one.
    if (u < 0x20 || u == 0x7F || c == ' ' || c == '\\' || c == '#' || c == '?') return url_error();
  }
  const auto uri = split_uri(text);
  if (!uri || !uri->has_authority) return url_error();
  ParsedEndpoint out;
  out.scheme = sys::ascii_lower(uri->scheme);
  if (out.scheme != "http" && out.scheme != "https") return url_error();
  if (uri->authority.find('@') != std::string_view::npos) return url_error();
  const auto hp = split_authority(uri->authority);
  if (!hp) return url_error();
  out.host = sys::ascii_lower(hp->host);
  // Rules out percent-encoded host names and IPv6 zone suffixes, so the host compared later is the
  // literal one.
  if (out.host.empty() || out.host.find('%') != std::string::npos) return url_error();
  if (hp->port) {
    out.port = parse_port(*hp->port);
    if (!out.port) return url_error();
  }
  std::string_view path = uri->path;
  std::size_t start = 0;
  // Looks at each path segment, including an empty last one; start may equal the size, which
  // substr permits. "/v1/../x" is refused at its second named segment, while "/v1..x" passes
  // because only whole segments count.
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string_view seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg == "." || seg == "..") return url_error();
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  out.loopback = is_loopback_host(out.host);
  out.private_network = is_private_host(out.host);
  return out;
}

// Lowercases scheme and authority but keeps the case of the path, which may matter to a server.
// Text that does not split is returned unchanged.
std::string normalize_url(std::string_view text) {
  const auto uri = split_uri(text);
  if (!uri) return std::string(text);
  std::string out = uri->scheme.empty() ? std::string("https") : sys::ascii_lower(uri->scheme);
  out += "://";
  out += sys::ascii_lower(uri->authority);
  std::string_view path = uri->path;
  while (path.ends_with('/')) path.remove_suffix(1);
  out += path;
  return out;
}

std::variant<std::string, SettingsErrors> ollama_host(std::string_view value) {
  const bool had_scheme = value.find("://") != std::string_view::npos;
  // A bare "::" must gain brackets, or its colons would be read as the start of a port.
  std::string text = value == "::" ? std::string("http://[::]") : had_scheme ? std::string(value) : "http://" + std::string(value);
  const auto uri = split_uri(text);
  if (!uri) return SettingsErrors{SettingsError::make("base_url", "Enter OLLAMA_HOST as [scheme://]host[:port].")};
  if ((!uri->path.empty() && uri->path != "/") || uri->query || text.find('#') != std::string::npos)
    return SettingsErrors{SettingsError::make(
        "base_url", "Enter OLLAMA_HOST as [scheme://]host[:port], without a path, query or fragment.")};
  auto parsed = parse_endpoint(text);
  if (auto* e = std::get_if<SettingsError>(&parsed)) return SettingsErrors{*e};
  ParsedEndpoint& p = std::get<ParsedEndpoint>(parsed);
  if (p.host == "::") p.host = "::1";
  if (p.host == "0.0.0.0") p.host = "127.0.0.1";
  std::string out = p.scheme + "://";
  out += p.host.find(':') != std::string::npos ? "[" + p.host + "]" : p.host;
  // The default port 11434 is added only when no scheme was written. With a scheme, a missing port
  // stays missing and the scheme's own default applies.
  std::optional<std::uint16_t> port = had_scheme ? p.port : std::optional<std::uint16_t>(p.port.value_or(11434));
  if (port) out += ":" + std::to_string(*port);
  out += "/v1";
  return out;
}

}  // namespace rudivedava::assistant::provider
