#pragma once
// The three text helpers with which issue and summary messages are written.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace rudivedava::tools {

// The text as one sentence: Unicode white space trimmed, the first
// character upper-cased by the full Unicode mapping ("ß" becomes "SS"),
// and "." appended unless it ends with ".", "!" or "?"; "." for a blank
// text.
std::string sentence(std::string_view text);

// "a", "a and b", "a, b and c"; empty for no texts.
std::string list(std::span<const std::string_view> texts);
std::string list(std::span<const std::string> texts);
std::string list(std::initializer_list<std::string_view> texts);

// Decimal digits with a comma before every group of three from the right:
// 1,234,567.
std::string grouped(std::uint64_t n);

}  // namespace rudivedava::tools
