/*
 * Turns numbers, times, transport counters, identifiers and addresses into the short texts the
 * window shows. The functions share no mutable state and can be called in any order; apart from
 * now_ms, which reads the system clock, the results come from the arguments alone. Two of them
 * rewrite text instead of formatting values: redacted_url cuts parts out of an address, and
 * window_words swaps command-line advice for the names of window controls.
 */
#include "gui/format/format.hpp"

#include <unicode/uchar.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "utf8/utf8.hpp"

namespace rudivedava::gui::format {

std::string thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three. For 1234567 that
    // is before the 2 and the 5, giving "1,234,567"; the test for i > 0 keeps "123" from starting
    // with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Only exactly one takes the singular; zero takes the plural noun. The caller supplies both forms,
// so irregular plurals work.
std::string plural(std::uint64_t count, std::string_view singular, std::string_view plural_noun) {
  if (count == 1) return fmt::format("1 {}", singular);
  return fmt::format("{} {}", thousands(count), plural_noun);
}

// Whole values print without decimals, others with up to three: 30 gives "30", 29.97 goes through
// "29.970" to "29.97", and 0.0004 is rounded to "0.000" and ends as "0".
std::string number(double value) {
  if (std::isfinite(value) && value == std::floor(value)) return fmt::format("{:.0f}", value);
  std::string text = fmt::format("{:.3f}", value);
  // Infinity and NaN arrive here too and print without a point, so trimming is limited to texts
  // that have one.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

std::string no_new_frame(std::chrono::nanoseconds since) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // Anything under a second, negative spans included, counts as one second, which also keeps the
  // cast to unsigned from wrapping. Larger units round down: 119 s reads "1 min".
  const std::uint64_t s = seconds < 1 ? 1 : static_cast<std::uint64_t>(seconds);
  if (s < 60) return fmt::format("No new frame for {} s", s);
  if (s < 3600) return fmt::format("No new frame for {} min", s / 60);
  return fmt::format("No new frame for {} h", s / 3600);
}

// The packet size is optional and leads the text when known. Incomplete and lost frames are added
// up: 3 of 5 resends recovered, 1 incomplete and 2 lost gives "resend 3/5 · 3 lost".
std::string packet_stats(const rudivedava::types::TransportStats& stats) {
  std::string out;
  if (stats.packet_size) out = fmt::format("{} B packets \u00B7 ", *stats.packet_size);
  out += fmt::format("resend {}/{} \u00B7 {} lost", stats.resend_recovered, stats.resend_requested,
                     stats.incomplete_frames + stats.lost_frames);
  return out;
}

namespace {

// One decoded character with its bytes; a malformed byte stands for itself
// and is neither letter nor digit.
struct Char {
  std::optional<char32_t> code;
  // A view into the identifier being split, so a Char must not outlive that text.
  std::string_view bytes;
};

// These tests take an optional so that a missing neighbour at either end of the text, like a
// malformed byte, simply answers no.
bool lower(const std::optional<Char>& c) { return c && c->code && u_islower(static_cast<UChar32>(*c->code)); }
bool upper(const std::optional<Char>& c) { return c && c->code && u_isupper(static_cast<UChar32>(*c->code)); }
bool digit(const std::optional<Char>& c) { return c && c->code && *c->code >= U'0' && *c->code <= U'9'; }

}  // namespace

std::string split_words(std::string_view identifier) {
  std::vector<Char> chars;
  for (std::size_t i = 0; i < identifier.size();) {
    const std::size_t start = i;
    // The decoder moves i past the bytes it read, and the loop has no other step. The difference
    // from start is the character's length, so malformed bytes are copied through unchanged.
    auto code = rudivedava::utf8::next_code_point(identifier, i);
    chars.push_back({code, identifier.substr(start, i - start)});
  }
  std::string out;
  out.reserve(identifier.size() + 4);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const Char& c = chars[i];
    if (c.code == U'_') {
      out.push_back(' ');
      continue;
    }
    if (i > 0) {
      const std::optional<Char> prev = chars[i - 1];
      const std::optional<Char> next = i + 1 < chars.size() ? std::optional<Char>(chars[i + 1]) : std::nullopt;
      const std::optional<Char> self = c;
      const bool starts = (upper(self) && (lower(prev) || (upper(prev) && lower(next)))) ||
                          (digit(self) && lower(prev));
      if (starts && !out.empty() && out.back() != ' ') out.push_back(' ');
    }
    out.append(c.bytes);
  }
  return out;
}

std::string camera_label(const camera::SourceFamilies& families, std::string_view source) {
  return families.describe(source, {}).label;
}

// The address wins when there is one; the serial number is only the fallback title.
std::string camera_title(const camera::SourceFamilies& families, const std::optional<std::string>& address,
                         std::string_view serial) {
  if (address) return camera_label(families, *address);
  return fmt::format("S/N {}", serial);
}

std::string redacted_url(std::string_view address) {
  const std::size_t sep = address.find("://");
  // Text without a scheme separator, such as a plain file path, is returned unchanged.
  if (sep == std::string_view::npos) return std::string(address);
  const std::string_view scheme = address.substr(0, sep);
  std::string_view rest = address.substr(sep + 3);
  // A query or fragment may follow the host directly ("http://h?token=…"):
  // it is cut wherever it starts, so no secret in it is ever shown.
  const std::size_t query = rest.find_first_of("?#");
  const bool has_query = query != std::string_view::npos;
  // The query is cut before looking for the slash and the at sign, since either may also occur
  // inside it and would then split the address in the wrong place.
  rest = rest.substr(0, query);
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  const std::string_view suffix = has_query ? "?[redacted]" : "";
  if (auto at = authority.rfind('@'); at != std::string_view::npos)
    return fmt::format("{}://[redacted]@{}{}{}", scheme, authority.substr(at + 1), path, suffix);
  return fmt::format("{}://{}{}{}", scheme, authority, path, suffix);
}

std::string window_words(std::string text) {
  // Each piece of advice the session gives a terminal, as the window's own
  // control that does the same; a storage limit the window cannot change
  // (the app-wide policy) keeps its command.
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"run `rudivedava network-scan`", "use Scan network"},
      {"enable explicit --delete-oldest retention, remove old captures yourself, or raise --max-space/--max-files "
       "(storage configure keeps them)",
       "choose Delete oldest for When full in Storage & retention, remove old captures yourself, or raise Use up to or "
       "Keep at most there"},
      {"raise --max-space or the saved budget (storage configure --max-space)", "raise Use up to in Storage & retention"},
      {"lower --max-file-size or explicitly configure a larger storage budget",
       "lower Maximum file in the Video panel or raise Use up to in Storage & retention"},
      {"lower --max-file-size or explicitly configure a larger storage policy",
       "lower Maximum file in the Video panel or explicitly configure a larger storage policy"},
      {"free some space, lower --max-file-size, or choose another output folder",
       "free some space, lower Maximum file in the Video panel, or choose another folder in Save to"},
      {"export without them (--media none)", "turn off Include captured images"},
      {"raise --max-space or --max-files", "raise Use up to or Keep at most in Storage & retention"},
  };
  // Phrases must match to the letter; advice worded differently passes through unchanged, so an
  // edit to the session's wording needs the same edit in this table. The search resumes after the
  // inserted text, so a replacement is never scanned again for its own phrase.
  for (const auto& [from, to] : kWords)
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  // A longer time-out is a command-line option; the window's connect
  // has none, so trying again is what is left.
  static constexpr std::string_view retry = "retry with a longer timeout (--timeout-ms ";
  // Must run before the loop below, which would otherwise remove just the bracketed option and
  // leave "retry with a longer timeout" standing. Without a closing bracket the text is left as it
  // is.
  for (std::size_t at = text.find(retry); at != std::string::npos; at = text.find(retry, at)) {
    const std::size_t close = text.find(')', at + retry.size());
    if (close == std::string::npos) break;
    text.replace(at, close - at + 1, "try again");
  }
  // Removes any other mention of the option together with the space before it: "timed out
  // (--timeout-ms 500)." becomes "timed out." Each round shortens the text, so the loop ends.
  for (;;) {
    static constexpr std::string_view flag = " (--timeout-ms ";
    const std::size_t open = text.find(flag);
    if (open == std::string::npos) break;
    const std::size_t close = text.find(')', open + flag.size());
    if (close == std::string::npos) break;
    text.erase(open, close - open + 1);
  }
  return text;
}

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock set before 1970 gives zero, because casting a negative count to unsigned would turn it
  // into a huge time. The system clock can also be adjusted while running, so two readings may go
  // backwards.
  if (ns < 0) return 0;
  return static_cast<std::uint64_t>(ns / 1'000'000);
}

}  // namespace rudivedava::gui::format
