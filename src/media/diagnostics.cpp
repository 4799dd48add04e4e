/*
 * Matches FFmpeg's printed text against known phrases and returns an Error that names a cause and
 * a next step, or nullopt when nothing fits. explain_native does this for capture devices and
 * explain_network for URLs; both try their causes in a fixed order, so an earlier cause wins even
 * if its line comes later in the text. The network path takes the source apart after redaction,
 * keeps one line as evidence and appends it through ffmpeg_detail, which redacts that line as
 * well. A timeout with no phrase to support it is the last case in both. No state is kept between
 * calls.
 */
#include "media/diagnostics.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "media/camera_access.hpp"
#include "media/decoder.hpp"
#include "media/native.hpp"
#include "media/url.hpp"
#include "network/network.hpp"

namespace rudivedava::media {

namespace {

bool has(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

std::string seconds_text(std::chrono::nanoseconds d) { return shortest(std::chrono::duration<double>(d).count()); }

// duration_cast drops the fraction, so 1.9 ms gives 1 and anything shorter than a millisecond
// gives 0.
std::uint64_t millis(std::chrono::nanoseconds d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

bool auth_line(std::string_view line) {
  auto l = ascii_lower(line);
  // The space after each number keeps a longer number such as 4012 from counting as a 401.
  return has(l, "401 ") || has(l, "403 ") || has(l, "unauthorized") || has(l, "forbidden");
}

// Builds the evidence suffix of a network message. "[tcp @ 0x55d0] Connection refused" becomes "
// (FFmpeg: Connection refused)", and a line with nothing left after trimming adds no suffix.
std::string ffmpeg_detail(std::string_view line) {
  std::string t = trim(line);
  // FFmpeg may stack several context tags at the front, so they are peeled off one at a time. A
  // bracket without " @ 0x" inside is part of the message and stays.
  while (!t.empty() && t[0] == '[') {
    auto close = t.find("] ");
    if (close == std::string::npos || t.substr(1, close - 1).find(" @ 0x") == std::string::npos) break;
    t = trim(std::string_view(t).substr(close + 2));
  }
  std::string out;
  std::size_t start = 0;
  // Redaction works on single words, so the line is split at spaces and joined again with the same
  // spacing. The <= lets the last word through, even an empty one.
  while (start <= t.size()) {
    auto sp = t.find(' ', start);
    auto word = redact_diagnostic_word(std::string_view(t).substr(start, sp == std::string::npos ? std::string::npos : sp - start));
    if (start) out += ' ';
    out += word;
    if (sp == std::string::npos) break;
    start = sp + 1;
  }
  out = trim(out);
  return out.empty() ? "" : " (FFmpeg: " + out + ")";
}

}  // namespace

// Returns the first line, in its original case, that contains one of the patterns. Only the line
// is lowered before the comparison, so patterns must be given in lower case. The order of lines
// decides, not the order of patterns.
std::optional<std::string> first_line_matching(std::string_view text, std::initializer_list<std::string_view> patterns) {
  std::size_t start = 0;
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    auto line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    auto lower = ascii_lower(line);
    for (auto p : patterns) {
      if (has(lower, p)) return std::string(line);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return std::nullopt;
}

// Suggests double the timeout, held between 10000 and 60000 ms: 3000 gives 10000, 20000 gives
// 40000 and 45000 gives 60000.
std::uint64_t retry_value(std::uint64_t timeout_ms) {
  std::uint64_t v = timeout_ms * 2;
  return std::min<std::uint64_t>(std::max<std::uint64_t>(v, 10000), 60000);
}

std::string retry_hint(std::uint64_t timeout_ms) {
  auto v = retry_value(timeout_ms);
  // From 60000 ms upwards the suggestion is no longer than the timeout already used, so the advice
  // turns to the network instead.
  if (timeout_ms < v) return "retry with a longer timeout (--timeout-ms " + std::to_string(v) + ")";
  return "check it is on this network and streaming";
}

// Works on the whole text rather than line by line, and the first matching group decides. With no
// match the result depends on still_running: a running process gives a timeout error, a finished
// one gives nullopt. The wait is used only in the timeout wording.
std::optional<Error> explain_native(std::string_view source, std::chrono::nanoseconds wait, std::string_view text,
                                    bool still_running) {
  auto lower = ascii_lower(text);
  auto label = source_label(source);
  if (has(text, "Cannot use ") || has(lower, "permission denied") || has(lower, "access denied") ||
      has(lower, "operation not permitted") || has(lower, "0x80070005"))
    return Error("camera access denied: add your user to the video group (" + std::string(kVideoGroupFix) +
                 "), then sign in again");
  if (has(text, "Cannot Use ") || has(lower, "device or resource busy") || has(lower, "already in use"))
    return Error("camera is in use by another application");
  if (has(text, "Not a video capture device.") || has(text, "ioctl(VIDIOC_G_INPUT): Inappropriate ioctl for device") ||
      has(text, "ioctl(VIDIOC_G_INPUT): Not a tty"))
    return Error("video capture is not supported by " + label +
                 ", which may be a metadata, codec or ISP node; run rudivedava native to list capture nodes");
  if (has(lower, "video device not found") || has(lower, "could not find video device") ||
      has(lower, "no such file or directory"))
    return Error("camera device not found: " + label +
                 "; reconnect the device and run rudivedava native to obtain its current locator");
  // Reached only when no phrase matched, so a stated cause such as a busy device is preferred to
  // the vaguer timeout.
  if (still_running) {
    auto scheme = url_scheme(source);
    std::string hint = scheme && *scheme == "avfoundation"
                           ? "the camera may be suspended, in use, or blocked by permissions"
                           : "check camera permissions, whether another app is using it, and the selected video mode";
    return Error("no frames from " + label + " (timed out after " + seconds_text(wait) + " s): " + hint);
  }
  return std::nullopt;
}

std::optional<Error> explain_network(std::string_view source, std::chrono::nanoseconds open_timeout,
                                     std::string_view text, const Error& decoder_error) {
  // Host, port and path are all cut from the redacted form, so the messages below never quote the
  // source directly.
  std::string redacted = redact_url(source);
  auto sep = redacted.find("://");
  if (sep == std::string::npos) return std::nullopt;
  std::string scheme = ascii_lower(std::string_view(redacted).substr(0, sep));
  std::size_t start = sep + 3;
  auto auth_end = redacted.find_first_of("/?#", start);
  if (auth_end == std::string::npos) auth_end = redacted.size();
  std::string authority = redacted.substr(start, auth_end - start);
  // The search starts where the authority ends, so a URL without a path gives an empty string, and
  // a query or fragment is left out.
  auto path_end = redacted.find_first_of("?#", auth_end);
  std::string path = redacted.substr(auth_end, (path_end == std::string::npos ? redacted.size() : path_end) - auth_end);
  // The last @ ends the user information, so an earlier @ inside it does not cut the host short.
  auto at = authority.rfind('@');
  std::string rest = at == std::string::npos ? authority : authority.substr(at + 1);
  std::string host = rest;
  std::optional<std::uint16_t> port;
  // Only a last colon followed by nothing but digits starts a port. "[::1]:554" splits into [::1]
  // and 554, while "[fe80::1]" stays whole because "1]" is not a number.
  auto colon = rest.rfind(':');
  if (colon != std::string::npos && colon + 1 < rest.size() &&
      rest.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
    host = rest.substr(0, colon);
    std::uint32_t v = 0;
    // Capping at 65536 after each digit keeps a long digit string from overflowing. The cap itself
    // is out of range, so such a port is left unset and the target is the host alone.
    for (char c : std::string_view(rest).substr(colon + 1))
      v = std::min<std::uint32_t>(v * 10 + static_cast<std::uint32_t>(c - '0'), 65536);
    if (v <= 65535) port = static_cast<std::uint16_t>(v);
  }
  if (host.empty()) return std::nullopt;
  std::string target = port ? host + ":" + std::to_string(*port) : host;
  auto timeout_ms = millis(open_timeout);

  // Doubles as the flag that a cause was found and as the evidence quoted at the end. Each failed
  // search leaves it empty for the next case.
  std::optional<std::string> line;
  std::string message;
  Category category = Category::unavailable;
  if ((line = first_line_matching(text, {"connection refused", "actively refused"}))) {
    message = "Nothing accepted a connection at " + target + " (" + redacted +
              "). Check the camera's stream port and that streaming is turned on." +
              (scheme == "rtsp" && !port ? " RTSP normally uses port 554." : "");
  } else {
    // Walks the lines as first_line_matching does, but with auth_line as the test, and stops at
    // the first hit.
    std::size_t s = 0;
    while (s <= text.size() && !line) {
      auto nl = text.find('\n', s);
      auto l = text.substr(s, nl == std::string_view::npos ? std::string_view::npos : nl - s);
      if (auth_line(l)) line = std::string(l);
      if (nl == std::string_view::npos) break;
      s = nl + 1;
    }
    if (line) {
      message = host + " rejected the username or password (" + redacted + "). Check them, or add them as " + scheme +
                "://USER:PASS@" + target + path + " if none were given.";
      category = Category::operation_failed;
    } else if ((line = first_line_matching(text, {"404 not found", "failed: 404", "stream not found"}))) {
      // An address to paste as it stands: no sign-in placeholder (messages
    // lose user information to redaction), and the port of an HTTP source,
    // whose device service answers there; other schemes' ports are not ONVIF's.
    std::string onvif = scheme == "https" ? "onvif:https://" + target
                                          : "onvif://" + (scheme == "http" ? target : host);
    message = target + " answered but has no stream at " + (path.empty() ? "/" : path) + " (" + redacted +
              "). Check the path in the camera's settings, or use " + onvif + "/onvif/device_service to look it up.";
    } else if ((line = first_line_matching(text, {"failed to resolve hostname", "nodename nor servname",
                                                   "name or service not known", "no such host",
                                                   "temporary failure in name resolution"}))) {
      message = "Cannot resolve " + host + " (" + redacted + "). Check the address.";
    } else if ((line = first_line_matching(text, {"no route to host", "network is unreachable", "host is down"}))) {
      std::string hint;
      std::string bare = host;
      // inet_pton takes an IPv6 address without the brackets a URL puts around it.
      if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
      in6_addr a6{};
      in_addr a4{};
      bool ip = ::inet_pton(AF_INET, bare.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, bare.c_str(), &a6) == 1;
      // The local network hint is asked for only when the host is a literal address and the line
      // says there is no route; a host name or a "host is down" line goes without it.
      if (ip && has(ascii_lower(*line), "no route to host")) {
        if (auto h = network::local_network_hint(EHOSTUNREACH, bare)) hint = " " + *h + ".";
      }
      message = host + " is not reachable from this computer (" + redacted + ")." + hint;
    } else if ((line = first_line_matching(text, {"connection timed out", "operation timed out"}))) {
      auto v = retry_value(timeout_ms);
      message = "No reply from " + target + " (" + redacted + "). Check it is on this network and streaming" +
                (timeout_ms < v ? ", or retry with a longer timeout (--timeout-ms " + std::to_string(v) + ")" : "") + ".";
      category = Category::timeout;
    }
  }
  if (!line) {
    // A stream that ended, or text that no case recognised, is not described as a timeout here.
    // Only silence from FFmpeg leads to the message below.
    if (is_stream_ended(decoder_error) || !trim(text).empty()) return std::nullopt;
    return Error::categorized(Category::timeout, "No video arrived from " + target + " within " +
                                                     seconds_text(open_timeout) + " s (" + redacted +
                                                     "). It may be unreachable or slow to send its first frame; " +
                                                     retry_hint(timeout_ms) + ".");
  }
  return Error::categorized(category, message + ffmpeg_detail(*line));
}

}  // namespace rudivedava::media
