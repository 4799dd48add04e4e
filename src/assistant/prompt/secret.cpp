// The secret detector: word-anchored key shapes, private key blocks, and
// URLs that carry credentials.

#include <unicode/uchar.h>

#include <string>
#include <string_view>

#include "assistant/prompt/prompt.hpp"
#include "hint/unicode.hpp"
#include "media/url.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::assistant::prompt {

namespace {

// The text is read as bytes: every pattern is ASCII, so it can only start at
// an ASCII byte and its runs are counted the same in bytes as in characters.
// Only the character next to a pattern and the gap after "secret" are
// decoded, a malformed byte standing as U+FFFD.
using Text = std::string_view;

bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_alnum(char c) { return ascii_upper(c) || ascii_lower(c) || ascii_digit(c); }
bool hex_digit(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool key_char(char c) { return ascii_alnum(c) || c == '-' || c == '_'; }
bool base64_char(char c) { return ascii_alnum(c) || c == '+' || c == '/'; }

bool is_word(char32_t c) {
  if (c < 0x80) return ascii_alnum(static_cast<char>(c)) || c == '_';
  const auto type = u_charType(static_cast<UChar32>(c));
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER ||
         type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The character at byte offset i, moving i past it.
char32_t next_char(Text t, std::size_t& i) { return utf8::next_code_point(t, i).value_or(0xFFFD); }

// Whether no word character starts at byte offset i (a character boundary).
bool word_end(Text t, std::size_t i) { return i >= t.size() || !is_word(next_char(t, i)); }

bool starts(Text t, std::size_t i, std::string_view prefix) { return t.substr(i).starts_with(prefix); }

template <class Pred>
std::size_t run_of(Text t, std::size_t i, Pred pred) {
  std::size_t n = 0;
  while (i + n < t.size() && pred(t[i + n])) ++n;
  return n;
}

// Long-term and temporary access key ids of Amazon Web Services.
bool access_key_id(Text t, std::size_t i) {
  if (!starts(t, i, "AKIA") && !starts(t, i, "ASIA")) return false;
  const std::size_t n = run_of(t, i + 4, [](char c) { return ascii_upper(c) || ascii_digit(c); });
  return n >= 16 && word_end(t, i + 20);
}

bool openai_key(Text t, std::size_t i) { return starts(t, i, "sk-") && run_of(t, i + 3, key_char) >= 20; }

bool google_key(Text t, std::size_t i) {
  return starts(t, i, "AIza") && run_of(t, i + 4, key_char) >= 35 && word_end(t, i + 39);
}

// A 40-character key at j, after a character that is no word character.
bool secret_key_run(Text t, std::size_t j) {
  if (run_of(t, j, base64_char) < 40 || !word_end(t, j + 40)) return false;
  bool upper = false, lower = false, only_hex = true;
  for (std::size_t k = j; k < j + 40; ++k) {
    upper = upper || ascii_upper(t[k]);
    lower = lower || ascii_lower(t[k]);
    only_hex = only_hex && hex_digit(t[k]);
  }
  return upper && lower && !only_hex;
}

bool secret_near_name(Text t, std::size_t i) {
  static constexpr std::string_view kWord = "secret";
  if (t.size() - i < kWord.size()) return false;
  for (std::size_t k = 0; k < kWord.size(); ++k) {
    const char c = t[i + k];
    if ((ascii_upper(c) ? c + 32 : c) != kWord[k]) return false;
  }
  std::size_t at = i + kWord.size();
  if (!word_end(t, at)) return false;
  // Up to 20 characters of any kind between, on the same line.
  char32_t before = 't';
  for (std::size_t gap = 0; gap <= 20; ++gap) {
    if (gap > 0 && before == '\n') return false;
    if (!is_word(before) && secret_key_run(t, at)) return true;
    if (at >= t.size()) return false;
    before = next_char(t, at);
  }
  return false;
}

bool private_key_block(Text t, std::size_t i) {
  static constexpr std::string_view kBegin = "-----BEGIN ";
  if (!starts(t, i, kBegin)) return false;
  const std::size_t label = i + kBegin.size();
  const std::size_t end = t.find("-----", label);
  if (end == std::string_view::npos) return false;
  // A label of anything but capitals and spaces is refused whatever its
  // length, so counting it in bytes decides as counting characters would.
  if (end - label < 11) return false;
  for (std::size_t k = label; k < end; ++k) {
    if (!ascii_upper(t[k]) && t[k] != ' ') return false;
  }
  return starts(t, end - 11, "PRIVATE KEY");
}

bool first_pass(Text t) {
  bool after_word = false;  // whether the character before i is a word character
  for (std::size_t i = 0; i < t.size();) {
    const char c = t[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      after_word = is_word(next_char(t, i));
      continue;
    }
    switch (c) {
      case 'A':
        if (!after_word && (access_key_id(t, i) || google_key(t, i))) return true;
        break;
      case 's':
        if (!after_word && openai_key(t, i)) return true;
        [[fallthrough]];
      case 'S':
        if (!after_word && secret_near_name(t, i)) return true;
        break;
      case '-':
        if (private_key_block(t, i)) return true;
        break;
      default:
        break;
    }
    after_word = is_word(static_cast<unsigned char>(c));
    ++i;
  }
  return false;
}

bool scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The name percent-decoded, or as it is when an escape is malformed or the
// bytes are not UTF-8.
std::string decoded_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '%') {
      out.push_back(name[i]);
      continue;
    }
    if (i + 2 >= name.size() || hex_value(name[i + 1]) < 0 || hex_value(name[i + 2]) < 0) return std::string(name);
    out.push_back(static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2])));
    i += 2;
  }
  return utf8::is_valid(out) ? out : std::string(name);
}

std::size_t chars_in(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    (void)utf8::next_code_point(s, i);
    ++n;
  }
  return n;
}

bool secret_url(std::string_view piece, std::size_t sep) {
  std::size_t start = sep;
  while (start > 0 && scheme_char(piece[start - 1])) --start;
  std::size_t end = piece.size();
  while (end > sep + 3 && std::string_view("]}\"'),;").find(piece[end - 1]) != std::string_view::npos) --end;
  const std::string_view url = piece.substr(start, end - start);
  const std::size_t colon = sep - start;
  const std::size_t auth = colon + 3;
  std::size_t auth_end = url.find_first_of("/?#", auth);
  if (auth_end == std::string_view::npos) auth_end = url.size();
  if (url.substr(auth, auth_end - auth).find('@') != std::string_view::npos) return true;

  if (const std::size_t q = url.find('?', auth); q != std::string_view::npos) {
    std::string_view query = url.substr(q + 1);
    query = query.substr(0, query.find('#'));
    while (true) {
      const std::size_t amp = query.find('&');
      const std::string_view param = query.substr(0, amp);
      // What the URL redaction would hide under this name: judged by the
      // decoded name, whatever the value.
      if (media::is_sensitive_query_key(decoded_name(param.substr(0, param.find('='))))) return true;
      if (amp == std::string_view::npos) break;
      query = query.substr(amp + 1);
    }
  }

  const std::string scheme = sys::ascii_lower(url.substr(0, colon));
  if (scheme == "rtmp" || scheme == "rtmps") {
    std::size_t path = auth_end;
    while (path < url.size() && url[path] == '/') ++path;
    const std::size_t slash = url.find_first_of("/?#", path);
    if (slash != std::string_view::npos && url[slash] == '/' && chars_in(url.substr(slash + 1)) >= 8) return true;
  }
  return false;
}

bool second_pass(std::string_view text) {
  // Only a word holding "://" is looked at, and U+FFFD for a malformed byte
  // never makes one.
  if (text.find("://") == std::string_view::npos) return false;
  for (std::size_t from = 0;;) {
    const hint::WhiteSpace space = hint::next_white_space(text, from);
    const std::string_view word = text.substr(from, space.at - from);
    if (word.find("://") != std::string_view::npos) {
      const std::string piece = utf8::is_valid(word) ? std::string(word) : hint::to_utf8(hint::code_points(word));
      for (std::size_t at = piece.find("://"); at != std::string::npos; at = piece.find("://", at + 1)) {
        if (secret_url(piece, at)) return true;
      }
    }
    if (space.size == 0) return false;
    from = space.at + space.size;
  }
}

}  // namespace

bool contains_secret(std::string_view text) { return first_pass(text) || second_pass(text); }

}  // namespace rudivedava::assistant::prompt
