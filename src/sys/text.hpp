#pragma once
// ASCII text rules for protocol words, file extensions, environment values
// and tool output: only A-Z and a-z change case, and the white space is the
// C locale's (space, tab, line feed, vertical tab, form feed, carriage
// return). Text people write in any script goes through src/hint instead.

#include <cstddef>
#include <string>
#include <string_view>

namespace rudivedava::sys {

constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix);

// The text without leading and trailing ASCII white space.
std::string_view trim(std::string_view s);
// The text without leading and trailing spaces and tabs: the optional white
// space around HTTP header values and parameters.
std::string_view trim_blanks(std::string_view s);

// Lower-case hexadecimal digits of bytes, two per byte.
std::string hex(const unsigned char* data, std::size_t size);

// Standard Base64 with padding.
std::string base64(std::string_view bytes);

// Whether every byte of a URI part is an unreserved or sub-delimiter
// character of RFC 3986, one of `extra` (the part's own marks, ":@/?" for
// a query), or part of a %HH escape.
bool uri_characters(std::string_view text, std::string_view extra);

}  // namespace rudivedava::sys
