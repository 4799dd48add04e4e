#pragma once
// The small text rules provider settings share: the settings error value,
// model names, user-entered base URLs and endpoints with their host classes,
// URL normalising and the Ollama host variable. Pure text work.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rudivedava::assistant::provider {

// One problem with a setting: its field and "Label: explanation".
struct SettingsError {
  std::string field;
  std::string message;

  static SettingsError make(std::string_view field, std::string_view text);
  bool operator==(const SettingsError&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SettingsError& e);
using SettingsErrors = std::vector<SettingsError>;

// "Model", "Base URL", ... and "Provider" for any other field.
std::string_view field_label(std::string_view field);

std::optional<SettingsError> validate_model(std::string_view model);

struct ParsedEndpoint {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case, without IPv6 brackets
  std::optional<std::uint16_t> port;
  bool loopback = false;
  bool private_network = false;
};

// localhost, 127.0.0.0/8, ::1.
bool is_loopback_host(std::string_view host);
// 10/8, 172.16/12, 192.168/16, fc00::/7.
bool is_private_host(std::string_view host);

std::variant<ParsedEndpoint, SettingsError> parse_endpoint(std::string_view text);
// Scheme and authority lower-cased, https when no scheme, query dropped,
// trailing slashes removed; a text that is no URI comes back unchanged.
std::string normalize_url(std::string_view text);
// OLLAMA_HOST ([scheme://]host[:port]) as a base URL ending in /v1.
std::variant<std::string, SettingsErrors> ollama_host(std::string_view value);

// An absolute URI split into its parts (RFC 3986 syntax, checked).
struct UriParts {
  std::string_view scheme;
  bool has_authority = false;
  std::string_view authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};
std::optional<UriParts> split_uri(std::string_view text);

}  // namespace rudivedava::assistant::provider
