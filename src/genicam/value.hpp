#pragma once
// Feature values: typed text, description literals and register bytes turned
// into exact JSON numbers, conversions that never round silently, numeric
// comparison, range checks and the features frozen while streaming.
//
// Every operation that can fail throws rudivedava::Error; wrapped failures
// keep the inner error as their cause.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace rudivedava::genicam {

using Value = json::Value;
using i128 = __int128;

// Kind words grouped by exact comparison.
bool is_integer_kind(std::string_view kind);  // Integer, IntReg, MaskedIntReg, IntConverter
bool is_text_kind(std::string_view kind);     // String, StringReg, Enumeration

// Text typed for a feature write, interpreted by the node's kind word.
Value parse_input(std::string_view name, std::string_view kind, std::string_view text);
// Exact integer text: decimal with point and exponent, or hexadecimal.
// Zero and positive results are unsigned, negative ones signed.
Value parse_integer(std::string_view text);
// Any numeric text: an integer where the text denotes one exactly, else a
// finite float.
Value parse_number(std::string_view text);

i128 as_integer(const Value& v);
std::int64_t as_i64(const Value& v);
std::uint64_t as_u64(const Value& v);
double as_f64(const Value& v);
// The value must be a JSON boolean ("expected boolean").
bool as_bool(const Value& v);

// Integers exactly, floats exactly against integers, booleans as 1 and 0.
bool numbers_equal(const Value& a, const Value& b);

// Checks a value against optional bounds; the increment counts only for the
// integer kinds.
void check_range(std::string_view name, std::string_view kind, const Value& value,
                 const std::optional<Value>& min, const std::optional<Value>& max,
                 const std::optional<Value>& inc);

std::uint64_t bytes_to_u64(std::span<const std::uint8_t> bytes, bool big_endian);
// `length` is 0 to 8.
std::vector<std::uint8_t> u64_to_bytes(std::uint64_t value, std::size_t length, bool big_endian);

// The ten features a camera refuses to change while it streams.
bool stream_locked(std::string_view name);

// ---- shared text helpers -----------------------------------------------

// Strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool valid_utf8(std::string_view text);
// Removes leading and trailing Unicode white space.
std::string_view trim(std::string_view text);
// A JSON integer in the house form: unsigned from 0 up, signed below.
// Requires the value to fit 64 bits (either form).
Value integer_value(i128 v);
std::string i128_text(i128 v);
// A text as a double-quoted literal with backslash escapes, for messages.
std::string quoted(std::string_view text);
// A value written as compact JSON, for messages.
std::string json_text(const Value& v);

}  // namespace rudivedava::genicam
