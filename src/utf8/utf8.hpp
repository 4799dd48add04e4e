#pragma once
// UTF-8 decoding shared by every module that checks or repairs text from
// outside: file names, device strings, helper messages, names people type.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rudivedava::utf8 {

namespace detail {
inline constexpr char32_t kMalformed = 0xFFFFFFFF;
// The multi-byte case of next_code_point, for a lead byte from 0x80:
// kMalformed for a malformed sequence. A plain value, so that the optional
// of the caller is made once, in registers, and not merged from a call's.
char32_t next_multi_byte(std::string_view s, std::size_t& i);
}  // namespace detail

// One code point at byte offset i of UTF-8 text, advancing i; nothing for a
// malformed sequence (overlong, surrogate, beyond U+10FFFF or cut short), and
// i then moves past one byte. An ASCII byte, the usual case, is decided here
// in the caller's loop.
inline std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  char32_t point = c;
  if (c < 0x80) {
    ++i;
  } else {
    point = detail::next_multi_byte(s, i);
  }
  if (point == detail::kMalformed) return std::nullopt;
  return point;
}

// The offset of the first byte from `i` (at most the size) on that is not
// ASCII, or the size: every byte before it is a code point of its own.
std::size_t ascii_end(std::string_view s, std::size_t i = 0);

bool is_valid(std::string_view s);

// The text with each malformed sequence replaced by one U+FFFD: a sequence
// cut short (by the end or by a byte that cannot continue it) counts once,
// any other bad byte on its own.
std::string lossy(std::string_view s);

// Appends the UTF-8 form of a code point.
void append(std::string& out, char32_t c);

// A format character (Unicode category Cf): the bidirectional controls
// U+202A..U+202E and U+2066..U+2069, the marks U+200E, U+200F and U+061C,
// zero-width characters, the byte order mark, tags and the rest. None has a
// look of its own, and some change how the text after them reads, so text
// from outside (a model, a camera, a peer) could show people something else
// than it holds.
bool is_format(char32_t c);
// Appends how text for people shows a character it must not apply or hide:
// "\u{202e}", lower-case hexadecimal digits. The terminal printers write
// control and format characters this way, and the window draws format
// characters so.
void append_visible(std::string& out, char32_t c);

}  // namespace rudivedava::utf8
