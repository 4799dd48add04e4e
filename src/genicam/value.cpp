/*
 * Reads text into integers, floats, booleans and strings, converts and compares those values,
 * checks them against bounds, and turns integers to and from register bytes. parse_input picks a
 * reader by kind; the integer and number readers trim first, and parse_number tries the exact
 * integer readers before it falls back to floating point. Integers read here take the unsigned
 * form unless they are negative, and comparisons and range checks widen them to 128 bits so the
 * two forms can mix. Failures are thrown as Error, with the feature name added further out. No
 * mutable state is shared, so calls may come in any order.
 */
#include "genicam/value.hpp"
#include "json/record.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "error/error.hpp"
#include "sys/text.hpp"

namespace rudivedava::genicam {

namespace {

// Up to this magnitude every integer has its own double; above it neighbouring integers round
// together. The exact conversions below therefore refuse larger floats, even those without a
// fraction.
constexpr double kTwo53 = 9007199254740992.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Being noreturn matters to the callers: a check that ends in fail needs no else, and the code
// after it may rely on the condition holding.
[[noreturn]] void fail(std::string message) { throw Error(std::move(message)); }

// The inner text becomes the error itself and the outer text the context around it, so the
// low-level reason stays available beneath the general message.
[[noreturn]] void fail_wrapped(std::string inner, std::string outer) {
  throw Error(std::move(inner)).context(std::move(outer));
}

// ---- Unicode white space ------------------------------------------------

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the code point starting at `i`; malformed bytes decode as a
// non-space placeholder so trimming stops there.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) { len = 1; return b; }
  std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  // A stray continuation byte gives n == 0, and a sequence cut off by the end of the text would
  // read past it. Both are taken as one byte that is no space.
  if (n == 0 || i + n > s.size()) { len = 1; return 0xFFFD; }
  // The shift leaves just the payload bits of the lead byte. For C2 A0, n is 2, the mask is 0x1F
  // and c starts as 2; the loop then makes it (2 << 6) | 0x20 = 0xA0, a no-break space.
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    auto t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) { len = 1; return 0xFFFD; }
    c = (c << 6) | (t & 0x3F);
  }
  // An overlong form is no character: C0 A0 must not pass for a space.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[n]) { len = 1; return 0xFFFD; }
  len = n;
  return c;
}

// Length of the code point that ends just before `end`.
std::size_t last_code_point(std::string_view s, std::size_t end) {
  // Steps back over at most three continuation bytes and returns the index where the code point
  // starts. The caller must pass end > 0, or the subtraction wraps around; the loop in trim
  // guarantees that with end > begin.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return start;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- integer reading ------------------------------------------------------

// Reading failures carried as causes.
constexpr const char* kEmptyDigits = "cannot parse integer from empty string";
constexpr const char* kInvalidDigit = "invalid digit found in string";
constexpr const char* kTooLarge = "number too large to fit in target type";
constexpr const char* kTooSmall = "number too small to fit in target type";

// Unsigned hexadecimal digits with an optional single leading "+".
std::uint64_t read_hex(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // A bare "0x" or "0x+" arrives here with nothing left and is an error, not zero.
  if (s.empty()) fail_wrapped(kEmptyDigits, "invalid hexadecimal integer or integer overflow");
  std::uint64_t v = 0;
  for (char c : s) {
    int d = hex_digit(c);
    if (d < 0) fail_wrapped(kInvalidDigit, "invalid hexadecimal integer or integer overflow");
    // The top four bits must be free before the next shift, or they would be lost. Sixteen
    // significant digits fit and a seventeenth fails, while leading zeros are free because they
    // leave v at 0.
    if (v >> 60) fail_wrapped(kTooLarge, "invalid hexadecimal integer or integer overflow");
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  return v;
}

// A signed 32-bit decimal with an optional sign.
std::int32_t read_exponent(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) fail_wrapped(kEmptyDigits, "invalid integer exponent");
  // Accumulating in 64 bits lets v pass the 32-bit limit by one digit without overflowing; the
  // check after each digit stops it there, however long the text is.
  std::int64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) fail_wrapped(kInvalidDigit, "invalid integer exponent");
    v = v * 10 + (c - '0');
    // The limit in the loop is 2147483648, one more than the positive maximum, because -2147483648
    // is a valid exponent. The positive case is narrowed after the loop.
    if (v > 2147483648LL) fail_wrapped(negative ? kTooSmall : kTooLarge, "invalid integer exponent");
  }
  if (negative) return static_cast<std::int32_t>(-v);
  if (v > 2147483647LL) fail_wrapped(kTooLarge, "invalid integer exponent");
  return static_cast<std::int32_t>(v);
}

// Sets the form of every integer read from text: unsigned for zero and above, signed only below
// zero, so "-0" gives an unsigned 0. The magnitude is negated while still unsigned, which lets
// 9223372036854775808 become the lowest signed value without signed overflow.
Value signed_result(bool negative, std::uint64_t magnitude) {
  if (!negative || magnitude == 0) return Value(magnitude);
  if (magnitude > 9223372036854775808ULL) fail("signed integer overflow");
  return Value(static_cast<std::int64_t>(0 - magnitude));
}

// Plain optionally signed decimal digits that fit 64 bits, or nothing.
std::optional<Value> plain_decimal_integer(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // The largest unsigned 64-bit value has 20 digits, so longer texts are left to the slower
  // readers. That includes small numbers with many leading zeros, which parse_integer_trimmed
  // still accepts.
  if (s.empty() || s.size() > 20) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests v * 10 + d <= max without computing it, since the product itself could wrap around.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  if (negative && v > 9223372036854775808ULL) return std::nullopt;
  return signed_result(negative, v);
}

// Accepts every spelling whose value is a whole number, so "1.5e3" reads as 1500 and "12.50e1" as
// 125, while "1.5" fails. It works on the digits alone and never goes through a double, which
// keeps all 64 bits exact. The text must already be trimmed.
Value parse_integer_trimmed(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    // The sign applies to the magnitude and the digits are not a two's complement pattern: "-0x10"
    // is -16, and "0xFFFFFFFFFFFFFFFF" is the largest unsigned value, not -1.
    return signed_result(negative, read_hex(s.substr(2)));
  }

  std::string_view mantissa = s;
  std::int32_t exponent = 0;
  if (auto e = s.find_first_of("eE"); e != std::string_view::npos) {
    mantissa = s.substr(0, e);
    std::string_view rest = s.substr(e + 1);
    if (rest.find_first_of("eE") != std::string_view::npos) fail("invalid integer exponent");
    exponent = read_exponent(rest);
  }

  std::string_view int_part = mantissa, frac_part;
  if (auto p = mantissa.find('.'); p != std::string_view::npos) {
    int_part = mantissa.substr(0, p);
    frac_part = mantissa.substr(p + 1);
  }
  constexpr const char* kExpected = "expected a decimal or hexadecimal integer";
  // One side of the point may be empty, so "5." and ".0" pass, but a lone "." or an empty text
  // does not.
  if (int_part.empty() && frac_part.empty()) fail(kExpected);
  for (char c : int_part) if (!is_digit(c)) fail(kExpected);
  for (char c : frac_part) if (!is_digit(c)) fail(kExpected);  // a second '.' lands here

  // The digits are the integer digits followed by the fraction digits; they
  // are addressed in place so no long digit string is ever built.
  const std::size_t total = int_part.size() + frac_part.size();
  auto digit = [&](std::size_t i) { return i < int_part.size() ? int_part[i] : frac_part[i - int_part.size()]; };
  std::size_t first = 0;
  while (first < total && digit(first) == '0') ++first;
  // Zero returns before the exponent is looked at, so "0e999" is 0 and not an overflow. Past this
  // line the digit at first is known to be nonzero.
  if (first == total) return Value(std::uint64_t{0});
  std::size_t end = total;  // one past the last significant digit

  const std::int64_t frac_len = static_cast<std::int64_t>(frac_part.size());
  // The scale is the power of ten still owed once the point is removed. "12.50e1" has digits 1250
  // and scale 1 - 2 = -1, so one trailing digit must go; "1.5e3" has digits 15 and scale 2, so two
  // zeros are added.
  std::int64_t scale = static_cast<std::int64_t>(exponent) - frac_len;
  if (scale == std::numeric_limits<std::int64_t>::min()) fail("integer exponent overflow");

  std::size_t pad = 0;
  if (scale < 0) {
    const std::uint64_t drop = static_cast<std::uint64_t>(-scale);
    // Dropping every significant digit would leave a nonzero value below one, as with "0.5".
    // Refusing it here also keeps end - drop above first in the loop that follows.
    if (drop >= end - first) fail("fractional values are not allowed");
    for (std::size_t i = end - drop; i < end; ++i) {
      if (digit(i) != '0') fail("fractional values are not allowed");
    }
    end -= drop;
  } else if (scale > 0) {
    // The scale is compared on its own first, so a huge exponent is refused before it is added to
    // the digit count. This also bounds the padding loop.
    if (scale > 20 || (end - first) + static_cast<std::size_t>(scale) > 20) fail("integer overflow");
    pad = static_cast<std::size_t>(scale);
  }

  if ((end - first) + pad > 20) fail_wrapped(kTooLarge, "integer overflow");
  std::uint64_t v = 0;
  auto push = [&](unsigned d) {
    // Twenty digits may still be too many: for 18446744073709551616, v is 1844674407370955161 when
    // the last 6 arrives, one above the allowed (max - 6) / 10.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) fail_wrapped(kTooLarge, "integer overflow");
    v = v * 10 + d;
  };
  for (std::size_t i = first; i < end; ++i) push(static_cast<unsigned>(digit(i) - '0'));
  for (std::size_t i = 0; i < pad; ++i) push(0);
  return signed_result(negative, v);
}

// ---- float reading --------------------------------------------------------

// A decimal float with the accepted grammar; the words inf, infinity and nan
// in any case. Throws with the reading failure as cause.
double read_float(std::string_view s) {
  constexpr const char* kInvalid = "invalid numeric value";
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (sys::iequals_ascii(body, "inf") || sys::iequals_ascii(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (sys::iequals_ascii(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (body.empty()) fail_wrapped("cannot parse float from empty string", kInvalid);

  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++int_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++frac_digits;
  }
  // Checking the grammar by hand before from_chars runs means a second sign, a lone "." or a
  // hexadecimal prefix is refused here, whatever from_chars would do with it.
  if (int_digits + frac_digits == 0) fail_wrapped("invalid float literal", kInvalid);
  std::size_t mantissa_end = i;
  std::int64_t exp10 = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) exp_negative = body[i++] == '-';
    std::size_t exp_digits = 0;
    while (i < body.size() && is_digit(body[i])) {
      // Digits beyond this size are checked but no longer added. The exponent is then far outside
      // the range of a double anyway, and stopping keeps it from overflowing 64 bits.
      if (exp10 < 1'000'000'000) exp10 = exp10 * 10 + (body[i] - '0');
      ++i, ++exp_digits;
    }
    if (exp_digits == 0) fail_wrapped("invalid float literal", kInvalid);
    if (exp_negative) exp10 = -exp10;
  }
  if (i != body.size()) fail_wrapped("invalid float literal", kInvalid);

  double v = 0;
  // The sign was removed beforehand because from_chars does not accept a leading "+"; it is put
  // back on return.
  auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the decimal magnitude.
    std::int64_t magnitude = exp10;
    std::size_t lead = 0;
    while (lead < mantissa_end && (body[lead] == '0' || body[lead] == '.')) ++lead;
    std::size_t point = int_digits;  // index of '.', or end of integer digits
    // Moves the exponent to the first nonzero digit. "123e400" gives 400 + 3 = 403 and becomes
    // infinity; "0.001e-400" has lead 4 and point 1, gives -400 - 2 = -402 and becomes zero.
    // parse_number then turns both outcomes into errors.
    if (lead < int_digits) magnitude += static_cast<std::int64_t>(point - lead);
    else magnitude -= static_cast<std::int64_t>(lead - point - 1);
    v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    fail_wrapped("invalid float literal", kInvalid);
  }
  return negative ? -v : v;
}

// ---- conversions ----------------------------------------------------------

bool is_integral_within(double x, double limit) { return std::trunc(x) == x && std::fabs(x) <= limit; }

std::string float_text(double x) { return json::plain_decimal(x); }

}  // namespace

// ---- text helpers -------------------------------------------------------

bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    // Texts are mostly ASCII: eight bytes at a time while they are.
    std::uint64_t word;
    // The length test comes first so that memcpy never reads past the end, and memcpy avoids an
    // unaligned load. The mask picks the top bit of each byte, which is clear in ASCII, so byte
    // order does not matter.
    if (i + sizeof word <= n && (std::memcpy(&word, p + i, sizeof word), (word & 0x8080808080808080u) == 0)) {
      i += sizeof word;
      continue;
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = utf8_sequence(p + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Returns a view into the caller's text, not a copy, so it must not outlive that text.
std::string_view trim(std::string_view text) {
  // Most texts are ASCII with no surrounding space: answer those at once.
  if (text.empty()) return text;
  auto front = static_cast<unsigned char>(text.front());
  auto back = static_cast<unsigned char>(text.back());
  if (front > 0x20 && front < 0x80 && back > 0x20 && back < 0x80) return text;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 1;
    if (!is_unicode_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = last_code_point(text, end);
    std::size_t len = 1;
    char32_t c = decode_at(text, start, len);
    // The decoded code point must reach exactly to end. In a space followed by a lone 0x80, the
    // step back lands on the space, whose length 1 falls short of end, so trimming stops and the
    // malformed byte is kept.
    if (start + len != end || !is_unicode_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// The value must lie between -2^63 and 2^64 - 1, because the narrowing casts are not checked. Zero
// and above take the unsigned form, as in signed_result.
Value integer_value(i128 v) {
  if (v >= 0) return Value(static_cast<std::uint64_t>(v));
  return Value(static_cast<std::int64_t>(v));
}

std::string i128_text(i128 v) {
  if (v == 0) return "0";
  bool negative = v < 0;
  // Negating as unsigned also works for the lowest 128-bit value, which has no positive
  // counterpart. At most 39 digits and a sign are written, from the back of the buffer, so 48
  // characters are enough.
  unsigned __int128 m = negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v)
                                 : static_cast<unsigned __int128>(v);
  std::array<char, 48> buf{};
  std::size_t i = buf.size();
  while (m) {
    buf[--i] = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  }
  if (negative) buf[--i] = '-';
  return std::string(buf.data() + i, buf.size() - i);
}

std::string quoted(std::string_view text) { return json::quoted(text); }

std::string json_text(const Value& v) { return json::dump(v.to_json()); }

json::Value Value::to_json() const {
  // The case numbers follow the order of the variant's alternatives. If that order changes they
  // must change too, or std::get throws.
  switch (v_.index()) {
    case 1: return json::Value(std::get<bool>(v_));
    case 2: return json::Value(std::get<std::uint64_t>(v_));
    case 3: return json::Value(std::get<std::int64_t>(v_));
    case 4: return json::Value(std::get<double>(v_));
    case 5: return json::Value(std::get<std::string>(v_));
    default: return json::Value(nullptr);
  }
}

std::string Value::dump() const { return json_text(*this); }

bool operator==(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) {
    // Exact across forms: integers as 128-bit, floats against their value.
    if (a.is_number_integer() && b.is_number_integer()) {
      // Widening keeps a signed -1 apart from the largest unsigned value, which share the same 64
      // bits.
      auto wide = [](const Value& v) -> i128 {
        return v.is_number_unsigned() ? static_cast<i128>(v.get<std::uint64_t>())
                                      : static_cast<i128>(v.get<std::int64_t>());
      };
      return wide(a) == wide(b);
    }
    return a.get<double>() == b.get<double>();
  }
  return a.v_ == b.v_;
}

bool is_integer_kind(std::string_view kind) {
  return kind == "Integer" || kind == "IntReg" || kind == "MaskedIntReg" || kind == "IntConverter";
}

bool is_text_kind(std::string_view kind) {
  return kind == "String" || kind == "StringReg" || kind == "Enumeration";
}

// ---- parsing ---------------------------------------------------------------

Value parse_integer(std::string_view text) { return parse_integer_trimmed(trim(text)); }

// Goes from the most exact reading to the least: hexadecimal, plain digits, other whole numbers,
// then floating point. "1e3" becomes the integer 1000, "0.5" a double, and
// "100000000000000000000", too big for 64 bits, a double as well.
Value parse_number(std::string_view text) {
  std::string_view s = trim(text);
  std::string_view unsigned_part = s;
  if (!unsigned_part.empty() && (unsigned_part.front() == '+' || unsigned_part.front() == '-')) {
    unsigned_part.remove_prefix(1);
  }
  if (unsigned_part.size() >= 2 && unsigned_part[0] == '0' && (unsigned_part[1] == 'x' || unsigned_part[1] == 'X')) {
    // Returning here keeps a bad or oversized hexadecimal text an error, with no second attempt as
    // a float.
    return parse_integer_trimmed(s);
  }
  if (auto plain = plain_decimal_integer(s)) return *plain;
  // Only texts that look like decimal numbers can be exact integers; the
  // others go straight to the float reader.
  if (s.find_first_not_of("+-0123456789.eE") == std::string_view::npos) {
    try {
      return parse_integer_trimmed(s);
    } catch (const Error&) {
      // not an exact integer: read it as a float below
    }
  }
  double v = read_float(s);
  // The float reader accepts the words inf and nan and yields infinity on overflow, so "nan" and
  // "1e400" are both stopped here.
  if (!std::isfinite(v)) fail("expected finite number");
  if (v == 0.0) {
    // Only digits before the exponent decide whether the text meant zero. "1e-400" underflows to
    // 0.0 but holds a 1, so it is refused instead of silently becoming 0.
    std::string_view mantissa = s.substr(0, s.find_first_of("eE"));
    if (mantissa.find_first_of("123456789") != std::string_view::npos) {
      fail("numeric value is too small to represent; enter 0 explicitly or a representable nonzero value");
    }
  }
  return Value(v);
}

Value parse_input(std::string_view name, std::string_view kind, std::string_view text) {
  // Text kinds are returned exactly as given, surrounding spaces included; the other kinds ignore
  // such spaces.
  if (is_text_kind(kind)) return Value(std::string(text));
  if (kind == "Boolean") {
    const std::string folded = sys::ascii_lower(trim(text));
    if (folded == "true" || folded == "1" || folded == "on") return Value(true);
    if (folded == "false" || folded == "0" || folded == "off") return Value(false);
    fail(fmt::format("{} must be true or false (also accepts 1/0 and on/off)", name));
  }
  if (kind == "Command") fail(fmt::format("use execute for command {}", name));
  if (is_integer_kind(kind)) {
    try {
      return parse_integer(text);
    } catch (const Error& e) {
      throw e.context(fmt::format("{} requires an exact integer", name));
    }
  }
  try {
    // A whole number typed for a floating-point kind stays an integer value here; check_range
    // converts it with as_f64 when it compares.
    return parse_number(text);
  } catch (const Error& e) {
    throw e.context(fmt::format("{} requires a finite number", name));
  }
}

// ---- conversions -----------------------------------------------------------

double as_f64(const Value& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  // The unsigned form is tested before is_number_integer, which holds for both integer forms. In
  // the other order, large unsigned values would be read as signed.
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  if (!v.is_number_float()) fail("expected numeric value");
  double x = v.get<double>();
  if (!std::isfinite(x)) fail("expected finite number");
  return x;
}

std::int64_t as_i64(const Value& v) {
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    if (u > 9223372036854775807ULL) fail("expected exact signed integer");
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (!v.is_number_float()) fail("expected numeric value");
  double x = v.get<double>();
  if (!std::isfinite(x)) fail("expected finite number");
  if (!is_integral_within(x, kTwo53)) fail("expected exact signed integer");
  return static_cast<std::int64_t>(x);
}

std::uint64_t as_u64(const Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // The signed form is refused even for a value that is not negative. Integers made by
  // signed_result or integer_value are signed only when below zero, so they lose nothing by this.
  if (v.is_number_integer()) fail("expected exact unsigned integer");
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (!v.is_number_float()) fail("expected numeric value");
  double x = v.get<double>();
  if (!std::isfinite(x)) fail("expected finite number");
  if (!is_integral_within(x, kTwo53) || x < 0) fail("expected exact unsigned integer");
  return static_cast<std::uint64_t>(x);
}

// Unlike as_i64 and as_u64, this refuses booleans. A float is accepted when it is whole and within
// 2^53, so 8.0 gives 8.
i128 as_integer(const Value& v) {
  if (v.is_number_unsigned()) return static_cast<i128>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<i128>(v.get<std::int64_t>());
  if (!v.is_number_float()) fail("expected an integer");
  double x = v.get<double>();
  if (!std::isfinite(x) || !is_integral_within(x, kTwo53)) fail("expected an exactly representable integer");
  return static_cast<i128>(x);
}

bool as_bool(const Value& v) {
  if (!v.is_boolean()) fail("expected boolean");
  return v.get<bool>();
}

bool numbers_equal(const Value& a, const Value& b) {
  bool a_int = a.is_number_integer();  // signed or unsigned form
  bool b_int = b.is_number_integer();
  if (a_int && b_int) return as_integer(a) == as_integer(b);
  if (!a_int && !b_int) return as_f64(a) == as_f64(b);
  const Value& integer = a_int ? a : b;
  const Value& other = a_int ? b : a;
  if (!other.is_number_float() && !other.is_boolean()) fail("expected numeric value");
  double x = as_f64(other);
  // The size limit keeps the cast to 128 bits defined. The float is converted to an integer and
  // not the reverse, because 9007199254740993 as a double would round to 9007199254740992 and seem
  // equal to it. A boolean counts as 1 or 0 here.
  if (std::trunc(x) != x || std::fabs(x) > kTwo64) return false;
  return static_cast<i128>(x) == as_integer(integer);
}

void check_range(std::string_view name, std::string_view kind, const Value& value,
                 const std::optional<Value>& min, const std::optional<Value>& max,
                 const std::optional<Value>& inc) {
  if (is_integer_kind(kind)) {
    i128 v;
    try {
      v = as_integer(value);
    } catch (const Error& e) {
      throw e.context(fmt::format("{} requires an integer", name));
    }
    std::optional<i128> lo, hi;
    if (min) lo = as_integer(*min);
    if (max) hi = as_integer(*max);
    // Contradictory bounds are reported before the value is compared; otherwise the user would be
    // told to enter a value that the other bound then refuses.
    if (lo && hi && *hi < *lo) fail(fmt::format("{} has invalid camera bounds", name));
    if (lo && v < *lo) {
      auto t = i128_text(*lo);
      fail(fmt::format("{} violates Min={}; enter {} or greater", name, t, t));
    }
    if (hi && v > *hi) {
      auto t = i128_text(*hi);
      fail(fmt::format("{} violates Max={}; enter {} or less", name, t, t));
    }
    if (inc) {
      i128 step = as_integer(*inc);
      if (step <= 0) fail(fmt::format("{} has invalid camera increment {}", name, i128_text(step)));
      i128 base = lo.value_or(0);
      // Steps count from Min, or from 0 when there is none. With Min 16 and increment 4, 18 leaves
      // a remainder of 2 and fails, while 20 passes. In 128 bits the subtraction cannot overflow
      // even when the value and the base use different forms.
      if ((v - base) % step != 0) {
        fail(fmt::format("{} requires increment {} from {}", name, i128_text(step), i128_text(base)));
      }
    }
    return;
  }
  // For the remaining kinds only the bounds are compared; inc is not looked at. as_f64 throws on
  // infinity and NaN, so neither can slip past the comparisons.
  double v = as_f64(value);
  std::optional<double> lo, hi;
  if (min) lo = as_f64(*min);
  if (max) hi = as_f64(*max);
  if (lo && hi && *lo > *hi) fail(fmt::format("{} has invalid camera bounds", name));
  if (lo && v < *lo) {
    auto t = float_text(*lo);
    fail(fmt::format("{} violates Min={}; enter {} or greater", name, t, t));
  }
  if (hi && v > *hi) {
    auto t = float_text(*hi);
    fail(fmt::format("{} violates Max={}; enter {} or less", name, t, t));
  }
}

// ---- register bytes ----------------------------------------------------------

std::uint64_t bytes_to_u64(std::span<const std::uint8_t> bytes, bool big_endian) {
  std::uint64_t v = 0;
  // At most the first eight bytes count, and an empty span gives 0. The bytes 01 02 read as 0x0102
  // in big-endian order and as 0x0201 in little-endian order.
  const std::size_t n = bytes.size() < 8 ? bytes.size() : 8;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = big_endian ? bytes[i] : bytes[n - 1 - i];
    v = (v << 8) | b;
  }
  return v;
}

std::vector<std::uint8_t> u64_to_bytes(std::uint64_t value, std::size_t length, bool big_endian) {
  // The result can be shorter than the length asked for, as it never exceeds eight bytes. Shorter
  // lengths keep the low-order bytes: 0x0102 with length 1 gives just 02.
  if (length > 8) length = 8;
  std::vector<std::uint8_t> out(length);
  for (std::size_t i = 0; i < length; ++i) {
    auto b = static_cast<std::uint8_t>(value >> (8 * i));
    out[big_endian ? length - 1 - i : i] = b;
  }
  return out;
}

// Matches the whole name, case included, against a fixed list; any other name gives false.
bool stream_locked(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kLocked = {
      "Width",        "Height",          "OffsetX",           "OffsetY",
      "VideoMode",    "PixelFormat",     "BinningVertical",   "BinningHorizontal",
      "DecimationVertical", "DecimationHorizontal",
  };
  for (auto n : kLocked) {
    if (n == name) return true;
  }
  return false;
}

bool values_equal(const json::Value& current, const json::Value& saved, std::optional<double> increment) {
  if (!current.is_number() || !saved.is_number()) return current == saved;
  if (!current.is_number_float() && !saved.is_number_float()) {
    return current.get<double>() == saved.get<double>();
  }
  const double a = current.get<double>(), b = saved.get<double>();
  double scale = 0;
  if (!std::isnan(a)) scale = std::max(scale, std::fabs(a));
  if (!std::isnan(b)) scale = std::max(scale, std::fabs(b));
  // Half an increment of slack lets a value that was rounded to the nearest step still match. With
  // increment 0.1, 10.0 and 10.04 differ by 0.04, within 0.05, and count as equal. A missing,
  // non-finite or non-positive increment adds nothing, which leaves only the relative tolerance.
  const double h = increment && std::isfinite(*increment) && *increment > 0 ? *increment / 2 : 0;
  // A NaN on either side makes the difference NaN, and the comparison is then false, so a NaN does
  // not even equal another NaN.
  return std::fabs(a - b) <= scale * 1e-9 + h;
}

}  // namespace rudivedava::genicam
