#pragma once
// ONVIF cameras: their selectors, WS-Discovery on the local network, the
// SOAP calls that find a camera's RTSP streams, and the opening of a camera
// that plays the first of them.
//
// Selectors name the device service in one of two forms:
//   onvif:http://HOST[:PORT]/PATH  (or https)
//   onvif://HOST[:PORT][/PATH]     (http; "/onvif/device_service" without a path)
// Everything the camera sends is outside input: documents are size-capped,
// refused with a DTD, device and profile counts are bounded, and only
// rtsp:// and rtsps:// stream addresses are taken.

#include <chrono>
#include <ctime>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "camera/families.hpp"
#include "error/error.hpp"
#include "login_address/address.hpp"
#include "types/types.hpp"

namespace rudivedava::media {
class Programs;
}  // namespace rudivedava::media

namespace rudivedava::onvif {

inline constexpr std::size_t kMaxSource = 16384;
inline constexpr std::string_view kDefaultPath = "/onvif/device_service";

struct Source {
  std::string scheme;  // "http" or "https"
  std::string host;    // as written, IPv6 in brackets
  std::uint16_t port = 80;
  std::string path;    // from "/", query kept; "/onvif/device_service" for onvif://HOST
  std::string typed_path;  // the path as written, without query and fragment ("" when none)
  std::optional<logins::Login> login;  // taken from the address's user information

  // scheme://host:port/path, without credentials.
  std::string url() const;
};

// The selector begins with "onvif:" in any letter case.
bool is_source(std::string_view selector);
// Whether an https endpoint is taken or refused with the build's message.
enum class Https : std::uint8_t { refused, allowed };
Source parse_source(std::string_view selector, Https https);
// Parses "onvif:{endpoint}" and discards the result.
void validate_source(std::string_view source);
// Checks the device service address of onvif resolve: an http:// or
// https:// address, validated as "onvif:{endpoint}". Any other text is
// refused with those forms and, where it names a host, the address to try.
void validate_endpoint(std::string_view endpoint);
// onvif:http://HOST:PORT/PATH; a usage error for an address with credentials.
std::string endpoint_key(std::string_view address);
std::string escape_xml(std::string_view text);
// The record's id begins with "onvif:" (any case) and the text is its id or serial.
bool is_onvif_scheme(std::string_view text, const types::CameraInfo& record);

struct OnvifDevice {
  std::string endpoint;  // the device service address
  std::vector<std::string> addresses;
  std::vector<std::string> scopes;
  std::string uuid;
  std::string source;  // the responder's "IP:PORT"
};

struct OnvifStream {
  std::string token;
  std::string name;
  std::optional<std::string> encoding;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::string uri;
};

struct DeviceInformation {
  std::string manufacturer, model, firmware, serial, hardware;
};

// WS-Discovery on every IPv4 interface for the timeout, or until `stop` is
// asked.
std::vector<OnvifDevice> discover(std::chrono::milliseconds timeout, std::stop_token stop = {});
std::vector<types::CameraInfo> camera_infos(std::chrono::milliseconds timeout, std::stop_token stop = {});

// The streams of the device, in profile order; only the given profile when one is named.
std::vector<OnvifStream> resolve(std::string_view endpoint, const std::optional<logins::Login>& credentials,
                                 const std::optional<std::string>& profile, std::chrono::milliseconds timeout);

// Signs in, resolves the first stream and plays it; its decoders use what
// the process's `settings` give and run the FFmpeg of its `programs`.
camera::Connection connect_with(std::string_view selector, const std::optional<logins::Login>& login,
                                std::chrono::milliseconds timeout, runtime::Settings& settings,
                                std::shared_ptr<media::Programs> programs);

// The ONVIF source family for the registry; its streams run the FFmpeg of
// `programs`, the process's.
std::shared_ptr<const camera::SourceFamily> family(std::shared_ptr<media::Programs> programs);

// ---- for the client and its tests ----

// Base64 of SHA-1(nonce + created + password).
std::string password_digest(std::string_view nonce, std::string_view created, std::string_view password);
// "YYYY-MM-DDTHH:MM:SSZ" of a moment in seconds since 1970.
std::string utc_text(std::time_t t);

// Parses ProbeMatches; none when the datagram is not one (or not ours).
std::vector<OnvifDevice> parse_probe_matches(std::string_view datagram, std::string_view message_id,
                                             std::string_view source);

}  // namespace rudivedava::onvif
