/*
 * Judges how near two names are and wraps text in shell quotes. The comparison side decodes UTF-8
 * to code points and lower-cases them before a shared edit-distance table runs, so an accented
 * letter counts as one character rather than several bytes. The quoting side works on raw bytes
 * and leaves text bare when each byte is on a short list.
 */
#include "hint/hint.hpp"

#include <algorithm>
#include <vector>

#include "hint/unicode.hpp"

namespace rudivedava::hint {

namespace {

// After the swap b is the shorter text, so the rows stay small; the distance is symmetric, so the
// result is unchanged. For "cat" and "cart" it is 1.
std::size_t levenshtein(std::u32string_view a, std::u32string_view b) {
  if (a.size() < b.size()) std::swap(a, b);
  // Two rows over the shorter text.
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t substitute = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, substitute});
    }
    std::swap(prev, cur);
  }
  // The swap at the end of each pass leaves the finished row in prev, not cur.
  return prev[b.size()];
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
  return levenshtein(lowercase(code_points(a)), lowercase(code_points(b)));
}

bool is_close(std::string_view name, std::string_view candidate) {
  const std::u32string n = lowercase(code_points(name));
  const std::u32string c = lowercase(code_points(candidate));
  if (n.empty() || c.empty()) return false;
  if (n.size() >= 3 && c.size() >= 3 && (n.starts_with(c) || c.starts_with(n))) return true;
  // Integer form of a third rounded up: 3 characters allow 1 edit, 4 allow 2, 7 allow 3.
  const std::size_t limit = (n.size() + 2) / 3;
  // The distance is at least the difference in length: skip the table then.
  const std::size_t diff = n.size() > c.size() ? n.size() - c.size() : c.size() - n.size();
  if (diff > limit) return false;
  return levenshtein(n, c) <= limit;
}

std::string shell_quote(std::string_view text) {
  auto plain = [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
      case '-': case '_': case '.': case '/': case ':': case '@': case '=': case '+': case ',': case '%':
        return true;
      default:
        return false;
    }
  };
  // An empty word would vanish from a command line, so it is quoted too.
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain)) return std::string(text);
  return single_quoted(text);
}

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quote, adds an escaped quote and reopens: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

}  // namespace rudivedava::hint
