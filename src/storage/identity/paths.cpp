/*
 * Handles paths purely as text, without asking the file system, and checks or repairs UTF-8. The
 * path functions work on the parts that split yields, so repeated and trailing slashes do not
 * matter to them; links and ".." are not resolved.
 */
#include "storage/identity/paths.hpp"

#include <cstdint>

namespace rudivedava::storage::paths {

// The parts are views into the argument, which must outlive them. "/a//./b/" gives a and b.
Split split(std::string_view path) {
  Split s;
  s.absolute = !path.empty() && path.front() == '/';
  std::size_t i = 0;
  bool first = true;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    // Drops "." except at the start of a relative path: "a/./b" becomes a, b, while "./a" keeps
    // its dot and so differs from "a".
    if (!part.empty() && !(part == "." && !(first && !s.absolute))) s.parts.push_back(part);
    if (!part.empty() || j > 0) first = false;
    i = j + 1;
  }
  return s;
}

bool same(std::string_view a, std::string_view b) {
  Split x = split(a), y = split(b);
  return x.absolute == y.absolute && x.parts == y.parts;
}

// Compares whole parts, so "/ab" does not start with "/a".
bool starts_with(std::string_view path, std::string_view prefix) {
  Split x = split(path), y = split(prefix);
  if (x.absolute != y.absolute || y.parts.size() > x.parts.size()) return false;
  for (std::size_t i = 0; i < y.parts.size(); ++i) {
    if (x.parts[i] != y.parts[i]) return false;
  }
  return true;
}

std::string join(const Split& s) {
  std::string out = s.absolute ? "/" : "";
  for (std::size_t i = 0; i < s.parts.size(); ++i) {
    if (i) out += '/';
    out += s.parts[i];
  }
  return out;
}

// "/f" gives "/", "f" gives an empty string, and "/" gives nothing.
std::optional<std::string> parent(std::string_view path) {
  Split s = split(path);
  if (s.parts.empty()) return std::nullopt;
  s.parts.pop_back();
  return join(s);
}

std::optional<std::string_view> last(std::string_view path) {
  Split s = split(path);
  if (s.parts.empty()) return std::nullopt;
  return s.parts.back();
}

bool is_plain(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

namespace {

// Length of the valid UTF-8 sequence at the start of s, or 0.
std::size_t sequence_length(std::string_view s) {
  // Needs a non-empty view; both callers loop only while text remains.
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return 1;
  std::size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || len > s.size()) return 0;
  // Keeps the payload bits of the lead byte. For C3 A9 the length is 2 and the mask 0x1F, giving
  // 3, then 3 << 6 | 0x29 = 0xE9.
  std::uint32_t cp = c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[k]);
    if ((cc >> 6) != 0x2) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, values past the Unicode range and surrogates: C0 80 decodes to 0,
  // below the two-byte minimum of 0x80.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = sequence_length(text);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

std::string lossy_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t n = sequence_length(text);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skips a single byte, so decoding resumes at the next one and each bad byte gets its own
      // replacement character.
      n = 1;
    } else {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
}

}  // namespace rudivedava::storage::paths
