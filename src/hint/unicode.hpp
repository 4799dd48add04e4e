#pragma once
// Unicode text helpers for matching names typed by people: code points of
// UTF-8 text, white space in the Unicode sense and full lower-casing.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rudivedava::hint {

// The code points of UTF-8 text; a malformed byte stands for itself as
// U+FFFD so that comparisons stay total.
std::u32string code_points(std::string_view text);
std::string to_utf8(std::u32string_view text);

// Characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// The first white-space character of UTF-8 text at or after byte offset
// `from` (a character boundary): its byte offset and length, or the size of
// the text and 0 when none follows. A malformed byte is no white space.
struct WhiteSpace {
  std::size_t at = 0;
  std::size_t size = 0;
};
WhiteSpace next_white_space(std::string_view text, std::size_t from);
std::string_view trim_white_space(std::string_view text);
// Words separated by Unicode white space; never an empty word.
std::vector<std::string> split_white_space(std::string_view text);

// Full Unicode lower-casing (U+0130 becomes "i" with a combining dot, a
// final capital sigma becomes the final form).
std::u32string lowercase(std::u32string_view text);
std::string lowercase(std::string_view text);

}  // namespace rudivedava::hint
