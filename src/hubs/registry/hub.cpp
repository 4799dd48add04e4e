/*
 * Decides whether the parts of a saved hub record are acceptable and derives the record's two
 * identities. Text goes through small character and number checks, and the first broken rule
 * throws an Error holding a message meant for the user. Hub::validate runs the single-value
 * validators first and then the rules that join fields, such as which kinds need a secret or
 * HTTPS. Hub::account goes back through parse_url to read the stored URL, while Hub::digest hashes
 * the JSON text that the field tables describe. The constant tables are indexed by enum value, so
 * their order is tied to the enums in the header.
 */
#include "hubs/registry/hub.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "error/error.hpp"
#include "hubs/registry/kinds.hpp"
#include "json/fields.hpp"
#include "sys/sha256.hpp"
#include "sys/text.hpp"

namespace rudivedava::hubs {

namespace {
// Indexed by the numeric value of StreamMode, so the order must follow the enum. validate_options
// also compares these words with the mode lists of each hub kind, so both spellings have to agree.
constexpr std::string_view kModeWords[] = {"auto", "mjpeg", "snapshot", "rtsp"};

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
}  // namespace

std::string_view word(StreamMode mode) { return kModeWords[static_cast<std::size_t>(mode)]; }
json::WordSet words_of(StreamMode) { return {kModeWords, "enum StreamMode"}; }

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes: the bytes C3 A4
// become "%C3%A4", and '@' (0x40) becomes "%40".
std::string encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // The shift and mask below need an unsigned value; a negative char would give a negative index
    // into kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace rudivedava::hubs

namespace rudivedava::hubs::registry {
namespace {

// These word and label tables are read by casting the enum to an index. A new enumerator needs an
// entry at the same position in each of its tables, and a new Kind needs a row in kRules as well.
constexpr std::string_view kKindWords[] = {"home_assistant", "frigate", "go2rtc", "unifi_protect"};
constexpr std::string_view kKindLabels[] = {"Home Assistant", "Frigate", "go2rtc", "UniFi Protect"};
constexpr std::string_view kSecretWords[] = {"keychain", "environment", "none"};

constexpr std::string_view kNameMessage =
    "hub names are 1-64 letters, digits, '.', '-' and '_' and cannot start with '.'";
constexpr std::string_view kUrlMessage =
    "hub URL must be http(s)://HOST[:PORT][/PATH] without a user name, password, query or fragment; give secrets "
    "with --secret-stdin or --secret-env";
constexpr std::string_view kUserMessage = "hub user names are 1-256 characters without ':' or control characters";
constexpr std::string_view kVariableMessage =
    "--secret-env takes a variable name such as RUDIVEDAVA_HUB_HOME_TOKEN (RUDIVEDAVA_HUB_ followed by A-Z, 0-9 and "
    "_), not the secret itself";
constexpr std::string_view kFingerprintMessage =
    "certificate fingerprints are 32 SHA-256 bytes in hexadecimal, as `openssl x509 -noout -fingerprint -sha256` "
    "prints them (SHA256:AB:CD:\xE2\x80\xA6)";
constexpr std::string_view kServerNameMessage =
    "--tls-server-name takes the DNS name on the server's certificate, such as nvr.example.lan";

// Being [[noreturn]] and throwing, it lets callers go straight on after a failed check, as
// parse_url does when it dereferences the port it has just tested.
[[noreturn]] void fail(std::string_view message) { throw Error(std::string(message)); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// The caller must have checked the character with is_hex. For 'F' the lowered letter gives 'f' -
// 'a' + 10 = 15.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return sys::ascii_lower(c) - 'a' + 10;
}
bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// U+0080..U+009F in UTF-8: C2 80..C2 9F.
bool has_c1_control(std::string_view s) {
  // Comparing i + 1 with the size keeps the second byte of the pair in range and avoids an
  // underflow on empty text.
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) == 0xC2 && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

// inet_pton needs a terminated string, which a string_view does not promise, hence the copy. The
// length test comes first so that overlong input is neither copied nor parsed.
bool is_ipv6(std::string_view text) {
  if (text.size() >= INET6_ADDRSTRLEN + 8) return false;
  std::string copy(text);
  unsigned char out[16];
  return ::inet_pton(AF_INET6, copy.c_str(), out) == 1;
}

// Four decimal octets 0..255 without leading zeros.
bool is_ipv4(std::string_view text) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    const std::size_t len = i - start;
    // Limiting the run to three digits also means that the std::stoi below gets a short, non-empty
    // number and cannot throw.
    if (len == 0 || len > 3 || (len > 1 && text[start] == '0')) return false;
    if (std::stoi(std::string(text.substr(start, len))) > 255) return false;
    ++parts;
    // Text may end only straight after an octet, and only after the fourth: "10.0.0" stops here
    // with three parts and is refused. "10.0.0.1." fails on the next line, because a dot follows
    // the fourth part.
    if (i == text.size()) return parts == 4;
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
}

// The port rule: not empty, not a lone sign, no leading '0', one optional
// '+', then digits worth 1..65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text == "+" || text == "-" || text.front() == '0') return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  // At most five digits remain, so the value cannot pass 99999 and the sum below cannot overflow
  // before the range check.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Makes two passes: the first admits single characters and complete %XX escapes, the second looks
// at the segments between slashes. An empty path passes both.
bool valid_path(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (is_alnum(c) || c == '-' || c == '.' || c == '/' || c == '_' || c == '~') continue;
    if (c == '%' && i + 2 < path.size() && is_hex(path[i + 1]) && is_hex(path[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  std::size_t start = 0;
  // The bound includes path.size() so that the empty segment after a final slash is still visited;
  // the step to end + 1 then ends the loop. Only whole segments equal to "." or ".." are refused,
  // so "/a..b" passes.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

bool valid_variable(std::string_view name) {
  constexpr std::string_view kPrefix = "RUDIVEDAVA_HUB_";
  // The prefix is 15 characters long, so the minimum of 16 demands at least one character after
  // it.
  if (name.size() < 16 || name.size() > 63 || !name.starts_with(kPrefix)) return false;
  return std::all_of(name.begin() + kPrefix.size(), name.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_'; });
}

constexpr std::string_view kHomeAssistantModes[] = {"mjpeg", "snapshot"};
constexpr std::string_view kRestreamModes[] = {"rtsp", "mjpeg", "snapshot"};
constexpr std::string_view kSnapshotModes[] = {"snapshot"};
// One row per Kind in enum order: the accepted modes, then the lowest and highest snapshot rate.
// "auto" is not listed because validate_options accepts it before looking at the modes.
const KindRules kRules[] = {
    {kHomeAssistantModes, 0.01, 2},
    {kRestreamModes, 0.01, 5},
    {kRestreamModes, 0.01, 2},
    {kSnapshotModes, 0.01, 1},
};

// ---- record tables ----------------------------------------------------------

struct RevisionCodec {
  static Revision read(const json::In& in) {
    json::ArrayIn a = in.array("an array of length 16");
    // Any length other than 16 is reported here, longer arrays included.
    if (a.size() != 16) a.too_short(a.size(), "an array of length 16");
    Revision out{};
    for (std::size_t i = 0; i < 16; ++i) out[i] = a.at(i).u8();
    return out;
  }
  static void write(json::Writer& w, const Revision& r) {
    w.begin_array();
    for (auto b : r) w.u64(b);
    w.end_array();
  }
  static json::Value value(const Revision& r) {
    json::Value out = json::Value::array();
    for (auto b : r) out.push_back(static_cast<std::uint64_t>(b));
    return out;
  }
};

using json::Omit;
using json::Presence;

constexpr json::Field<Rejected> kRejectedFields[] = {
    json::field<&Rejected::at>("at"),
    json::field<&Rejected::status>("status"),
};
constexpr json::Record<Rejected> kRejected{"struct Rejected", kRejectedFields};

// Holds the fields that the full record and the digest form share, so the two lists cannot drift
// apart. A field added here becomes part of the digest; one that should leave the digest alone
// belongs in kHubFields by itself, as the rejection mark does.
#define RDV_HUB_FIELDS_HEAD                                                                        \
  json::field<&Hub::name>("name"), json::field<&Hub::kind>("kind"), json::field<&Hub::url>("url"), \
      json::field<&Hub::user>("user", Presence::optional, Omit::when_empty),                       \
      json::field<&Hub::secret>("secret"),                                                         \
      json::field<&Hub::secret_env>("secret_env", Presence::optional, Omit::when_empty),           \
      json::field<&Hub::certificate>("certificate", Presence::optional, Omit::when_empty),         \
      json::field<&Hub::tls_server_name>("tls_server_name", Presence::optional, Omit::when_empty), \
      json::field<&Hub::rtsp_port>("rtsp_port", Presence::optional, Omit::when_empty)

constexpr json::Field<Hub> kHubFields[] = {
    RDV_HUB_FIELDS_HEAD,
    json::field<&Hub::rejected>("rejected", Presence::optional, Omit::when_empty),
    json::field<&Hub::revision, RevisionCodec>("revision"),
};
constexpr json::Record<Hub> kHub{"struct Hub", kHubFields};

// The digest form: the record without its mark.
constexpr json::Field<Hub> kDigestFields[] = {
    RDV_HUB_FIELDS_HEAD,
    json::field<&Hub::revision, RevisionCodec>("revision"),
};
constexpr json::Record<Hub> kDigest{"struct Hub", kDigestFields};
#undef RDV_HUB_FIELDS_HEAD

}  // namespace

// The unnamed parameter serves only to pick the overload by enum type; its value is not used.
json::WordSet words_of(Kind) { return {kKindWords, "enum Kind"}; }
json::WordSet words_of(SecretStorage) { return {kSecretWords, "enum SecretStorage"}; }
std::string_view word(Kind kind) { return kKindWords[static_cast<std::size_t>(kind)]; }
std::string_view label(Kind kind) { return kKindLabels[static_cast<std::size_t>(kind)]; }

// The pointer selects the overload by type and is never dereferenced, so a null pointer will do.
const json::Record<Hub>& record_of(const Hub*) { return kHub; }
const json::Record<Rejected>& record_of(const Rejected*) { return kRejected; }

std::string Url::authority() const {
  std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  // The port is dropped only when it is the default of this URL's own scheme: 443 disappears under
  // https but is written out under http.
  if (port != (https ? 443 : 80)) out += ":" + std::to_string(port);
  return out;
}

std::string Url::base() const { return std::string(https ? "https://" : "http://") + authority(); }

Url parse_url(std::string_view text) {
  if (text.size() > 2048) fail(kUrlMessage);
  // Every byte past ASCII is refused by the host and path rules below, so
  // control characters and white space of any script never pass.
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (is_control_byte(b) || b == ' ') fail(kUrlMessage);
  }
  if (has_c1_control(text)) fail(kUrlMessage);
  const std::size_t mark = text.find("://");
  if (mark == std::string_view::npos) fail(kUrlMessage);
  const std::string scheme = sys::ascii_lower(text.substr(0, mark));
  if (scheme != "http" && scheme != "https") fail(kUrlMessage);
  Url url;
  url.https = scheme == "https";
  const std::string_view rest = text.substr(mark + 3);
  // Checked over the whole remainder before it is split, so an '@' is refused in the path as well
  // as in front of the host.
  if (rest.find_first_of("#?@") != std::string_view::npos) fail(kUrlMessage);
  const std::size_t slash = rest.find('/');
  // Without a slash the position is npos, and substr then takes the entire remainder as the
  // authority.
  const std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  if (authority.empty()) fail(kUrlMessage);

  std::optional<std::string_view> port_text;
  // An IPv6 literal contains colons itself, so the brackets must be handled before any colon is
  // taken as the port separator.
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) fail(kUrlMessage);
    const std::string_view literal = authority.substr(1, close - 1);
    // A zone suffix, as in "fe80::1%eth0", is refused here before the address itself is parsed.
    if (literal.find('%') != std::string_view::npos || !is_ipv6(literal)) fail(kUrlMessage);
    url.host = std::string(literal);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      // Nothing but a port may follow the closing bracket, so "[::1]x" is refused.
      if (after.front() != ':') fail(kUrlMessage);
      port_text = after.substr(1);
    }
  } else {
    // Splitting at the last colon leaves any earlier one in the host, where the character check
    // refuses it. An unbracketed IPv6 address therefore fails instead of losing its last group to
    // the port.
    const std::size_t colon = authority.rfind(':');
    const std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
    if (host.empty() || host.size() > 253) fail(kUrlMessage);
    for (char c : host) {
      if (!is_alnum(c) && c != '-' && c != '.' && c != '_') fail(kUrlMessage);
    }
    url.host = sys::ascii_lower(host);
  }
  if (port_text) {
    auto port = parse_port(*port_text);
    if (!port) fail(kUrlMessage);
    url.port = *port;
  } else {
    url.port = url.https ? 443 : 80;
  }
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Runs after the trailing slashes are stripped, so a path made only of slashes arrives empty and
  // is accepted as no path.
  if (!valid_path(path)) fail(kUrlMessage);
  url.path = std::string(path);
  return url;
}

// The limit of 256 counts bytes, so names with non-ASCII letters reach it sooner. Such letters are
// allowed here, which is why C1 controls need their own check beside the single-byte one.
void validate_user(std::string_view user) {
  if (user.empty() || user.size() > 256 || user.find(':') != std::string_view::npos || has_c1_control(user))
    fail(kUserMessage);
  for (char c : user) {
    if (is_control_byte(static_cast<unsigned char>(c))) fail(kUserMessage);
  }
}

bool is_ip_address(std::string_view text) { return is_ipv4(text) || is_ipv6(text); }

void validate_server_name(std::string_view name) {
  if (name.empty() || name.size() > 253 || is_ip_address(name)) fail(kServerNameMessage);
  std::size_t start = 0;
  while (true) {
    // Each pass checks one label between dots. A trailing dot leaves an empty last label, so
    // "nvr.lan." is refused, as is "nvr..lan".
    std::size_t end = name.find('.', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view label = name.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') fail(kServerNameMessage);
    for (char c : label) {
      if (!is_alnum(c) && c != '-') fail(kServerNameMessage);
    }
    if (end == name.size()) break;
    start = end + 1;
  }
}

// The allowed set leaves out ':' and '@', the separators that Hub::account places around the name.
void validate_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '.') fail(kNameMessage);
  for (char c : name) {
    if (!is_alnum(c) && c != '.' && c != '-' && c != '_') fail(kNameMessage);
  }
}

// Accepts bare hexadecimal, the "SHA256:" form of format_fingerprint and the line openssl prints.
// Colons are dropped wherever they stand, so what counts is that exactly 64 hexadecimal digits
// remain.
Fingerprint parse_fingerprint(std::string_view text) {
  text = sys::trim(text);
  if (sys::starts_with_ascii_ci(text, "sha256:")) text.remove_prefix(7);
  // Both spellings of this prefix are 19 characters long, so one length serves for either.
  if (text.starts_with("sha256 Fingerprint=") || text.starts_with("SHA256 Fingerprint=")) text.remove_prefix(19);
  std::string digits;
  for (char c : text) {
    if (c != ':') digits.push_back(c);
  }
  if (digits.size() != 64 || !std::all_of(digits.begin(), digits.end(), is_hex)) fail(kFingerprintMessage);
  Fingerprint out{};
  // Two digits make one byte, high half first: "AB" gives 10 * 16 + 11 = 171.
  for (std::size_t i = 0; i < 32; ++i)
    out[i] = static_cast<std::uint8_t>(hex_value(digits[2 * i]) * 16 + hex_value(digits[2 * i + 1]));
  return out;
}

std::string format_fingerprint(const Fingerprint& digest) {
  std::string out = "SHA256";
  for (auto b : digest) out += fmt::format(":{:02X}", b);
  return out;
}

std::string format_number(double value) {
  // The fixed three decimals always put a point in finite numbers, so stripping zeros stops there
  // at the latest: 10 becomes "10.000", then "10.", then "10", keeping its own zero.
  std::string out = fmt::format("{:.3f}", value);
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

std::string validate_camera(Kind kind, std::string_view camera, std::string_view hub) {
  // Built before the switch because the refusals of several kinds end with the same advice.
  const std::string hint = fmt::format("list cameras with `rudivedava hub cameras {}`", hub);
  switch (kind) {
    case Kind::home_assistant: {
      constexpr std::string_view kPrefix = "camera.";
      // The size test demands something after the prefix; without it "camera." would pass, since
      // all_of is true for an empty range.
      const bool ok = camera.starts_with(kPrefix) && camera.size() > kPrefix.size() && camera.size() <= 255 &&
                      std::all_of(camera.begin() + kPrefix.size(), camera.end(), [](char c) {
                        return (c >= 'a' && c <= 'z') || is_digit(c) || c == '_';
                      });
      if (!ok)
        throw Error(fmt::format(
            "{} is not a Home Assistant camera entity ID (camera.<lowercase letters, digits, _>); {}", camera, hint));
      return std::string(camera);
    }
    case Kind::frigate: {
      const bool ok = !camera.empty() && camera.size() <= 64 &&
                      std::all_of(camera.begin(), camera.end(), [](char c) { return is_alnum(c) || c == '_' || c == '-'; });
      if (!ok)
        throw Error(fmt::format("{} is not a Frigate camera name (letters, digits, _ and -); {}", camera, hint));
      return std::string(camera);
    }
    case Kind::go2rtc:
      // No pattern is applied to go2rtc names; the text is returned exactly as given.
      return std::string(camera);
    case Kind::unifi_protect:
      if (camera.size() != 24 || !std::all_of(camera.begin(), camera.end(), is_hex))
        throw Error(fmt::format("{} is not a UniFi Protect camera ID (24 hexadecimal digits); {}", camera, hint));
      // Lower case makes two spellings of the same ID compare equal, so callers should keep the
      // returned text and not their input.
      return sys::ascii_lower(camera);
  }
  // Reached only when the value is none of the enumerators, since every case above returns or
  // throws.
  return std::string(camera);
}

const KindRules& rules_of(Kind kind) { return kRules[static_cast<std::size_t>(kind)]; }

// First checks that the hub kind offers the mode, then that a rate makes sense with it. Without a
// rate the second half is skipped.
void validate_options(Kind kind, StreamMode mode, std::optional<double> fps) {
  const KindRules& rules = rules_of(kind);
  const std::string_view lbl = label(kind);
  if (mode != StreamMode::automatic) {
    const std::string_view w = word(mode);
    const bool accepted = std::find(rules.modes.begin(), rules.modes.end(), w) != rules.modes.end();
    if (!accepted) {
      // The refusal lists what would be accepted, "auto" first; for a Frigate hub that reads
      // "auto, rtsp, mjpeg, snapshot".
      std::string list = "auto";
      for (std::string_view m : rules.modes) list += fmt::format(", {}", m);
      const std::string_view note = mode == StreamMode::rtsp ? "stream=rtsp works only with Frigate and go2rtc hubs; " : "";
      throw Error(fmt::format("{}{} hubs take stream={}", note, lbl, list));
    }
  }
  if (!fps) return;
  if (mode == StreamMode::snapshot) {
    if (*fps < rules.fps_low || *fps > rules.fps_high)
      throw Error(fmt::format("fps for {} snapshots must be {}..{}", lbl, format_number(rules.fps_low),
                              format_number(rules.fps_high)));
    return;
  }
  // Frigate MJPEG has its own range of whole numbers and ignores the limits in the rules table,
  // which apply to snapshots. A rate of 2.5 passes for Frigate snapshots but is refused here.
  if (mode == StreamMode::mjpeg && kind == Kind::frigate) {
    if (*fps < 1 || *fps > 10 || std::floor(*fps) != *fps) throw Error("fps for Frigate MJPEG must be a whole number 1..10");
    return;
  }
  // Every other combination ends here, including a rate given with the automatic mode: the caller
  // must name a mode that takes one.
  throw Error(fmt::format("fps applies to stream=snapshot{}; add stream=snapshot to poll {} snapshots",
                          kind == Kind::frigate ? " and stream=mjpeg" : "", lbl));
}

void Hub::validate() const {
  // The name goes first because later messages quote it.
  validate_name(name);
  const Url parsed = parse_url(url);
  if (user) validate_user(*user);
  // The storage kind and the variable must agree in both directions: environment storage needs a
  // variable, and any other storage must not name one.
  if (secret == SecretStorage::environment) {
    if (!secret_env) throw Error(fmt::format("hub {} reads its secret from the environment but names no variable", name));
    if (!valid_variable(*secret_env)) fail(kVariableMessage);
  } else if (secret_env) {
    throw Error(fmt::format("hub {} names a secret variable but does not read the environment", name));
  }
  // The parsed bytes are discarded; the call is made for the error it throws. The record keeps the
  // fingerprint as it was written.
  if (certificate) parse_fingerprint(*certificate);
  if (tls_server_name) validate_server_name(*tls_server_name);
  // Both settings concern the server's TLS certificate, so they have no meaning for a plain http
  // URL.
  if (!parsed.https && (certificate || tls_server_name))
    fail("--certificate, --accept-certificate and --tls-server-name need an https:// hub URL");
  if (certificate && tls_server_name) fail("use either --certificate (a pinned certificate) or --tls-server-name, not both");
  switch (kind) {
    case Kind::home_assistant:
      if (!has_secret()) fail("Home Assistant hubs need a long-lived access token: --secret-stdin or --secret-env VAR");
      if (user) fail("Home Assistant hubs take an access token, not --user");
      break;
    case Kind::frigate:
      // Comparing the two conditions refuses a user without a secret as well as a secret without a
      // user.
      if (user.has_value() != has_secret())
        fail("Frigate hubs take --user with --secret-stdin or --secret-env VAR, or neither for the unauthenticated port "
             "5000");
      if (has_secret() && !parsed.https)
        fail("Frigate passwords are only sent over https://; use https://HOST:8971, or http://HOST:5000 without --user");
      break;
    case Kind::go2rtc:
      if (user.has_value() != has_secret())
        fail("go2rtc hubs take --user with --secret-stdin or --secret-env VAR, or neither when the API has no password");
      break;
    case Kind::unifi_protect:
      if (!parsed.https) fail("UniFi Protect hubs need https://CONSOLE; the integration API is only served over HTTPS");
      if (!has_secret()) fail("UniFi Protect hubs need an API key: --secret-stdin or --secret-env VAR");
      if (user) fail("UniFi Protect hubs take an API key, not --user");
      break;
  }
  // The port is tied to the kind both ways: Frigate records must carry one that is not zero, and
  // other kinds must not have any.
  if (rtsp_port) {
    if (kind != Kind::frigate) fail("--rtsp-port applies to Frigate hubs");
    if (*rtsp_port == 0) fail("--rtsp-port must be 1..65535");
  } else if (kind == Kind::frigate) {
    throw Error(fmt::format("Frigate hub {} has no RTSP port", name));
  }
}

Fingerprint Hub::digest() const {
  // Uses the kDigest table and not the one record_of returns, which would bring the rejection mark
  // into the hash.
  const std::string text = json::record_text(*this, kDigest);
  auto raw = sys::digest(sys::DigestKind::sha256, text);
  // The size is checked before the copy, which writes as many bytes as the result holds into a
  // 32-byte array.
  if (!raw || raw->size() != 32) throw Error(sys::sha256_failed_code, "SHA-256 digest failed");
  Fingerprint out{};
  std::copy(raw->begin(), raw->end(), out.begin());
  return out;
}

std::string Hub::account() const {
  const Url parsed = parse_url(url);
  std::string host = parsed.host.find(':') != std::string::npos ? "[" + parsed.host + "]" : parsed.host;
  // The port is written even when it is the scheme's default, unlike in Url::authority. Encoding
  // the user keeps an '@' or '/' inside it from looking like a separator.
  return fmt::format("{}:{}@{}://{}{}:{}{}", word(kind), name, parsed.https ? "https" : "http",
                     user ? encode(*user) + "@" : std::string(), host, parsed.port, parsed.path);
}

}  // namespace rudivedava::hubs::registry
