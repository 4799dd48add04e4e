// Redacting an address hides its secrets and is done in one pass: redacting
// the result again changes nothing, and a secret placed where an address
// keeps one (a password, an RTMP stream key, the value of a secret pair
// after an "&", "?" or "#", in an address handed on inside another, encoded
// any number of times)
// shows neither in the result nor in any of its percent-decodings.
//
// An input that starts with a letter is an address as typed, held to the
// first rule. Any other input picks an address from the pieces below, with
// the secret in some of its places, and is held to both.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "media/url.hpp"

namespace {

using rudivedava::media::redact_url;

// Letters that spell no word of the redaction's own (its marker, a secret
// key), so that no piece below forges them.
constexpr std::string_view kSecret = "QxQ9xQ";

char hex_digit(int v) { return "0123456789ABCDEF"[v & 15]; }

// Every byte but the unreserved ones percent-encoded.
std::string encoded(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out += '%';
      out += hex_digit(b >> 4);
      out += hex_digit(b);
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Says what failed, so that a found input explains itself.
[[noreturn]] void fail(const char* what, std::string_view address, std::string_view shown) {
  std::fprintf(stderr, "%s\n  address: %.*s\n  shown:   %.*s\n  again:   %s\n", what, static_cast<int>(address.size()),
               address.data(), static_cast<int>(shown.size()), shown.data(), redact_url(shown).c_str());
  std::abort();
}

void once_is_enough(std::string_view address) {
  const std::string shown = redact_url(address);
  if (redact_url(shown) != shown) fail("a second redaction changed it", address, shown);
}

void hidden(std::string_view address) {
  std::string form = redact_url(address);
  const std::string shown = form;
  if (redact_url(form) != form) fail("a second redaction changed it", address, shown);
  for (int round = 0; round <= 20; ++round) {
    if (form.find(kSecret) != std::string::npos) fail("the secret shows", address, form);
    std::string next = decoded(form);
    if (next == form) break;
    form = std::move(next);
  }
}

class Builder {
 public:
  explicit Builder(FuzzedDataProvider& in) : in_(in) {}

  // An address, with up to `depth` more inside it; `bare`: without a query
  // or a fragment.
  std::string address(int depth, bool bare = false) {
    const std::string scheme = pick({"rtsp", "rtsps", "http", "https", "rtmp", "rtmps", "srt", "tcp", "udp", "RTMP"});
    const bool rtmp = scheme == "rtmp" || scheme == "rtmps" || scheme == "RTMP";
    std::string out = scheme + "://";
    if (in_.ConsumeBool()) {
      out += text(kUser);
      if (in_.ConsumeBool()) out += ":" + secret_or(in_.ConsumeBool() ? kPassword : kHashPassword);
      out += "@";
    }
    out += pick({"cam", "127.0.0.1", "h-1.example", "[::1]", "x9"});
    if (in_.ConsumeBool()) out += ":" + std::to_string(in_.ConsumeIntegralInRange<int>(1, 65535));
    if (rtmp && in_.ConsumeBool()) {
      out += "/app/" + secret_or(kStreamKey);
    } else if (depth > 0 && in_.ConsumeBool()) {
      // An address written into the path, as a proxy takes it.
      out += "/" + address(depth - 1, true);
    } else if (in_.ConsumeBool()) {
      out += "/" + text(kPath);
    }
    if (bare) return out;
    if (in_.ConsumeBool()) out += "?" + pairs(depth, kValue, {"&", "&", "?"});
    if (in_.ConsumeBool()) out += "#" + pairs(depth, kFragmentValue, {"&", "&", "?", "#"});
    return out;
  }

 private:
  // Pieces each part may be made of: none of them ends the part early.
  static constexpr std::initializer_list<std::string_view> kUser = {"x", "Q", "9", "%20", "+", "%40", "%3A", "-", "~", ";", "!"};
  // A password typed with an "@" or with a "#" in it, not both: what stands
  // between an "@" and a "#" after it would be the host that is dialled.
  static constexpr std::initializer_list<std::string_view> kPassword = {
      "x", "9", "%20", "+", "%40", "%2F", "%3F", "%23", "%26", ":", "@", "-", "_", "~", "!", "$", "=", ","};
  static constexpr std::initializer_list<std::string_view> kHashPassword = {
      "x", "9", "%20", "+", "%40", "%2F", "%3F", "%23", "%26", ":", "#", "-", "_", "~", "!", "$", "=", ","};
  static constexpr std::initializer_list<std::string_view> kStreamKey = {
      "x", "9", "%20", "+", "%2F", "/", "&", "=", "@", ":", "%3F", "%23", "-", "~"};
  static constexpr std::initializer_list<std::string_view> kValue = {
      "x", "9", "%20", "+", "%26", "%23", "/", "?", "=", "@", ":", "%3D", "-", "~"};
  // A fragment's: an "@" in it after an authority would make its "#" one
  // typed in a password, and what follows the "@" that address's host.
  static constexpr std::initializer_list<std::string_view> kFragmentValue = {
      "x", "9", "%20", "+", "%26", "%23", "/", "?", "=", "%40", ":", "%3D", "-", "~"};
  static constexpr std::initializer_list<std::string_view> kPath = {"x", "9", "%20", "+", "@", ":", "=", "-", "~", "/", "%2F"};

  std::string pick(std::initializer_list<std::string_view> words) {
    return std::string(*(words.begin() + in_.ConsumeIntegralInRange<std::size_t>(0, words.size() - 1)));
  }

  std::string text(std::initializer_list<std::string_view> pieces) {
    std::string out;
    const int n = in_.ConsumeIntegralInRange<int>(1, 6);
    for (int i = 0; i < n; ++i) out += pick(pieces);
    return out;
  }

  // A secret, with pieces of the part around it, or the pieces alone.
  std::string secret_or(std::initializer_list<std::string_view> pieces) {
    if (!in_.ConsumeBool()) return text(pieces);
    std::string out;
    if (in_.ConsumeBool()) out += text(pieces);
    out += kSecret;
    if (in_.ConsumeBool()) out += text(pieces);
    return out;
  }

  // Pairs, each after one of `separators`: a "?" or "#" inside a piece
  // begins a pair as well as an "&" does.
  std::string pairs(int depth, std::initializer_list<std::string_view> values,
                    std::initializer_list<std::string_view> separators) {
    std::string out;
    const int n = in_.ConsumeIntegralInRange<int>(1, 3);
    for (int i = 0; i < n; ++i) {
      if (i > 0) out += pick(separators);
      switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
          out += pick({"token", "pwd", "Api-Key", "X-Amz-Signature", "%70assword", "passphrase", "streamid"}) + "=" +
                 secret_or(values);
          break;
        case 1: out += pick({"a", "x", "name", "j0"}) + "=" + text(values); break;
        default:
          if (depth == 0) {
            out += "b=" + text(values);
            break;
          }
          // An address handed on: in a pair or bare, after a space or not,
          // encoded any number of times; written plain only where nothing
          // in it ends the pair.
          const std::string inner = address(depth - 1);
          const std::string spaced = pick({"", "2 ", "2+"}) + inner;
          int times = in_.ConsumeIntegralInRange<int>(0, 3);
          if (times == 0 && spaced.find_first_of("&#") != std::string::npos) times = 1;
          std::string value = spaced;
          for (int k = 0; k < times; ++k) value = encoded(value);
          out += (in_.ConsumeBool() ? pick({"next=", "src=", "url="}) + pick({"", "2%20", "2+"}) : std::string()) + value;
          break;
      }
    }
    return out;
  }

  FuzzedDataProvider& in_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!text.empty() && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
    once_is_enough(text);
    return 0;
  }
  FuzzedDataProvider in(data, size);
  Builder build(in);
  hidden(build.address(in.ConsumeIntegralInRange<int>(0, 3)));
  return 0;
}
