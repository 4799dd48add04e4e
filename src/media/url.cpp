#include "media/url.hpp"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "media/decoder.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::media {

namespace {

constexpr std::size_t kMaxText = 16384;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Decodes one UTF-8 code point; invalid bytes come back as themselves so
// that they never count as control or space characters.
std::uint32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (b < 0x80) {
    ++i;
    return b;
  }
  if ((b & 0xE0) == 0xC0 && cont(1)) {
    std::uint32_t cp = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
    i += 2;
    return cp;
  }
  if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    std::uint32_t cp = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                       (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
    i += 3;
    return cp;
  }
  if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
    std::uint32_t cp = ((b & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                       ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
                       (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
    i += 4;
    return cp;
  }
  ++i;
  return 0xFFFD;
}

bool is_control(std::uint32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

bool is_unicode_space(std::uint32_t cp) {
  if (cp == ' ' || (cp >= 0x09 && cp <= 0x0D)) return true;
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (is_control(next_code_point(s, i))) return true;
  }
  return false;
}

bool has_control_or_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto cp = next_code_point(s, i);
    if (is_control(cp) || is_unicode_space(cp)) return true;
  }
  return false;
}

[[noreturn]] void fail(std::string_view label, std::string_view text) {
  throw Error(std::string(label) + std::string(text));
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (s == w) return true;
  }
  return false;
}

std::size_t authority_end(std::string_view text, std::size_t start) {
  auto end = text.find_first_of("/?#", start);
  return end == std::string_view::npos ? text.size() : end;
}

void validate_port(std::string_view label, std::string_view port) {
  // The value counts, not the digits: 000554 is port 554.
  bool ok = !port.empty();
  std::uint32_t v = 0;
  for (char c : port) {
    ok = ok && is_digit(c);
    if (ok) v = std::min<std::uint32_t>(v * 10 + static_cast<std::uint32_t>(c - '0'), 65536);
  }
  if (!ok || v < 1 || v > 65535) fail(label, " port must be an integer within 1..65535");
}

}  // namespace

std::optional<std::uint32_t> try_parse_u32(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::uint32_t parse_u32(std::string_view text) {
  if (text.empty()) throw Error("cannot parse integer from empty string");
  std::string_view digits = text[0] == '+' ? text.substr(1) : text;
  if (digits.empty()) throw Error("invalid digit found in string");
  for (char c : digits) {
    if (!is_digit(c)) throw Error("invalid digit found in string");
  }
  auto v = try_parse_u32(text);
  if (!v) throw Error("number too large to fit in target type");
  return *v;
}

std::string shortest(double v) { return json::plain_decimal(v); }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

std::optional<std::string> url_scheme(std::string_view text) {
  if (text.size() >= 3 && text[1] == ':' && (text[2] == '/' || text[2] == '\\')) return std::nullopt;
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto prefix = text.substr(0, colon);
  if (!is_alpha(prefix[0])) return std::nullopt;
  for (char c : prefix) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return ascii_lower(prefix);
}

std::string with_lower_scheme(std::string_view text) {
  auto scheme = url_scheme(text);
  if (!scheme) return std::string(text);
  return *scheme + std::string(text.substr(text.find(':')));
}

bool is_url_source(std::string_view text) {
  auto s = url_scheme(text);
  return s && one_of(*s, {"srt", "udp", "tcp", "rtp", "rtsp", "rtmp", "http", "file", "v4l2", "rtsps", "rtmps",
                          "https", "dshow", "avfoundation"});
}

bool is_host_camera(std::string_view text) {
  auto s = url_scheme(text);
  return s && one_of(*s, {"v4l2", "dshow", "avfoundation"});
}

bool is_device_id(std::string_view text) {
  return text.starts_with("avfoundation:") || text.starts_with("v4l2:") || text.starts_with("dshow:");
}

bool is_network_source(std::string_view text) {
  auto s = url_scheme(text);
  return s && !one_of(*s, {"avfoundation", "dshow", "file", "v4l2"});
}

bool is_source(std::string_view text) {
  if (is_url_source(text)) return true;
  struct stat st {};
  return ::stat(std::string(text).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void validate_url(std::string_view url, std::string_view label) {
  if (url.size() > kMaxText || has_control_or_space(url))
    fail(label, " must not contain whitespace or control characters; percent-encode URL values");
  auto sep = url.find("://");
  if (sep == std::string_view::npos) fail(label, " must include a protocol and host, for example rtsp://camera/live");
  auto scheme = url_scheme(url);
  if (!scheme || *scheme != ascii_lower(url.substr(0, sep))) fail(label, " protocol is invalid");
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && (i + 2 >= url.size() || !is_hex(url[i + 1]) || !is_hex(url[i + 2])))
      fail(label, " contains invalid percent escaping; use % followed by two hexadecimal digits");
  }
  std::size_t start = sep + 3;
  std::string_view authority = url.substr(start, authority_end(url, start) - start);
  std::string_view hostport = authority;
  bool datagram = *scheme == "udp" || *scheme == "rtp";
  if (!datagram) {
    auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
      auto userinfo = authority.substr(0, at);
      if (userinfo.empty() || userinfo.find('@') != std::string_view::npos) fail(label, " credentials are invalid");
      hostport = authority.substr(at + 1);
    }
  } else if (!hostport.empty() && hostport[0] == '@') {
    hostport.remove_prefix(1);
  }
  if (!hostport.empty() && hostport[0] == '[') {
    auto close = hostport.find(']');
    if (close == std::string_view::npos) fail(label, " IPv6 address is invalid; enclose it in brackets");
    auto inside = hostport.substr(1, close - 1);
    auto zone_at = inside.find("%25");
    auto address = inside.substr(0, zone_at);
    in6_addr a6{};
    if (::inet_pton(AF_INET6, std::string(address).c_str(), &a6) != 1) fail(label, " IPv6 address is invalid");
    if (zone_at != std::string_view::npos) {
      auto zone = inside.substr(zone_at + 3);
      bool ok = !zone.empty();
      for (char c : zone) ok = ok && (is_alpha(c) || is_digit(c) || c == '.' || c == '_' || c == '-');
      if (!ok) fail(label, " IPv6 zone is invalid");
    }
    auto rest = hostport.substr(close + 1);
    if (rest.empty()) return;
    if (rest[0] != ':') fail(label, " port is invalid");
    validate_port(label, rest.substr(1));
    return;
  }
  auto colon = hostport.rfind(':');
  std::string_view host = hostport.substr(0, colon);
  std::optional<std::string_view> port;
  if (colon != std::string_view::npos) port = hostport.substr(colon + 1);
  if (host.find(':') != std::string_view::npos) fail(label, " IPv6 addresses must be enclosed in brackets");
  if (host.empty()) {
    bool listening = one_of(*scheme, {"udp", "tcp", "srt", "rtp"}) && port.has_value();
    if (!listening) fail(label, " needs a host");
  } else {
    for (char c : host) {
      if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.' && c != '_')
        fail(label, " host is invalid; use a DNS name or an IP address");
    }
  }
  if (port) validate_port(label, *port);
}

std::string local_file_path(std::string_view text) {
  auto scheme = url_scheme(text);
  if (!scheme || *scheme != "file") return std::string(text);
  auto rest = text.substr(text.find(':') + 1);
  if (rest.empty()) throw Error("file URL needs a path");
  if (rest.substr(0, 2) != "//") return std::string(rest);
  rest.remove_prefix(2);
  if (rest.find_first_of("?#") != std::string_view::npos)
    throw Error("file URL cannot contain a query or fragment; percent-encode filename characters or use a plain path");
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) throw Error("file URL needs a local file path");
  auto host = rest.substr(0, slash);
  if (!host.empty() && ascii_lower(host) != "localhost")
    throw Error("file URL host must be localhost; use a mounted network folder for other hosts");
  auto encoded = rest.substr(slash + 1);
  std::string decoded;
  decoded.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      decoded.push_back(encoded[i]);
      continue;
    }
    if (i + 2 >= encoded.size() || !is_hex(encoded[i + 1]) || !is_hex(encoded[i + 2]))
      throw Error("file URL path contains invalid percent escaping");
    decoded.push_back(static_cast<char>(hex_value(encoded[i + 1]) * 16 + hex_value(encoded[i + 2])));
    i += 2;
  }
  if (!utf8::is_valid(decoded))
    throw Error("invalid utf-8 sequence").context("file URL path must be valid UTF-8");
  if (has_control(decoded)) throw Error("file URL path must not contain encoded control characters");
  return "/" + decoded;
}

void validate_source_shape(std::string_view text) {
  if (text.empty() || text.size() > kMaxText || has_control(text)) throw Error("invalid media source URL");
  auto scheme = url_scheme(text);
  if (!scheme) return;
  if (one_of(*scheme, {"rtsp", "rtsps", "rtmp", "rtmps", "http", "https", "srt", "udp", "tcp", "rtp"})) {
    validate_url(text, "media source URL");
  } else if (*scheme == "file") {
    (void)local_file_path(text);
  } else if (one_of(*scheme, {"avfoundation", "v4l2", "dshow"})) {
    (void)parse_native(text);
  } else {
    throw Error("unsupported media protocol " + *scheme);
  }
}

void validate_source(std::string_view text) {
  validate_source_shape(text);
  auto scheme = url_scheme(text);
  if (scheme && *scheme != "file") return;
  auto path = local_file_path(text);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    int err = errno;
    if (err == ENOENT) throw Error("media file not found: " + path);
    throw Error::os(err, "cannot inspect media file " + path);
  }
  if (!S_ISREG(st.st_mode)) throw Error("media source path must name a regular file");
}

std::optional<NativeSource> parse_native(std::string_view text) {
  if (!is_host_camera(text)) return std::nullopt;
  auto q = text.find('?');
  std::string_view base = text.substr(0, q);
  std::optional<std::string_view> options;
  if (q != std::string_view::npos) options = text.substr(q + 1);
  auto device = base.substr(base.find(':') + 1);
  if (trim(device).empty()) throw Error("native media source needs a device name or index");
  if (!base.empty() && base.back() == '\\' && options && !options->empty() && (*options)[0] == '\\')
    throw Error("write the ? of a DirectShow alternative name as %3F, as rudivedava native lists it");
  NativeSource out;
  out.source = std::string(base);
  if (options) {
    std::string_view rest = *options;
    while (true) {
      auto amp = rest.find('&');
      auto piece = rest.substr(0, amp);
      if (!piece.empty()) {
        auto eq = piece.find('=');
        if (eq == std::string_view::npos) throw Error("native camera options need key=value");
        auto key = piece.substr(0, eq);
        auto value = piece.substr(eq + 1);
        if (key == "size") {
          if (out.size) throw Error("native camera size option was supplied more than once");
          auto x = value.find('x');
          if (x == std::string_view::npos) throw Error("native camera size must be WIDTHxHEIGHT");
          std::uint32_t w = parse_u32(value.substr(0, x));
          std::uint32_t h = parse_u32(value.substr(x + 1));
          if (w < 16 || w > 8192 || h < 16 || h > 8192 || std::uint64_t{w} * h > kMaxFramePixels)
            throw Error("native camera size is outside 16..8192 or frame memory bound");
          out.size = Size{w, h};
        } else if (key == "fps") {
          if (out.fps) throw Error("native camera fps option was supplied more than once");
          std::string v(value);
          char* end = nullptr;
          bool plain = !v.empty() && v[0] != ' ' && v[0] != '\t' && v.find_first_of("xX") == std::string::npos;
          double fps = plain ? std::strtod(v.c_str(), &end) : 0.0;
          if (!plain || end == nullptr || *end != '\0')
            throw Error("invalid float literal").context("native camera fps must be a number");
          if (!std::isfinite(fps) || fps < 0.1 || fps > 240) throw Error("native camera fps must be 0.1..240");
          out.fps = fps;
        } else {
          throw Error("unsupported native camera option " + std::string(key) + "; use size=1280x720 and fps=30");
        }
      }
      if (amp == std::string_view::npos) break;
      rest = rest.substr(amp + 1);
    }
  }
  return out;
}

namespace {

// Query text percent-decoded byte by byte. An invalid or cut escape gives
// none, or with `lenient` stays as it is.
std::optional<std::string> query_decoded(std::string_view text, bool lenient = false) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2]))) {
      if (!lenient) return std::nullopt;
      decoded.push_back('%');
    } else if (text[i] == '%') {
      decoded.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

// A value decoded more often than this without settling is hidden whole.
constexpr std::size_t kDecodeRounds = 16;
// The redaction rounds one top-level address may spend on the addresses in
// its query values. Each nested address is redacted once per decoding of
// the address around it, so without a bound the work grows as the product
// of the decodings at every depth; a value reached once the bound is spent
// is hidden whole.
constexpr int kNestedRounds = 256;

struct NestedBudget {
  int rounds = kNestedRounds;
};

// Where a value handed on in a query names an address: "://" in it, or a
// scheme-less one that starts with "//" (a network-path reference).
bool reads_as_address(std::string_view form) {
  return form.find("://") != std::string_view::npos || form.starts_with("//");
}

// Whether a value, decoded any number of times, reads as an address.
bool names_address(std::string_view value) {
  std::string form(value);
  for (std::size_t round = 0; round <= kDecodeRounds; ++round) {
    if (reads_as_address(form)) return true;
    std::string next = *query_decoded(form, true);
    if (next == form) return false;
    form = std::move(next);
  }
  return false;
}

// A marker this redaction wrote into an address shown inside a value is
// followed by nothing, or by the escaped "&" or "#" that separated the
// hidden text from the address's next pair or its fragment, or by that "&"
// once a second redaction has decoded the escape again: that separator is
// no part of the secret, so redacting the shown text again keeps what
// follows it.
bool shown_marker(std::string_view text) {
  if (!text.starts_with(kRedacted)) return false;
  const std::string_view rest = text.substr(kRedacted.size());
  return rest.empty() || rest.starts_with("%26") || rest.starts_with("%23") || rest.starts_with('&');
}

std::string redact_url_within(std::string_view url, NestedBudget& budget, bool nested);

// A query value that is itself an address ("?src=rtsp://user:pass@cam/live",
// written plain or percent-encoded any number of times) keeps no more of its
// sign-in than a top-level one. The value is decoded until it stops
// changing; from the first form that reads as an address each form is
// redacted before it is decoded again, so that neither an escape hiding the
// address's own separators (an encoded "@" or "?") nor one inside a secret
// (an encoded "/" or "&" in a password) leaves a secret in view. A redacted
// one is shown decoded, with only what would end the pair or break the text
// escaped again, so the marker reads as it does everywhere and redacting the
// result changes nothing.
std::string redact_nested_address(std::string_view value, NestedBudget& budget) {
  std::vector<std::string> forms{std::string(value)};
  for (;;) {
    // A stray '%' further on must not keep the sign-in before it.
    std::string next = *query_decoded(forms.back(), true);
    if (next == forms.back()) break;
    if (forms.size() > kDecodeRounds) return std::string(kRedacted);
    forms.push_back(std::move(next));
  }
  const auto first = std::find_if(forms.begin(), forms.end(), [](const std::string& f) { return reads_as_address(f); });
  if (first == forms.end()) return std::string(value);
  std::string shown = *first;
  bool hidden = false;
  for (auto form = first; form != forms.end(); ++form) {
    if (form != first) shown = *query_decoded(shown, true);
    if (budget.rounds-- <= 0) return std::string(kRedacted);
    std::string redacted = redact_url_within(shown, budget, true);
    hidden = hidden || redacted != shown;
    shown = std::move(redacted);
  }
  if (!hidden) return std::string(value);
  std::string out;
  for (char c : shown) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7f || c == '%' || c == '&' || c == '#') {
      out += fmt::format("%{:02X}", b);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::size_t sign_in_end(std::string_view text, std::size_t start);
std::string redact_query_pair_within(std::string_view pair, NestedBudget& budget, bool nested);

// A piece as one pair: an address handed on, bare or as its value, keeps
// no more of its sign-in than a top-level one.
std::string redact_one_pair(std::string_view pair, NestedBudget& budget) {
  const auto eq = pair.find('=');
  const std::string_view key = pair.substr(0, eq);
  // A piece that is an address ("?rtsp://user:pass@cam/x"), bare or with
  // its own query after it, is one address, not a key.
  if (names_address(key)) return redact_nested_address(pair, budget);
  if (eq != std::string_view::npos && eq + 1 < pair.size())
    return std::string(key) + "=" + redact_nested_address(pair.substr(eq + 1), budget);
  return std::string(key);
}

// A "?" or "#" inside a piece of a query or a fragment may begin another
// pair, as a fragment's "#x?token=…" does for the players that read it;
// one inside an address's sign-in ("rtsp://u:pa#ss@cam") does not. Each
// part is redacted as a pair, and a secret one hides the rest of the piece,
// as a secret value runs to the end of its piece anywhere. With
// `shown_allowed` a secret pair this redaction showed inside an address
// (its marker, then the escaped separator after it) stays.
std::string redact_parts(std::string_view pair, NestedBudget& budget, bool shown_allowed) {
  std::string out;
  std::size_t sep = std::string_view::npos, sep_end = 0;  // the last "://" before a cut, and its sign-in's end
  std::size_t next_sep = pair.find("://");
  std::size_t begin = 0;
  for (std::size_t from = 0;;) {
    auto cut = pair.find_first_of("?#", from);
    if (cut != std::string_view::npos) {
      // Only the last address before the cut can hold it in its sign-in:
      // an earlier one's ends at the "/" of this one's "://" at the latest.
      while (next_sep < cut) {
        sep = next_sep;
        sep_end = sign_in_end(pair, sep + 3);
        next_sep = pair.find("://", sep + 3);
      }
      if (sep != std::string_view::npos && cut < sep_end) {
        from = cut + 1;
        continue;
      }
    }
    const std::string_view part = pair.substr(begin, cut == std::string_view::npos ? cut : cut - begin);
    const auto eq = part.find('=');
    const std::string_view key = part.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1);
    if (is_sensitive_query_key(key) && !(shown_allowed && value != kRedacted && shown_marker(value)))
      return out + std::string(key) + "=" + std::string(kRedacted);
    out += redact_one_pair(part, budget);
    if (cut == std::string_view::npos) return out;
    out += pair[cut];
    begin = from = cut + 1;
  }
}

std::string redact_query_pair_within(std::string_view pair, NestedBudget& budget, bool nested) {
  auto eq = pair.find('=');
  auto key = pair.substr(0, eq);
  std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
  if (is_sensitive_query_key(key)) {
    if (nested && shown_marker(value)) return std::string(pair);
    return std::string(key) + "=" + std::string(kRedacted);
  }
  if (pair.find_first_of("?#") == std::string_view::npos) return redact_one_pair(pair, budget);
  // Read both ways, each part as a pair and the piece as one, so that
  // neither reading shows what the other hides.
  const std::string parts = redact_parts(pair, budget, nested || names_address(pair));
  return redact_one_pair(parts, budget);
}

// Each "&"-separated piece of a query or a fragment, redacted.
std::string redact_pairs(std::string_view rest, NestedBudget& budget, bool nested) {
  std::string joined;
  while (true) {
    auto amp = rest.find('&');
    joined += redact_query_pair_within(rest.substr(0, amp), budget, nested);
    if (amp == std::string_view::npos) break;
    joined += '&';
    rest = rest.substr(amp + 1);
  }
  return joined;
}

struct HashSignIn {
  std::size_t at;   // the "@" it ends at
  std::size_t end;  // where the authority after that "@" ends
};

// Where the authority starting at `start` may end. It runs to the first
// "/", "?" or "#"; but cameras' users type a "#" in a password as it is, so
// a "#" that an "@" follows before any "/" belongs to the sign-in, which
// then runs to the first such "@" (a later one may be a query's), and on
// to the next such "#" and "@" when the authority after it ends at one.
std::optional<HashSignIn> hash_sign_in(std::string_view text, std::size_t start) {
  std::optional<HashSignIn> found;
  std::size_t end = authority_end(text, start);
  // Each authority after an "@" ends at this "/" at the latest.
  const auto slash = text.find('/', end);
  while (end < text.size() && text[end] == '#') {
    const auto at = text.find('@', end);
    if (at == std::string_view::npos || at > slash) break;
    end = authority_end(text, at + 1);
    found = HashSignIn{at, end};
  }
  return found;
}

std::size_t sign_in_end(std::string_view text, std::size_t start) {
  const auto hashed = hash_sign_in(text, start);
  return hashed ? hashed->end : authority_end(text, start);
}

// Whether an authority (its sign-in, if any, included) names a host to
// connect to: a host name, an address or a bracketed one, and a port of
// digits, or a port alone (a listener's).
bool names_host(std::string_view authority) {
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view port;
  bool host = false;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = true;
    port = authority.substr(close + 1);
    if (!port.empty() && !port.starts_with(':')) return false;
  } else {
    const auto colon = authority.rfind(':');
    const std::string_view name = authority.substr(0, colon);
    for (char c : name) {
      if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.' && c != '_') return false;
    }
    host = !name.empty();
    if (colon != std::string_view::npos) port = authority.substr(colon);
  }
  if (port.empty()) return host;
  port.remove_prefix(1);
  return !port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), is_digit);
}

// Hides the sign-in of the authority starting at `start`; returns where
// the authority now ends. A sign-in that runs past a "#" (sign_in_end) is
// hidden whole, and so is the host after its "@" unless it is one (the text
// may be a fragment's, whose pair that "@" stands in). But when `connects`
// (this is the address that is dialled) and the authority before the "#"
// names a host, that host is where the connection goes, as the address is
// read to open it: it stays in view, and the "#" is a fragment's, whose
// text up to and with the host after the "@" is hidden. Either way, what
// follows up to a "?" or "#" is a path if the "#" was typed in a password,
// and more of a fragment if not: its secret pairs are hidden, in case it is.
std::size_t redact_sign_in(std::string& text, std::size_t start, bool nested, bool connects = false) {
  const std::size_t authority = authority_end(text, start);
  const auto hashed = hash_sign_in(text, start);
  if (!hashed) {
    const auto at = std::string_view(text).substr(start, authority - start).rfind('@');
    if (at == std::string_view::npos) return authority;
    text.replace(start, at, kRedacted);
    return authority - at + kRedacted.size();
  }
  const auto [at, end] = *hashed;
  std::size_t shown_end = 0;  // where the (pseudo) authority now ends
  if (connects && names_host(std::string_view(text).substr(start, authority - start))) {
    // What an earlier pass hid there, up to and with the host, stays as it
    // is: an "@" further on in the fragment is no sign-in of it.
    const std::size_t hidden = authority + 1 + kRedacted.size();
    if (std::string_view(text).substr(authority + 1).starts_with(kRedacted) &&
        (hidden == text.size() || text[hidden] == '/' || text[hidden] == '?' || text[hidden] == '#'))
      return authority;
    text.replace(authority + 1, end - authority - 1, kRedacted);
    shown_end = authority + 1 + kRedacted.size();
    if (const auto own = std::string_view(text).substr(start, authority - start).rfind('@');
        own != std::string_view::npos) {
      text.replace(start, own, kRedacted);
      shown_end = shown_end - own + kRedacted.size();
    }
  } else {
    text.replace(start, at - start, kRedacted);
    const std::size_t host = start + kRedacted.size() + 1;
    shown_end = host + (end - at - 1);
    if (!names_host(std::string_view(text).substr(host, shown_end - host))) {
      text.replace(host, shown_end - host, kRedacted);
      shown_end = host + kRedacted.size();
    }
  }
  // Its secret pairs only: a path is not decoded, nor what is in it read as
  // an address handed on.
  auto tail = text.find_first_of("?#", shown_end);
  if (tail == std::string::npos) tail = text.size();
  std::string rest;
  for (std::string_view pieces = std::string_view(text).substr(shown_end, tail - shown_end);;) {
    const auto amp = pieces.find('&');
    const std::string_view piece = pieces.substr(0, amp);
    const auto eq = piece.find('=');
    const std::string_view key = piece.substr(0, eq);
    const bool shown = nested && eq != std::string_view::npos && shown_marker(piece.substr(eq + 1));
    rest += is_sensitive_query_key(key) && !shown ? std::string(key) + "=" + std::string(kRedacted) : std::string(piece);
    if (amp == std::string_view::npos) break;
    rest += '&';
    pieces.remove_prefix(amp + 1);
  }
  text.replace(shown_end, tail - shown_end, rest);
  return shown_end;
}

bool is_scheme_char(char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }

// Where the scheme of an address read from a value begins, for its "://"
// at `sep`, looking back no further than `from`: after a space, which a
// "+" or "%20" stands for in a value, and at a letter, with which a scheme
// begins ("2%20rtmp://…" is an RTMP address after "2 ").
std::size_t value_scheme_start(std::string_view text, std::size_t from, std::size_t sep) {
  std::size_t scheme = sep;
  while (scheme > from && is_scheme_char(text[scheme - 1]) && text[scheme - 1] != '+') --scheme;
  while (scheme < sep && !is_alpha(text[scheme])) ++scheme;
  return scheme;
}

// An address, by where its scheme begins and where its "://" stands.
struct AddressAt {
  std::size_t scheme;
  std::size_t sep;
};

// An RTMP address's stream key: the path after the application's "/". An
// address with no path before its query or fragment has its "path" read
// from there on (FFmpeg's RTMP client takes the application and the key
// from it); that path runs to the end of the text, so that no query piece
// the first "/" falls into (an address handed on, say) is cut in two and
// read otherwise the next time.
void redact_stream_key(std::string& text, AddressAt address, bool nested) {
  const auto scheme = ascii_lower(std::string_view(text).substr(address.scheme, address.sep - address.scheme));
  if (scheme != "rtmp" && scheme != "rtmps") return;
  auto slash = text.find('/', address.sep + 3);
  if (slash == std::string::npos) return;
  std::size_t path_start = slash + 1;
  auto path_end = text.find_first_of("?#", path_start);
  if (path_end == std::string::npos || text.find_first_of("?#", address.sep + 3) < slash) path_end = text.size();
  auto inner = text.find('/', path_start);
  const bool key = inner != std::string::npos && inner < path_end && inner + 1 < path_end;
  if (key && !(nested && shown_marker(std::string_view(text).substr(inner + 1, path_end - inner - 1))))
    text.replace(inner + 1, path_end - inner - 1, kRedacted);
}

// Where a query ("?…", fragment included) ends: at its "#", unless its last
// piece hands on an address whose authority that "#" cuts short and an "@"
// follows before any "/": that "#" is in the address's password, as in
// "?next=rtsp://user:pa#ss@cam/x", and the query runs to the next "#".
std::size_t query_end(std::string_view rest) {
  const auto hash = rest.find('#');
  if (hash == std::string_view::npos) return hash;
  const std::string_view query = rest.substr(1, hash - 1);
  const std::string_view last = query.substr(query.rfind('&') + 1);  // npos + 1: the whole query
  const auto eq = last.find('=');
  const std::string_view value = eq == std::string_view::npos ? last : last.substr(eq + 1);
  const auto sep = value.find("://");
  const std::size_t start = sep != std::string_view::npos ? sep + 3 : value.starts_with("//") ? 2 : value.size();
  if (start == value.size() || value.find_first_of("/?", start) != std::string_view::npos) return hash;
  // The value ends at the "#"; so does the authority in it.
  const std::size_t sign_in = sign_in_end(rest, hash - (value.size() - start));
  return sign_in == hash ? hash : rest.find('#', sign_in);
}

// `nested`: the address was read from a value, where it may have been
// written without a scheme and where it may be one this redaction showed.
std::string redact_url_within(std::string_view url, NestedBudget& budget, bool nested) {
  std::string text(url);
  auto sep = text.find("://");
  std::size_t start = std::string::npos;
  std::vector<AddressAt> addresses;
  const bool scheme_less = nested && text.starts_with("//");
  if (scheme_less) {
    start = 2;
  } else if (sep != std::string::npos) {
    start = sep + 3;
  }
  // Where the query or the fragment is looked for: after the last
  // authority, unless one already begins before the first "://" (a text
  // that only mentions an address further on).
  std::size_t head_end = 0;
  if (start != std::string::npos && text.find_first_of("?#") < start) {
    redact_sign_in(text, start, nested);
  } else if (start != std::string::npos) {
    // Its scheme is all before the "://" (a "?" in it, handled above, makes
    // it none that has a stream key); in a value, what follows a space.
    if (!scheme_less) addresses.push_back({nested ? value_scheme_start(text, 0, sep) : 0, sep});
    head_end = redact_sign_in(text, start, nested, !nested);
    // Addresses written into the path or the authority of this one
    // ("http://proxy/rtsp://user:pass@cam/x"), each after the last; one
    // scan, since a hidden sign-in only moves what follows it.
    std::size_t from = start;
    std::size_t boundary = text.find_first_of("?#", head_end);
    for (;;) {
      const auto inner = text.find("://", from);
      if (inner == std::string::npos || inner >= boundary) break;
      addresses.push_back({value_scheme_start(text, from, inner), inner});
      from = inner + 3;
      const std::size_t before = text.size();
      head_end = std::max(head_end, redact_sign_in(text, from, nested));
      if (boundary == std::string::npos) continue;
      boundary = boundary - before + text.size();
      // A sign-in that ran past a "#" took it; the next one comes later.
      if (head_end >= boundary) boundary = text.find_first_of("?#", head_end);
    }
  }
  // The query, then the fragment: a fragment ("#next=rtsp://…") is read
  // as pairs too, since players and relays pass addresses in it.
  auto q = text.find_first_of("?#", head_end);
  if (q != std::string::npos) {
    std::string_view rest = std::string_view(text).substr(q);
    std::string out = text.substr(0, q);
    if (rest.front() == '?') {
      const auto hash = query_end(rest);
      out += '?';
      out += redact_pairs(rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1), budget,
                          nested);
      rest = hash == std::string_view::npos ? std::string_view{} : rest.substr(hash);
    }
    if (!rest.empty()) {
      out += '#';
      out += redact_pairs(rest.substr(1), budget, nested);
    }
    text = std::move(out);
  }
  // Last first, so that a key hidden further on moves no address before it.
  for (auto address = addresses.rbegin(); address != addresses.rend(); ++address)
    redact_stream_key(text, *address, nested);
  return text;
}

}  // namespace

bool is_sensitive_query_key(std::string_view key) {
  const auto decoded = query_decoded(key);
  if (!decoded) return false;
  std::string folded;
  for (char c : *decoded) {
    if (c != '-' && c != '_') folded.push_back(c);
  }
  folded = ascii_lower(folded);
  static constexpr std::array<std::string_view, 22> kWords = {
      "pw",        "pwd",        "key",         "sig",          "auth",          "token",
      "passwd",    "secret",     "apikey",      "authsig",      "password",      "streamid",
      "signature", "passphrase", "accesstoken", "clientsecret", "xamzsignature", "xamzcredential",
      "xgoogsignature", "xgoogcredential", "xamzsecuritytoken", "xgoogsecuritytoken"};
  for (auto w : kWords) {
    if (folded == w) return true;
  }
  return false;
}

std::string redact_query_pair(std::string_view pair) {
  NestedBudget budget;
  return redact_query_pair_within(pair, budget, false);
}

// An address handed on inside another is shown decoded, with only what
// would end its pair escaped again; read again, such an escape can stand
// where the first reading saw a separator, and a second redaction would
// hide more. So the passes are repeated until they change nothing (a pass
// only ever hides more, never shows what an earlier one hid), four at
// most: the fuzz target has found nothing that four do not settle.
constexpr int kRedactionPasses = 4;

std::string redact_url(std::string_view url) {
  NestedBudget budget;
  std::string shown = redact_url_within(url, budget, false);
  // Nothing hidden: a pass over the same text hides nothing either.
  if (shown == url) return shown;
  for (int pass = 1; pass < kRedactionPasses; ++pass) {
    NestedBudget again_budget;
    std::string again = redact_url_within(shown, again_budget, false);
    if (again == shown) return shown;
    shown = std::move(again);
  }
  NestedBudget last_budget;
  if (redact_url_within(shown, last_budget, false) == shown) return shown;
  // Still changing after every pass: an address built so that each pass
  // uncovers another piece to hide ("rtmp://:///#@/#@/#@…"). All of it
  // after the scheme is hidden, which a further redaction leaves alone.
  const auto sep = shown.find("://");
  const bool scheme = sep != std::string::npos && sep > 0 && is_alpha(shown[0]) &&
                      std::all_of(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(sep), is_scheme_char);
  return scheme ? shown.substr(0, sep + 3) + std::string(kRedacted) : std::string(kRedacted);
}

std::string redact_diagnostic_word(std::string_view word) {
  std::string w(word);
  auto cut = w.find("?timeout=");
  if (cut != std::string::npos) w.resize(cut);
  if (w.find("://") != std::string::npos) w = redact_url(w);
  return w;
}

bool url_is_loopback(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  std::string_view host = url.substr(sep + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(1, close - 1);
    host = host.substr(0, host.find("%25"));  // a zone names an interface of this computer's
    in6_addr v6{};
    return ::inet_pton(AF_INET6, std::string(host).c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  host = host.substr(0, host.find(':'));
  if (sys::ascii_lower(host) == "localhost") return true;
  in_addr v4{};
  return ::inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

namespace {

// The value of the first query option named `tag`, read as FFmpeg's
// protocols read their URL options: from the first "?" to the end, pairs
// split at "&", no escape decoded, "+" read as a space; an option written
// without "=" has the empty value.
std::optional<std::string> ffmpeg_url_option(std::string_view url, std::string_view tag) {
  const auto q = url.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(q + 1);
  for (;;) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) == tag) {
      std::string value(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
      std::replace(value.begin(), value.end(), '+', ' ');
      return value;
    }
    if (amp == std::string_view::npos) return std::nullopt;
    rest = rest.substr(amp + 1);
  }
}

// FFmpeg's TCP "listen" value: a number as strtol reads it, or 1 when it
// starts with no number; 1 and 2 make it a server.
bool tcp_listens(const std::string& value) {
  const char* begin = value.c_str();
  char* end = nullptr;
  errno = 0;
  const long mode = std::strtol(begin, &end, 10);
  if (end == begin) return true;
  return errno == 0 && (mode == 1 || mode == 2);
}

}  // namespace

bool url_listens(std::string_view url) {
  const auto scheme = url_scheme(url);
  if (!scheme) return false;
  if (*scheme == "srt") return ffmpeg_url_option(url, "mode") == "listener";
  if (*scheme != "tcp") return false;
  const auto listen = ffmpeg_url_option(url, "listen");
  return listen && tcp_listens(*listen);
}

std::optional<std::uint16_t> open_server_port(std::string_view url) {
  if (!url_listens(url) || url_is_loopback(url)) return std::nullopt;
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view host = url.substr(sep + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = host.substr(close + 1);
  }
  const auto colon = host.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = try_parse_u32(host.substr(colon + 1));
  if (!port || *port == 0 || *port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

}  // namespace rudivedava::media
