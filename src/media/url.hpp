#pragma once
// Media source texts: classification, URL syntax, host-camera options,
// file: URLs and redaction of sign-in details before anything is shown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sys/text.hpp"

namespace rudivedava::media {

// Lower-case scheme; none for drive paths (C:\x, C:/x) and plain paths.
std::optional<std::string> url_scheme(std::string_view text);
std::string with_lower_scheme(std::string_view text);

bool is_url_source(std::string_view text);
bool is_host_camera(std::string_view text);
// A host capture device's id as discovery lists it ("v4l2:/dev/video0"):
// a device prefix in its own case.
bool is_device_id(std::string_view text);
// A URL source, or an existing regular file (links followed).
bool is_source(std::string_view text);
// A source with a scheme other than the host-camera ones and file.
bool is_network_source(std::string_view text);

// Throws an Error whose message begins with label.
void validate_url(std::string_view url, std::string_view label);
// The URL's host is this computer: "localhost", 127.0.0.0/8 or ::1 (so
// what is sent there does not leave it).
bool url_is_loopback(std::string_view url);
// FFmpeg, sending to this output URL, waits as a server for a client to
// connect (an SRT or TCP listener) instead of connecting itself.
bool url_listens(std::string_view url);
// The port at which FFmpeg, sending to this output URL, waits as a server
// that anyone who reaches this computer may connect to and take the video
// from: an SRT listener ("?mode=listener") or a TCP one ("?listen",
// "listen=1" or "listen=2") bound to no host, a wildcard or any address
// but a loopback one. None for an address FFmpeg connects to, and for a
// listener without a valid port, which FFmpeg refuses to open.
std::optional<std::uint16_t> open_server_port(std::string_view url);
// Syntax only; touches no file.
void validate_source_shape(std::string_view text);
// Syntax, then the file for paths and file: URLs.
void validate_source(std::string_view text);
// The prefix of a local file named as a URL ("file:clip.mp4", "file:///x").
inline constexpr std::string_view kFilePrefix = "file:";
// The local path of a file: URL, or the text itself for anything else.
std::string local_file_path(std::string_view text);

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

struct NativeSource {
  std::string source;  // up to the first '?'
  std::optional<double> fps;
  std::optional<Size> size;
};

// None when the text is no host camera; throws on bad options.
std::optional<NativeSource> parse_native(std::string_view text);

bool is_sensitive_query_key(std::string_view key);
std::string redact_url(std::string_view url);
std::string redact_query_pair(std::string_view pair);
std::string redact_diagnostic_word(std::string_view word);

inline constexpr std::string_view kRedacted = "<redacted>";

// ---- small text helpers shared by the media module ----
using sys::ascii_lower;
// A copy: callers keep the trimmed text past the temporary they trimmed.
inline std::string trim(std::string_view s) { return std::string(sys::trim(s)); }
inline bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return sys::starts_with_ascii_ci(text, prefix);
}
// Rust-like unsigned parse: optional '+', decimal digits; throws with the
// parser's own messages.
std::uint32_t parse_u32(std::string_view text);
std::optional<std::uint32_t> try_parse_u32(std::string_view text);
// Shortest decimal form: 30, 29.97, 0.1.
std::string shortest(double v);
// Replaces every occurrence of from in text.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

}  // namespace rudivedava::media
