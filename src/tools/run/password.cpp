/*
 * Puts a stream password into a stream address and takes it out of text and JSON again. Merging
 * and redaction both rely on the same percent-encoding, so the form written into an address is
 * also one the redaction searches for. The functions share no state.
 */
#include <string>

#include "error/error.hpp"
#include "login_address/address.hpp"
#include "media/url.hpp"
#include "tools/run/executor.hpp"

namespace rudivedava::tools::exec {

std::string merge_stream_password(std::string_view url, std::string_view password) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) throw Error::usage("Enter a complete stream URL.");
  const std::string_view scheme = url.substr(0, sep);
  const std::size_t host_at = sep + 3;
  // With no path, query or fragment, find_first_of gives npos and the minimum turns it into the
  // end of the address.
  const std::size_t host_end = std::min(url.find_first_of("/?#", host_at), url.size());
  const std::string_view authority = url.substr(host_at, host_end - host_at);
  if (authority.empty()) throw Error::usage("Use a stream URL with a host.");
  const std::string encoded = logins::percent_encode(password);

  if (scheme == "srt") {
    const std::size_t hash = url.find('#');
    const std::string_view base = url.substr(0, hash);
    const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : url.substr(hash + 1);
    std::string out(base);
    out += base.find('?') != std::string_view::npos ? '&' : '?';
    out += "passphrase=" + encoded;
    if (!fragment.empty()) out.append("#").append(fragment);
    return out;
  }
  const bool rtmp = scheme == "rtmp" || scheme == "rtmps";
  if (rtmp && url.ends_with('/')) return std::string(url) + encoded;
  if (rtmp || scheme == "rtsp" || scheme == "rtsps") {
    const std::size_t at = authority.rfind('@');
    const std::string_view user = at == std::string_view::npos ? std::string_view() : authority.substr(0, at);
    const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (user.find(':') != std::string_view::npos) {
      throw Error::usage("Remove the password from the URL and enter it in Stream password.");
    }
    std::string out(scheme);
    out.append("://").append(user).append(":").append(encoded).append("@").append(host);
    out.append(url.substr(host_end));
    return out;
  }
  throw Error::usage("Use RTSP, RTMP or SRT for a stream password.");
}

std::string redact_password(std::string_view text, std::string_view password) {
  // An empty search text names nothing to hide, so the text goes back as it came.
  if (password.empty()) return std::string(text);
  std::string out = media::replace_all(std::string(text), password, "<redacted>");
  return media::replace_all(std::move(out), logins::percent_encode(password), "<redacted>");
}

void redact_password_in_value(json::Value& value, std::string_view password) {
  if (password.empty()) return;
  if (value.is_string()) {
    value = redact_password(value.get_ref<const std::string&>(), password);
  } else if (value.is_array() || value.is_object()) {
    // Iterating an object yields its values only, which is why keys stay as they are.
    for (auto& element : value) redact_password_in_value(element, password);
  }
}

}  // namespace rudivedava::tools::exec
