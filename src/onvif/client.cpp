/*
 * Turns an ONVIF selector into RTSP stream addresses or a playing camera by asking the camera's
 * SOAP services in a fixed order. open_session parses the address, settles the login, sets one
 * deadline and measures the camera's clock; streams then finds the media service and asks it for
 * profiles and their stream addresses. resolve returns that list, while connect_with also reads
 * the maker and model and opens the first stream. Later requests reuse or copy the session's
 * target, so they share its deadline, clock offset and login. Refused sign-ins and timeouts end
 * the run, while several other failures fall back to a default or a second request.
 */
#include <ctime>

#include <fmt/format.h>

#include "camera/media_transport.hpp"
#include "http/http.hpp"
#include "media/open.hpp"
#include "media/url.hpp"
#include "onvif/onvif.hpp"
#include "onvif/soap.hpp"
#include "sys/text.hpp"

namespace rudivedava::onvif {

namespace {

using namespace std::chrono;
using soap::child;
using soap::find;

// Bounds the GetStreamUri calls a single device can cause, since each profile that passes the
// checks in streams costs one.
constexpr std::size_t kMaxProfiles = 64;

constexpr std::string_view kDevice = "http://www.onvif.org/ver10/device/wsdl";
// Used both as the start of the media SOAP action names and as the namespace that media_url looks
// for in the GetServices list, so it must match the camera's text exactly.
constexpr std::string_view kMedia = "http://www.onvif.org/ver10/media/wsdl";

bool starts_ci(std::string_view text, std::string_view prefix) { return sys::starts_with_ascii_ci(text, prefix); }

// Reads plain decimal digits only; a sign, a space inside, or empty text gives no value rather
// than zero. The limit of nine digits keeps the sum in range: 999999999 fits in 32 bits, while ten
// digits might not.
std::optional<std::uint32_t> number(pugi::xml_node n) {
  std::string t = soap::text(n, 16);
  if (t.empty() || t.size() > 9) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return v;
}

// A device service that no request can reach, said once and plainly: the
// requests after this first one would fail the same way under other names.
std::optional<Error> unreachable(const Error& e, std::string_view url) {
  // Only failures to find or connect to the host count here. A device that was reached but
  // answered badly gives nothing, so the caller can still treat it as usable.
  auto f = e.find<http::TransferFailure>();
  if (!f || (f->kind != http::FailureKind::connect && f->kind != http::FailureKind::resolve &&
             f->kind != http::FailureKind::network_unreachable)) {
    return std::nullopt;
  }
  std::string why;
  if (f->os_errno != 0) {
    why = Error::os(f->os_errno).message();
  } else {
    // Without a system error number the innermost cause is the most specific text, so the chain is
    // followed to its end. The copy lets the walk replace the error without touching the caller's.
    Error inner = e;
    while (auto c = inner.cause()) inner = std::move(*c);
    why = inner.message();
  }
  return Error(*f,
               fmt::format("cannot reach the ONVIF device service at {}: {}; check the address and port, and that "
                           "the camera's ONVIF service is turned on",
                           url, why),
               Category::unavailable);
}

// The camera's clock minus ours; zero when the camera does not say. Cameras
// refuse a UsernameToken whose creation time is far from their own clock.
seconds clock_offset(soap::Target target) {
  // The request goes out without a login, because the offset it measures is what signed requests
  // need first. The target is this function's own copy, so the session's login pointer stays as it
  // was, and the empty login is static because the target holds only its address.
  static const std::optional<logins::Login> none;
  target.login = &none;
  try {
    auto doc = soap::call(target, "GetSystemDateAndTime", "http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime",
                          "<tds:GetSystemDateAndTime/>", soap::Auth::anonymous);
    auto utc = find(doc, "UTCDateTime");
    auto date = child(utc, "Date"), time = child(utc, "Time");
    auto y = number(child(date, "Year")), mo = number(child(date, "Month")), d = number(child(date, "Day"));
    auto h = number(child(time, "Hour")), mi = number(child(time, "Minute")), s = number(child(time, "Second"));
    // Second 60 is let through for leap seconds. The day is checked against 31 whatever the month,
    // so 30 February passes, and timegm carries it over into March.
    if (!y || !mo || !d || !h || !mi || !s || *y < 1970 || *y > 9999 || *mo < 1 || *mo > 12 || *d < 1 || *d > 31 ||
        *h > 23 || *mi > 59 || *s > 60) {
      return seconds(0);
    }
    std::tm tm{};
    // The tm structure counts years from 1900 and months from zero, so March 2024 is stored as 124
    // and 2.
    tm.tm_year = static_cast<int>(*y) - 1900;
    tm.tm_mon = static_cast<int>(*mo) - 1;
    tm.tm_mday = static_cast<int>(*d);
    tm.tm_hour = static_cast<int>(*h);
    tm.tm_min = static_cast<int>(*mi);
    tm.tm_sec = static_cast<int>(*s);
    // In whole seconds of time_t: a camera's year up to 9999 lies beyond
    // the nanosecond system clock, which ends in 2262.
    return seconds(timegm(&tm) - std::time(nullptr));
  } catch (const Error& e) {
    // A timeout or an unreachable device ends the whole run here. Other errors, such as a camera
    // that refuses this request, only mean that the clocks are taken as equal.
    if (e.category() == Category::timeout) throw;
    if (auto x = unreachable(e, target.display)) throw *x;
    return seconds(0);
  }
}

// A service address the camera gave: http(s) only. Cameras behind address
// translation report their inner address, so a different host is replaced
// by the one the device service was reached at.
std::string service_url(const Source& device, std::string_view xaddr) {
  std::string addr(xaddr);
  // An address that is relative, empty or of another scheme falls back to the device service
  // address itself.
  if (!(starts_ci(addr, "http://") || starts_ci(addr, "https://"))) return device.url();
  auto sep = addr.find("://") + 3;
  auto path_at = addr.find('/', sep);
  std::string path = path_at == std::string::npos ? "/" : addr.substr(path_at);
  std::string authority = addr.substr(sep, path_at == std::string::npos ? std::string::npos : path_at - sep);
  // User information in a reported address is not carried on; the device service address is used
  // instead.
  if (authority.find('@') != std::string::npos) return device.url();
  // An IPv6 host is cut after its closing bracket, since its own colons would mislead the search
  // for the port. Otherwise the last colon ends the host, and without one the whole authority is
  // the host.
  std::string host = authority.starts_with("[") ? authority.substr(0, authority.find(']') + 1)
                                                : authority.substr(0, authority.rfind(':'));
  std::string scheme = starts_ci(addr, "https://") ? "https" : "http";
  // With the same host and scheme the reported port is kept, so a media service on another port of
  // the camera still works. Otherwise scheme, host and port all come from the device address and
  // only the path is kept: inner:80/media on a device reached as cam:8080 becomes cam:8080/media.
  if (host == device.host && scheme == device.scheme) return scheme + "://" + authority + path;
  return fmt::format("{}://{}:{}{}", device.scheme, device.host, device.port, path);
}

// Asks GetCapabilities first and GetServices second; the second request also runs when the first
// succeeds but names no media address.
std::string media_url(const Source& device, soap::Target target) {
  try {
    auto doc = soap::call(target, "GetCapabilities", "http://www.onvif.org/ver10/device/wsdl/GetCapabilities",
                          "<tds:GetCapabilities><tds:Category>Media</tds:Category></tds:GetCapabilities>",
                          soap::Auth::with_login);
    if (auto media = find(doc, "Media")) {
      std::string x = soap::text(child(media, "XAddr"), 4096);
      if (!x.empty()) return service_url(device, x);
    }
  } catch (const Error& e) {
    // A refused sign-in or a timeout would meet the second request as well, so both are passed on.
    // Any other failure may just mean that the camera lacks GetCapabilities.
    if (logins::is_auth_error(e) || e.category() == Category::timeout) throw;
  }
  // Devices of the newer profiles list their services instead.
  auto doc = soap::call(target, "GetServices", "http://www.onvif.org/ver10/device/wsdl/GetServices",
                        "<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>",
                        soap::Auth::with_login);
  auto response = find(doc, "GetServicesResponse");
  std::size_t seen = 0;
  // The bound counts every sibling node, not only Service elements, because the increment also
  // runs on continue.
  for (auto s = response.first_child(); s && seen < 256; s = s.next_sibling(), ++seen) {
    if (soap::local_name(s) != "Service") continue;
    if (soap::text(child(s, "Namespace"), 256) == kMedia) return service_url(device, soap::text(child(s, "XAddr"), 4096));
  }
  throw Error(fmt::format("ONVIF device at {} offers no media service", device.url()));
}

struct Session {
  Source source;
  std::optional<logins::Login> login;
  soap::Target target;
};

// Accepts an address with or without the "onvif:" prefix, as resolve and connect_with are given
// different forms.
Session open_session(std::string_view endpoint, const std::optional<logins::Login>& credentials,
                     milliseconds timeout) {
  std::string text(endpoint);
  if (!is_source(text)) text = "onvif:" + text;
  Session s;
  s.source = parse_source(text, Https::allowed);
  // Two logins would leave it unclear which one applies, so giving both is a usage error, even
  // when they are equal.
  if (s.source.login && credentials) {
    throw Error(Category::usage, "leave the user name and password out of the address when signing in");
  }
  s.login = credentials ? credentials : s.source.login;
  s.target.url = s.source.url();
  s.target.display = s.source.url();
  // One absolute deadline covers the clock request and everything after it, so the timeout is for
  // the whole run and not for each request.
  s.target.deadline = steady_clock::now() + timeout;
  s.target.login = &s.login;
  // Must come last: clock_offset works on a copy of the target, which needs the address and
  // deadline already set.
  s.target.clock_offset = clock_offset(s.target);
  return s;
}

// Returns at least one stream or throws, which connect_with relies on when it takes the front of
// the list.
std::vector<OnvifStream> streams(Session& s, const std::optional<std::string>& profile) {
  // The copy keeps the session's deadline, clock offset and login; only the address requests are
  // sent to changes.
  soap::Target media = s.target;
  media.url = media_url(s.source, s.target);
  auto doc = soap::call(media, "GetProfiles", std::string(kMedia) + "/GetProfiles", "<trt:GetProfiles/>",
                        soap::Auth::with_login);
  auto response = find(doc, "GetProfilesResponse");
  std::vector<OnvifStream> out;
  std::vector<std::string> refused;
  std::size_t count = 0;
  for (auto p = response.first_child(); p; p = p.next_sibling()) {
    if (p.type() != pugi::node_element || soap::local_name(p) != "Profiles") continue;
    // Counted before the token checks, so skipped profiles use up the limit too.
    if (++count > kMaxProfiles) break;
    OnvifStream st;
    st.token = p.attribute("token").as_string();
    if (st.token.empty() || st.token.size() > 1024) continue;
    // Filtering before GetStreamUri means that naming a profile costs one request for each match
    // instead of one per profile.
    if (profile && st.token != *profile) continue;
    st.name = soap::text(child(p, "Name"));
    if (auto v = child(p, "VideoEncoderConfiguration")) {
      std::string enc = soap::text(child(v, "Encoding"), 64);
      if (!enc.empty()) st.encoding = enc;
      auto res = child(v, "Resolution");
      st.width = number(child(res, "Width"));
      st.height = number(child(res, "Height"));
    }
    auto uri_doc =
        soap::call(media, "GetStreamUri", std::string(kMedia) + "/GetStreamUri",
                   fmt::format("<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>"
                               "<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>"
                               "<trt:ProfileToken>{}</trt:ProfileToken></trt:GetStreamUri>",
                               escape_xml(st.token)),
                   soap::Auth::with_login);
    st.uri = soap::text(find(find(uri_doc, "MediaUri"), "Uri"), 4096);
    // Only RTSP reaches the media reader: a camera must not steer it to files or other protocols.
    if (!(starts_ci(st.uri, "rtsp://") || starts_ci(st.uri, "rtsps://"))) {
      // Remembered so that a profile that exists but has an unusable address is not reported as
      // missing below.
      refused.push_back(st.token);
      continue;
    }
    out.push_back(std::move(st));
  }
  if (profile && out.empty() && refused.empty()) {
    throw Error(fmt::format("ONVIF device at {} has no media profile {}", s.source.url(), *profile));
  }
  if (out.empty()) {
    if (!refused.empty()) {
      throw Error(fmt::format("ONVIF device at {} offered no rtsp:// or rtsps:// stream address (profile {})",
                              s.source.url(), refused.front()));
    }
    throw Error(fmt::format("ONVIF device at {} has no media profiles", s.source.url()));
  }
  return out;
}

// The details are optional: when the request fails for other reasons than sign-in or timeout, the
// fields stay empty and connect_with fills in substitutes.
DeviceInformation device_information(Session& s) {
  DeviceInformation info;
  try {
    auto doc = soap::call(s.target, "GetDeviceInformation", std::string(kDevice) + "/GetDeviceInformation",
                          "<tds:GetDeviceInformation/>", soap::Auth::with_login);
    auto r = find(doc, "GetDeviceInformationResponse");
    info.manufacturer = soap::text(child(r, "Manufacturer"), 256);
    info.model = soap::text(child(r, "Model"), 256);
    info.firmware = soap::text(child(r, "FirmwareVersion"), 256);
    info.serial = soap::text(child(r, "SerialNumber"), 256);
    info.hardware = soap::text(child(r, "HardwareId"), 256);
  } catch (const Error& e) {
    if (logins::is_auth_error(e) || e.category() == Category::timeout) throw;
  }
  return info;
}

}  // namespace

std::vector<OnvifStream> resolve(std::string_view endpoint, const std::optional<logins::Login>& credentials,
                                 const std::optional<std::string>& profile, milliseconds timeout) {
  // Refused before any request is sent. streams skips tokens of these sizes, so such a name could
  // never match.
  if (profile && (profile->empty() || profile->size() > 1024)) {
    throw Error(Category::usage, "ONVIF profile must be nonempty and contain no control characters (maximum 1024 bytes)");
  }
  Session s = open_session(endpoint, credentials, timeout);
  return streams(s, profile);
}

camera::Connection connect_with(std::string_view selector, const std::optional<logins::Login>& login,
                                milliseconds timeout, runtime::Settings& settings,
                                std::shared_ptr<media::Programs> programs) {
  Session s = open_session(selector, login, timeout);
  auto info_record = device_information(s);
  auto list = streams(s, std::nullopt);
  const OnvifStream& stream = list.front();
  types::CameraInfo info;
  // Drops the six characters of the prefix in whatever case they were typed and puts back the
  // lower-case form, without the user information, so that the id holds no credentials.
  info.id = "onvif:" + logins::strip_userinfo(std::string(selector).substr(6));
  info.transport = camera::media_transport;
  info.vendor = info_record.manufacturer.empty() ? "ONVIF" : info_record.manufacturer;
  info.model = info_record.model.empty() ? stream.name : info_record.model;
  info.serial = info_record.serial;
  info.address = s.source.host;
  std::optional<media::SignIn> sign_in;
  // Uses the session's login rather than the argument, so a login written in the address also
  // signs in to the stream.
  if (s.login) sign_in.emplace(media::SignIn{s.login->user, s.login->password});
  // The stream gets only what the SOAP requests left of the timeout. At least one millisecond is
  // passed, so the opening never receives a zero or negative limit.
  auto left = duration_cast<milliseconds>(s.target.deadline - steady_clock::now());
  if (left <= milliseconds::zero()) left = milliseconds(1);
  auto backend =
      media::open_url_with(stream.uri, sign_in, left, media::work_of(settings, std::move(programs)));
  return {std::move(info), std::move(backend)};
}

}  // namespace rudivedava::onvif
