#pragma once
// Saved hubs: the record of one home-automation or recording server whose
// cameras the program uses, the rules that decide whether a record, a hub
// URL, a user name, a TLS server name, a certificate fingerprint, a camera
// ID or stream options are acceptable, and the two identities derived from
// a record (its digest and its credential-store account). Nothing here
// touches the network or the file system. Refusals are plain errors
// without a category; callers add context and category.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.hpp"

namespace rudivedava::hubs {

// How a hub camera's frames are fetched; the codes number the frame
// sources' modes too.
enum class StreamMode : std::uint8_t { automatic = 0, mjpeg = 1, snapshot = 2, rtsp = 3 };
std::string_view word(StreamMode mode);  // "auto", "mjpeg", "snapshot", "rtsp"
json::WordSet words_of(StreamMode);

// Percent-encoding of every byte outside A-Z, a-z, 0-9, '-', '.', '_' and
// '~', with upper-case hexadecimal digits.
std::string encode(std::string_view text);

}  // namespace rudivedava::hubs

namespace rudivedava::hubs::registry {

enum class Kind : std::uint8_t { home_assistant, frigate, go2rtc, unifi_protect };
json::WordSet words_of(Kind);
std::string_view word(Kind kind);   // "home_assistant" ...
std::string_view label(Kind kind);  // "Home Assistant" ...

enum class SecretStorage : std::uint8_t { keychain, environment, none };
json::WordSet words_of(SecretStorage);

// A parsed hub URL.
struct Url {
  std::string host;  // lower case, or an IPv6 literal as written, without brackets
  std::uint16_t port = 0;
  std::string path;  // empty, or beginning with '/' and never ending with '/'
  bool https = false;

  // host (bracketed when it holds ':'), then ":port" unless the scheme's default.
  std::string authority() const;
  // "{scheme}://{authority}".
  std::string base() const;
};

Url parse_url(std::string_view text);
void validate_user(std::string_view user);
void validate_server_name(std::string_view name);
// An IPv4 address (four decimal octets 0..255 without leading zeros) or a
// textual IPv6 address.
bool is_ip_address(std::string_view text);
// The name rule: 1-64 ASCII letters, digits, '.', '-', '_', not starting with '.'.
void validate_name(std::string_view name);

using Fingerprint = std::array<std::uint8_t, 32>;
Fingerprint parse_fingerprint(std::string_view text);
// "SHA256:" and 32 colon-separated upper-case pairs.
std::string format_fingerprint(const Fingerprint& digest);

// Three decimals, trailing zeros and point removed: 0.01, 2, 0.5, 10.
std::string format_number(double value);

// The camera ID in its canonical form (UniFi Protect IDs in lower case).
std::string validate_camera(Kind kind, std::string_view camera, std::string_view hub);
void validate_options(Kind kind, StreamMode mode, std::optional<double> fps);

struct Rejected {
  std::string at;  // YYYY-MM-DDTHH:MM:SSZ
  std::uint16_t status = 0;
  bool operator==(const Rejected&) const = default;
};

using Revision = std::array<std::uint8_t, 16>;

struct Hub {
  std::string name;
  Kind kind = Kind::home_assistant;
  std::string url;
  std::optional<std::string> user;
  SecretStorage secret = SecretStorage::none;
  std::optional<std::string> secret_env;
  std::optional<std::string> certificate;
  std::optional<std::string> tls_server_name;
  std::optional<std::uint16_t> rtsp_port;
  std::optional<Rejected> rejected;
  Revision revision{};

  // The error of the first rule that fails.
  void validate() const;
  // SHA-256 of the record without its rejection mark: changes with every
  // save (new revision), never with the mark.
  Fingerprint digest() const;
  // The credential-store account of a keychain hub; the URL error when the
  // URL does not parse.
  std::string account() const;
  bool has_secret() const { return secret != SecretStorage::none; }

  bool operator==(const Hub&) const = default;
};

const json::Record<Hub>& record_of(const Hub*);
const json::Record<Rejected>& record_of(const Rejected*);

}  // namespace rudivedava::hubs::registry
