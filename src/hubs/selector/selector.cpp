/*
 * Parses hub selectors, matches them with saved hubs, and turns the result into text or JSON.
 * parse() checks what can be judged from the text alone; resolve() then reads the saved hub, whose
 * kind decides which cameras and options are accepted, so a selector that parses can still be
 * refused there. address() goes the other way and writes a selector in one fixed form, with stream
 * before fps. Parsing shares no state between calls but a counter.
 */
#include "hubs/selector/selector.hpp"

#include <atomic>

#include <fmt/format.h>

#include "error/error.hpp"
#include "hubs/registry/store.hpp"
#include "json/codecs.hpp"
#include "json/fields.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::hubs {
namespace {

constexpr std::string_view kGrammar =
    "hub selectors look like hub:NAME/CAMERA[?stream=MODE&fps=F]; encode other characters in CAMERA as %XX";

std::atomic<std::uint64_t> parses{0};

[[noreturn]] void grammar() { throw Error(std::string(kGrammar)); }

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

// A control character anywhere: C0, DEL, or C1 (U+0080..U+009F, C2 80..9F).
bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < s.size()) {
      const auto n = static_cast<unsigned char>(s[i + 1]);
      if (n >= 0x80 && n <= 0x9F) return true;
    }
  }
  return false;
}

// One or more digits, optionally '.' and one to three digits; 0.01..30.
std::optional<double> parse_fps(std::string_view v) {
  const std::size_t dot = v.find('.');
  std::string_view whole = v.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view{} : v.substr(dot + 1);
  if (whole.empty()) return std::nullopt;
  if (dot != std::string_view::npos && (frac.empty() || frac.size() > 3)) return std::nullopt;
  for (char c : whole)
    if (!is_digit(c)) return std::nullopt;
  for (char c : frac)
    if (!is_digit(c)) return std::nullopt;
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  // The length check comes after leading zeros are gone, so 007 counts as 7, and it keeps the sum
  // below from overflowing however many digits are given.
  if (whole.size() > 2) return std::nullopt;  // 100 or more
  // Thousandths as an integer, so 0.01 and 30 compare exactly.
  std::uint64_t milli = 0;
  // 12.5 gives 12, then 12000, then 5 times 100 more, 12500, returned as 12.5. 0.01 gives 10, the
  // lowest accepted; 0.009 gives 9 and is refused.
  for (char c : whole) milli = milli * 10 + static_cast<std::uint64_t>(c - '0');
  milli *= 1000;
  std::uint64_t scale = 100;
  for (char c : frac) {
    milli += static_cast<std::uint64_t>(c - '0') * scale;
    scale /= 10;
  }
  if (milli < 10 || milli > 30'000) return std::nullopt;
  return static_cast<double>(milli) / 1000.0;
}

}  // namespace

// The bare prefix counts as a hub selector, so parse() answers it with the grammar. The prefix
// does not count when a UTF-8 continuation byte follows it.
bool is_source(std::string_view selector) {
  return selector.size() >= 4 && sys::starts_with_ascii_ci(selector, "hub:") &&
         (selector.size() == 4 || !is_continuation(selector[4]));
}

std::uint64_t parsed_count() { return parses.load(std::memory_order_relaxed); }

Selector Selector::parse(std::string_view text) {
  // Counted before any check, so refused texts count too. Relaxed order is enough, as no other
  // data depends on the number.
  parses.fetch_add(1, std::memory_order_relaxed);
  if (text.size() > 1024 || !is_source(text)) grammar();
  // Covers the raw text, including option names, which the unknown-option error below repeats.
  if (has_control(text)) grammar();
  const std::string_view rest = text.substr(4);
  const std::size_t q = rest.find('?');
  const std::string_view path = rest.substr(0, q);
  // The first slash divides name from camera; a slash within the camera has to be written %2F,
  // since unreserved() does not take it.
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) grammar();
  Selector out;
  const std::string_view name = path.substr(0, slash);
  registry::validate_name(name);
  out.name = std::string(name);

  const std::string_view encoded = path.substr(slash + 1);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (unreserved(c)) {
      out.camera.push_back(c);
    } else if (c == '%' && i + 2 < encoded.size() && hex_value(encoded[i + 1]) >= 0 &&
               hex_value(encoded[i + 2]) >= 0) {
      out.camera.push_back(static_cast<char>(hex_value(encoded[i + 1]) * 16 + hex_value(encoded[i + 2])));
      i += 2;
    } else {
      grammar();
    }
  }
  // These checks look at the decoded bytes, because %0A or %FF pass as plain ASCII until here. The
  // limit of 256 also counts decoded bytes.
  if (out.camera.empty() || out.camera.size() > 256 || !utf8::is_valid(out.camera) || has_control(out.camera) ||
      out.camera.find("://") != std::string::npos)
    grammar();

  if (q == std::string_view::npos) return out;
  const std::string_view query = rest.substr(q + 1);
  bool stream_seen = false;
  std::size_t start = 0;
  while (true) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view option = query.substr(start, end - start);
    const std::size_t eq = option.find('=');
    // Refuses an option without = and one without a value; an empty query or a trailing & makes an
    // empty option and ends here too.
    if (eq == std::string_view::npos || eq + 1 == option.size()) grammar();
    const std::string_view key = option.substr(0, eq);
    const std::string_view value = option.substr(eq + 1);
    if (key == "stream") {
      // The flag records that the option was given whatever its value, so a second stream=auto is
      // refused too.
      if (stream_seen) throw Error("duplicate hub selector option stream");
      stream_seen = true;
      if (value == "auto") {
        out.stream = StreamMode::automatic;
      } else if (value == "mjpeg") {
        out.stream = StreamMode::mjpeg;
      } else if (value == "snapshot") {
        out.stream = StreamMode::snapshot;
      } else if (value == "rtsp") {
        out.stream = StreamMode::rtsp;
      } else {
        throw Error("hub stream must be auto, mjpeg, snapshot or rtsp");
      }
    } else if (key == "fps") {
      if (out.fps) throw Error("duplicate hub selector option fps");
      out.fps = parse_fps(value);
      if (!out.fps) throw Error("fps must be 0.01..30");
    } else {
      std::size_t cut = 0;
      // Cuts a long name after 32 code points, so that the message stays short and no character is
      // split.
      for (int n = 0; n < 32 && cut < key.size(); ++n) (void)utf8::next_code_point(key, cut);
      const std::string_view shown = key.substr(0, cut);
      throw Error(fmt::format("unknown hub selector option {}; use stream= or fps=", shown));
    }
    if (end == query.size()) break;
    start = end + 1;
  }
  return out;
}

std::string Selector::address() const {
  std::string out = "hub:" + name + "/" + encode(camera);
  // Becomes & once an option is written: fps alone follows ?, fps after a stream mode follows &.
  char sep = '?';
  if (stream != StreamMode::automatic) {
    out += fmt::format("{}stream={}", sep, word(stream));
    sep = '&';
  }
  if (fps) out += fmt::format("{}fps={}", sep, registry::format_number(*fps));
  return out;
}

std::pair<registry::Hub, Selector> resolve(std::string_view selector) { return resolve(Selector::parse(selector)); }

std::pair<registry::Hub, Selector> resolve(Selector parsed) {
  const registry::Store store = registry::Store::system();
  // The hub comes first because both checks below need its kind. The name must match the saved one
  // in letter case as well.
  registry::Hub hub = store.get(parsed.name);
  parsed.camera = registry::validate_camera(hub.kind, parsed.camera, parsed.name);
  registry::validate_options(hub.kind, parsed.stream, parsed.fps);
  return {std::move(hub), std::move(parsed)};
}

void validate(std::string_view selector) { (void)resolve(selector); }

namespace {

using json::Omit;
using json::Presence;

constexpr json::Field<Selector> kSelectorFields[] = {
    json::field<&Selector::name>("name"),
    json::field<&Selector::camera>("camera"),
    json::field<&Selector::stream>("stream"),
    json::field<&Selector::fps>("fps", Presence::optional, Omit::when_empty),
};
constexpr json::Record<Selector> kSelector{"struct Selector", kSelectorFields};

struct Resolved {
  registry::Hub hub;
  Selector selector;
};
constexpr json::Field<Resolved> kResolvedFields[] = {
    json::field<&Resolved::hub>("hub"),
    json::field<&Resolved::selector>("selector"),
};
constexpr json::Record<Resolved> kResolved{"struct Resolved", kResolvedFields};

}  // namespace

// The pointer is not read; its type alone picks this overload.
const json::Record<Selector>& record_of(const Selector*) { return kSelector; }

json::Value resolved_value(const registry::Hub& hub, const Selector& selector) {
  return json::record_value(Resolved{hub, selector}, kResolved);
}

// Takes both from the value alone and does not read the saved list again, so the hub is as it was
// when the value was made.
std::pair<registry::Hub, Selector> read_resolved(const json::Value& value) {
  Resolved r = json::read_record(json::In(value), kResolved);
  return {std::move(r.hub), std::move(r.selector)};
}

}  // namespace rudivedava::hubs
