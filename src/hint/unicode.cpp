#include "hint/unicode.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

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

// A malformed byte stands as U+FFFD.
char32_t next_or_replacement(std::string_view s, std::size_t& i) {
  return utf8::next_code_point(s, i).value_or(0xFFFD);
}

}  // namespace

std::u32string code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(next_or_replacement(s, i));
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

std::string_view trim_white_space(std::string_view text) {
  // Plain ASCII, the usual text, is trimmed byte by byte: every byte is a
  // code point of its own (a window trims its typed address every tick).
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    const auto white = [](char c) { return (c >= 0x09 && c <= 0x0D) || c == ' '; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && white(text[begin])) ++begin;
    while (end > begin && white(text[end - 1])) --end;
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
  std::u32string word;
  for (char32_t c : code_points(text)) {
    if (is_white_space(c)) {
      if (!word.empty()) words.push_back(to_utf8(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(to_utf8(word));
  return words;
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
