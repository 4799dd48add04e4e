#include "hint/unicode.hpp"

#include <locale.h>
#include <wctype.h>

#include "utf8/utf8.hpp"

namespace rudivedava::hint {

namespace {

// The C.UTF-8 locale carries the Unicode case tables; without it only ASCII
// letters fold, which still keeps every comparison well defined.
locale_t unicode_locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

char32_t lower_one(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  locale_t loc = unicode_locale();
  if (!loc) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
}

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  locale_t loc = unicode_locale();
  return loc && iswalpha_l(static_cast<wint_t>(c), loc);
}

bool ascii_white(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == ' '; }

// A malformed byte stands as U+FFFD.
char32_t next_or_replacement(std::string_view s, std::size_t& i) {
  return utf8::next_code_point(s, i).value_or(0xFFFD);
}

}  // namespace

std::u32string code_points(std::string_view s) {
  // Never more code points than bytes: written in place, then cut.
  std::u32string out(s.size(), U'\0');
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    for (const std::size_t plain = utf8::ascii_end(s, i); i < plain; ++i) out[n++] = static_cast<unsigned char>(s[i]);
    if (i < s.size()) out[n++] = next_or_replacement(s, i);
  }
  out.resize(n);
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) utf8::append(out, c);
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

WhiteSpace next_white_space(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (ascii_white(c)) return {i, 1};
      ++i;
      continue;
    }
    const std::size_t at = i;
    const auto point = utf8::next_code_point(text, i);
    if (point && is_white_space(*point)) return {at, i - at};
  }
  return {text.size(), 0};
}

std::string_view trim_white_space(std::string_view text) {
  // Plain ASCII, the usual text, is trimmed byte by byte: every byte is a
  // code point of its own (a window trims its typed address every tick).
  if (utf8::ascii_end(text) == text.size()) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && ascii_white(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && ascii_white(static_cast<unsigned char>(text[end - 1]))) --end;
    return begin == end ? text.substr(0, 0) : text.substr(begin, end - begin);
  }
  std::size_t begin = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    if (!is_white_space(next_or_replacement(text, i))) {
      if (begin == text.size()) begin = start;
      end = i;
    }
  }
  if (begin == text.size()) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

std::vector<std::string> split_white_space(std::string_view text) {
  std::vector<std::string> words;
  for (std::size_t from = 0;;) {
    const WhiteSpace space = next_white_space(text, from);
    if (space.at > from) {
      // A well-formed word is its own bytes; a malformed byte becomes U+FFFD.
      const std::string_view word = text.substr(from, space.at - from);
      words.push_back(utf8::is_valid(word) ? std::string(word) : to_utf8(code_points(word)));
    }
    if (space.size == 0) return words;
    from = space.at + space.size;
  }
}

std::u32string lowercase(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == 0x130) {  // capital I with dot above keeps its dot
      out.push_back(U'i');
      out.push_back(0x307);
    } else if (c == 0x3A3) {
      bool after_letter = i > 0 && is_letter(text[i - 1]);
      bool before_letter = i + 1 < text.size() && is_letter(text[i + 1]);
      out.push_back(after_letter && !before_letter ? 0x3C2 : 0x3C3);
    } else {
      out.push_back(lower_one(c));
    }
  }
  return out;
}

std::string lowercase(std::string_view text) { return to_utf8(lowercase(code_points(text))); }

}  // namespace rudivedava::hint
