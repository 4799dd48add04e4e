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
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string plural(std::uint64_t count, std::string_view singular, std::string_view plural_noun) {
  if (count == 1) return fmt::format("1 {}", singular);
  return fmt::format("{} {}", thousands(count), plural_noun);
}

std::string number(double value) {
  if (std::isfinite(value) && value == std::floor(value)) return fmt::format("{:.0f}", value);
  std::string text = fmt::format("{:.3f}", value);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

std::string no_new_frame(std::chrono::nanoseconds since) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  const std::uint64_t s = seconds < 1 ? 1 : static_cast<std::uint64_t>(seconds);
  if (s < 60) return fmt::format("No new frame for {} s", s);
  if (s < 3600) return fmt::format("No new frame for {} min", s / 60);
  return fmt::format("No new frame for {} h", s / 3600);
}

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
  std::string_view bytes;
};

bool lower(const std::optional<Char>& c) { return c && c->code && u_islower(static_cast<UChar32>(*c->code)); }
bool upper(const std::optional<Char>& c) { return c && c->code && u_isupper(static_cast<UChar32>(*c->code)); }
bool digit(const std::optional<Char>& c) { return c && c->code && *c->code >= U'0' && *c->code <= U'9'; }

}  // namespace

std::string split_words(std::string_view identifier) {
  std::vector<Char> chars;
  for (std::size_t i = 0; i < identifier.size();) {
    const std::size_t start = i;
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

std::string camera_title(const camera::SourceFamilies& families, const std::optional<std::string>& address,
                         std::string_view serial) {
  if (address) return camera_label(families, *address);
  return fmt::format("S/N {}", serial);
}

std::string redacted_url(std::string_view address) {
  const std::size_t sep = address.find("://");
  if (sep == std::string_view::npos) return std::string(address);
  const std::string_view scheme = address.substr(0, sep);
  std::string_view rest = address.substr(sep + 3);
  // A query or fragment may follow the host directly ("http://h?token=…"):
  // it is cut wherever it starts, so no secret in it is ever shown.
  const std::size_t query = rest.find_first_of("?#");
  const bool has_query = query != std::string_view::npos;
  rest = rest.substr(0, query);
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  const std::string_view suffix = has_query ? "?[redacted]" : "";
  if (auto at = authority.rfind('@'); at != std::string_view::npos)
    return fmt::format("{}://[redacted]@{}{}{}", scheme, authority.substr(at + 1), path, suffix);
  return fmt::format("{}://{}{}{}", scheme, authority, path, suffix);
}

std::string network_scan_hint(std::string hint) {
  static constexpr std::string_view from = "run `rudivedava network-scan`";
  static constexpr std::string_view to = "use Scan network";
  for (std::size_t at = hint.find(from); at != std::string::npos; at = hint.find(from, at + to.size()))
    hint.replace(at, from.size(), to);
  for (;;) {
    static constexpr std::string_view flag = " (--timeout-ms ";
    const std::size_t open = hint.find(flag);
    if (open == std::string::npos) break;
    const std::size_t close = hint.find(')', open + flag.size());
    if (close == std::string::npos) break;
    hint.erase(open, close - open + 1);
  }
  return hint;
}

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (ns < 0) return 0;
  return static_cast<std::uint64_t>(ns / 1'000'000);
}

}  // namespace rudivedava::gui::format
