#pragma once
// Small text rules shared by naming, destinations, setups and capture tags:
// UTF-8 code points, the control-character rule and the debug escapes used
// when a refused value is quoted back in a message.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::context::text {

using utf8::next_code_point;

// Below U+0020 or in U+007F..U+009F.
constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// True when the text holds a control character. Malformed UTF-8 counts as
// one too: such bytes cannot travel in the JSON records that carry the text.
bool has_control(std::string_view s);
inline bool is_utf8(std::string_view s) { return utf8::is_valid(s); }
// Number of code points (a malformed byte counts as one).
std::size_t char_count(std::string_view s);

// The text with backslash escapes for quotes, backslashes, tab, carriage
// return, line feed and every other unprintable character (\u{..}).
std::string escape_debug(std::string_view s);

// The text as a terminal may show it, whoever wrote it (a model, a camera,
// a peer): line feeds and tabs stay, every other control character is
// written as escape_debug writes it ("\r", "\u{1b}", "\u{9b}"), so none
// can move the cursor, retitle the window or reach the clipboard; and so is
// every format character ("\u{202e}", "\u{200b}"), so no bidirectional
// override or invisible character makes the text read otherwise than it is.
std::string escape_controls(std::string_view s);
// True when escape_controls would give the text back unchanged because it
// is printable ASCII, line feeds and tabs only (other text may still be).
bool shown_as_is(std::string_view s);

// The text with malformed UTF-8 replaced by U+FFFD.
using utf8::lossy;

using sys::ascii_lower;
using sys::ascii_upper;
using sys::iequals_ascii;

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_alnum(char c) {
  return is_ascii_digit(c) || is_ascii_lower(c) || (c >= 'A' && c <= 'Z');
}

}  // namespace rudivedava::context::text
