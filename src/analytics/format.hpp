#pragma once
// The texts and numbers that analytics pictures and messages show.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/bytes.hpp"

namespace rudivedava::analytics {

// 9999, 10.0k, 1.0M.
std::string format_count(std::uint64_t n);
// y-axis labels of embedded panels: 0, 7.3, 12, 2k, 1000M, 3e12.
std::string format_axis_number(double v);
// Numbers in summary texts: 0 for negative or non-finite, 0.04, 29.9, 250.
std::string format_value(double v);
// Elapsed time of an x axis: 2:05 below an hour, 1h 07m from an hour.
std::string format_elapsed(double seconds);

// Unicode scalar values of a UTF-8 text (invalid bytes count one each).
std::size_t char_count(std::string_view text);
// The first or last n Unicode scalar values of a text.
std::string first_chars(std::string_view text, std::size_t n);
std::string last_chars(std::string_view text, std::size_t n);
// Byte offsets where the text's extended grapheme clusters end, in order.
std::vector<std::size_t> grapheme_ends(std::string_view text);
// The text cut to at most `budget` characters (0 counts as 1) at a
// grapheme cluster boundary, ending in "…" when cut.
std::string ellipsize_label(std::string_view text, std::uint32_t budget);
// The text without leading and trailing Unicode White_Space characters.
std::string_view trim_white_space(std::string_view text);

}  // namespace rudivedava::analytics
