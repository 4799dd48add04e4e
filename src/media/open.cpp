#include "media/open.hpp"

#include <strings.h>

#include "camera/media_transport.hpp"
#include "media/native.hpp"
#include "media/url.hpp"
#include "sys/fingerprint.hpp"

namespace rudivedava::media {

namespace {

std::string percent_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

void wipe(std::string& s) {
  s.resize(s.capacity());
  ::explicit_bzero(s.data(), s.size());
  s.clear();
  s.shrink_to_fit();
}

// The user information of an address, as written (between "://" and the
// authority's last '@').
std::optional<std::string_view> userinfo(std::string_view address) {
  auto sep = address.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  auto start = sep + 3;
  auto end = address.find_first_of("/?#", start);
  auto authority = address.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  return authority.substr(0, at);
}

}  // namespace

SignIn::~SignIn() {
  wipe(password);
  wipe(user);
}

std::string with_credentials(std::string_view address, const SignIn& sign_in) {
  auto sep = address.find("://");
  if (sep == std::string_view::npos) throw Error("camera address has no authority");
  std::string stripped = strip_userinfo(address);
  return stripped.substr(0, sep + 3) + percent_encode(sign_in.user) + ":" + percent_encode(sign_in.password) + "@" +
         stripped.substr(sep + 3);
}

std::string strip_userinfo(std::string_view address) {
  auto ui = userinfo(address);
  if (!ui) return std::string(address);
  auto start = address.find("://") + 3;
  return std::string(address.substr(0, start)) + std::string(address.substr(start + ui->size() + 1));
}

Error auth_error(std::string_view address, bool offered) {
  std::string redacted = redact_url(address);
  if (offered) return Error::categorized(Category::auth_rejected, redacted + " refused the user name or password");
  return Error::categorized(Category::auth_required,
                            redacted + " needs a user name and password; sign in from the app or run `rudivedava "
                                       "login add " + redacted + " --user USER --password-stdin`");
}

std::unique_ptr<MediaBackend> open_url_with(std::string_view source, const std::optional<SignIn>& sign_in,
                                            Nanos timeout, const Work& work, const Cancelled& cancelled) {
  std::string address = sign_in ? with_credentials(source, *sign_in) : std::string(source);
  struct Wipe {
    std::string& s;
    ~Wipe() { wipe(s); }
  } wipe_on_return{address};
  auto given_scheme = url_scheme(source);
  bool rtsp = given_scheme && (*given_scheme == "rtsp" || *given_scheme == "rtsps");
  try {
    validate_source(address);
    auto scheme = url_scheme(address);
    if (scheme && (*scheme == "rtsp" || *scheme == "rtsps")) {
      if (auto ui = userinfo(address); ui && ui->size() >= 128)
        throw Error("the user name and password for " + redact_url(strip_userinfo(address)) + " take " +
                    std::to_string(ui->size()) +
                    " bytes in the address, but FFmpeg's RTSP client keeps only 127; use a shorter password "
                    "(symbols and non-ASCII letters take 3 bytes or more when percent-encoded)");
    }
    if (timeout.count() <= 0 || Clock::time_point::max() - Clock::now() < timeout)
      throw Error("media timeout must be positive and fit in the monotonic clock");
    MediaSettings s{.work = work};
    s.source = address;
    s.open_timeout = timeout;
    if (auto native = parse_native(address)) {
      s.native = true;
      s.source = native->source;
      if (auto in = native_input(native->source)) {
        auto probed = v4l2_modes(in->input, *work.programs);
        s.modes = std::move(probed.modes);
        s.input_formats = std::move(probed.input_formats);
      }
      auto choice = choose_mode(s.modes, native->size, native->fps, native->source);
      s.selected = choice.index;
      s.frame_rate = choice.fps;
      if (native->size) {
        s.current = *native->size;
        s.size_requested = true;
      } else if (choice.index) {
        s.current = Size{s.modes[*choice.index].width, s.modes[*choice.index].height};
        s.size_requested = true;
      }
    }
    auto backend = std::make_unique<MediaBackend>(std::move(s));
    backend->open_input(cancelled);
    return backend;
  } catch (const Error& e) {
    if (rtsp) {
      auto lower = ascii_lower(e.text());
      if (lower.find("401 ") != std::string::npos || lower.find("unauthorized") != std::string::npos) {
        auto su = strip_userinfo(source);
        bool offered = sign_in.has_value() || userinfo(source).has_value();
        throw auth_error(su, offered);
      }
    }
    throw;
  }
}

std::unique_ptr<MediaBackend> open(const types::CameraInfo& record, Nanos timeout, const Work& work) {
  // Another family's address (a GigE camera's IP, say) is no source FFmpeg
  // should be pointed at.
  if (record.transport != camera::media_transport) throw Error("camera is not a media input");
  if (!record.address) throw Error("media camera has no source address");
  if (record.address->find(kRedacted) != std::string::npos)
    throw Error("credential-bearing media sources must be opened through open_url");
  return open_url_with(*record.address, std::nullopt, timeout, work);
}

types::CameraInfo info(std::string_view source) {
  validate_source(source);
  std::string redacted = redact_url(source);
  std::string h = sys::fnv1a_hex(redacted);
  types::CameraInfo ci;
  ci.id = "media:" + h;
  ci.transport = camera::media_transport;
  ci.vendor = "Media";
  auto scheme = url_scheme(source);
  std::string model = scheme ? *scheme : "file";
  model = sys::ascii_upper(model);
  ci.model = model + " input";
  ci.serial = h;
  ci.address = redacted;
  return ci;
}

}  // namespace rudivedava::media
