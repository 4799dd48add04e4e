#include "scrub/known.hpp"

#include "sys/secret.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::scrub {

namespace {

bool holds_any(std::string_view text, const std::vector<std::string_view>& secrets) {
  for (std::string_view s : secrets) {
    if (!s.empty() && text.find(s) != std::string_view::npos) return true;
  }
  return false;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool hex4(std::string_view s, std::size_t at, char32_t& out) {
  if (at + 4 > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int v = hex_value(s[i]);
    if (v < 0) return false;
    out = out * 16 + static_cast<char32_t>(v);
  }
  return true;
}

void append_code_point(sys::SecretBuffer& out, char32_t c) {
  char bytes[4];
  std::size_t n = 0;
  if (c < 0x80) {
    bytes[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  out.append(std::string_view(bytes, n));
  sys::zero(bytes, sizeof bytes);
}

constexpr char32_t kReplacement = 0xFFFD;

// One pass: backslash escapes as in JSON strings, %HH, "+" as a space; an
// escape that is not well formed stays as it is.
void unescape_once(std::string_view in, sys::SecretBuffer& out) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 &&
               hex_value(in[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else if (c == '\\' && i + 1 < in.size()) {
      const char e = in[i + 1];
      const char simple = e == '"' ? '"' : e == '\\' ? '\\' : e == '/' ? '/' : e == 'b' ? '\b' : e == 'f' ? '\f'
                          : e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : '\0';
      char32_t cp = 0;
      if (simple != '\0') {
        out.push_back(simple);
        i += 1;
      } else if (e == 'u' && hex4(in, i + 2, cp)) {
        i += 5;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          char32_t low = 0;
          if (i + 2 < in.size() && in[i + 1] == '\\' && in[i + 2] == 'u' && hex4(in, i + 3, low) && low >= 0xDC00 &&
              low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          } else {
            cp = kReplacement;
          }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          cp = kReplacement;
        }
        append_code_point(out, cp);
      } else {
        out.push_back(c);
      }
    } else {
      out.push_back(c);
    }
  }
}

// Malformed UTF-8 replaced by U+FFFD.
void repair(std::string_view in, sys::SecretBuffer& out) {
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t start = i;
    if (utf8::next_code_point(in, i)) {
      out.append(in.substr(start, i - start));
    } else {
      append_code_point(out, kReplacement);
    }
  }
}

}  // namespace

bool contains_known_secret(std::string_view text, const std::vector<std::string_view>& secrets) {
  if (secrets.empty()) return false;
  if (holds_any(text, secrets)) return true;
  if (text.size() > kMaxUnescapedText || text.find_first_of("%+\\") == std::string_view::npos) return false;
  sys::SecretBuffer current(text), raw, next;
  for (int pass = 0; pass < kUnescapePasses; ++pass) {
    raw.clear();
    next.clear();
    unescape_once(current.view(), raw);
    repair(raw.view(), next);
    if (holds_any(next.view(), secrets)) return true;
    if (next.view() == current.view()) return false;
    std::swap(current, next);
  }
  return false;
}

}  // namespace rudivedava::scrub
