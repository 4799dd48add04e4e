#pragma once
// Feature values: typed text, description literals and register bytes turned
// into exact numbers, conversions that never round silently, numeric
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

#include <concepts>
#include <cstddef>
#include <type_traits>
#include <variant>

#include "json/json.hpp"

namespace rudivedava::genicam {

using i128 = __int128;

// A feature value as the evaluation carries it: nothing, a boolean, an
// exact 64-bit integer kept unsigned or signed, a float, or text. It becomes
// JSON only where it leaves the module (to_json): listings, reads, records.
// Numbers compare by value whatever their form, as JSON numbers do.
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Value(I i) {
    if constexpr (std::is_signed_v<I>) {
      v_ = static_cast<std::int64_t>(i);
    } else {
      v_ = static_cast<std::uint64_t>(i);
    }
  }
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}

  bool is_null() const { return v_.index() == 0; }
  bool is_boolean() const { return v_.index() == 1; }
  bool is_number_unsigned() const { return v_.index() == 2; }
  bool is_number_integer() const { return v_.index() == 2 || v_.index() == 3; }
  bool is_number_float() const { return v_.index() == 4; }
  bool is_number() const { return v_.index() >= 2 && v_.index() <= 4; }
  bool is_string() const { return v_.index() == 5; }

  // Numbers convert between their forms; a boolean or a text must be one.
  template <class T>
  T get() const {
    if constexpr (std::same_as<T, bool>) {
      return std::get<bool>(v_);
    } else if constexpr (std::same_as<T, std::string>) {
      return std::get<std::string>(v_);
    } else {
      static_assert(std::is_arithmetic_v<T>);
      switch (v_.index()) {
        case 2: return static_cast<T>(std::get<std::uint64_t>(v_));
        case 3: return static_cast<T>(std::get<std::int64_t>(v_));
        case 4: return static_cast<T>(std::get<double>(v_));
        default: throw std::bad_variant_access();
      }
    }
  }
  const std::string& text() const { return std::get<std::string>(v_); }
  // The same kind and number form (unsigned, signed or float).
  bool same_form(const Value& other) const { return v_.index() == other.v_.index(); }

  json::Value to_json() const;
  // Compact JSON, for messages and tests.
  std::string dump() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string> v_;
};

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

// A camera value against a saved one: non-numbers by JSON equality, two
// integers exactly, and otherwise within a relative 1e-9 plus half the
// increment when the feature reports a positive finite one.
bool values_equal(const json::Value& current, const json::Value& saved, std::optional<double> increment);

// The ten features a camera refuses to change while it streams.
bool stream_locked(std::string_view name);

// ---- shared text helpers -----------------------------------------------

// Strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool valid_utf8(std::string_view text);
// The length of the valid UTF-8 sequence that `p` starts (1 to 4), or 0;
// at most `left` bytes are read.
inline std::size_t utf8_sequence(const unsigned char* p, std::size_t left) {
  const unsigned char b = p[0];
  if (b < 0x80) return left == 0 ? 0 : 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) len = 2;
  else if (b == 0xE0) len = 3, lo = 0xA0;
  else if (b >= 0xE1 && b <= 0xEC) len = 3;
  else if (b == 0xED) len = 3, hi = 0x9F;
  else if (b >= 0xEE && b <= 0xEF) len = 3;
  else if (b == 0xF0) len = 4, lo = 0x90;
  else if (b >= 0xF1 && b <= 0xF3) len = 4;
  else if (b == 0xF4) len = 4, hi = 0x8F;
  else return 0;
  if (len > left || p[1] < lo || p[1] > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
  }
  return len;
}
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
