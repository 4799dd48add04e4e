/*
 * Checks how camera feature values are read from text, converted between number forms, compared,
 * held to limits and packed into register bytes. Most tests walk a table of inputs and expected
 * strings, turning a result or a caught Error into one string, so accepted and refused input go
 * through the same comparison. Two helpers carry this: one renders a value with a tag for its
 * number form, the other runs a callable and returns its error text. The tests share no state and
 * need no order among themselves.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "genicam/value.hpp"

using namespace rudivedava;
using genicam::Value;

namespace {

// The error text with its causes ("outer: cause"), or "(accepted)".
template <class F>
std::string failure(F&& f) {
  // Catches Error alone, so an exception of an unrelated type leaves the helper and fails the test
  // instead of being compared as text.
  try {
    f();
  } catch (const Error& e) {
    return e.text();
  }
  // Reached when the callable returned normally. The parentheses keep the marker apart from the
  // error messages expected in these tables.
  return "(accepted)";
}

// The parameter type of each helper picks the Value constructor, so u(0), s(0) and d(0.0) start
// from different C++ types although the number is the same. A bare literal would leave that choice
// to overload resolution.
Value u(std::uint64_t v) { return Value(v); }
Value s(std::int64_t v) { return Value(v); }
Value d(double v) { return Value(v); }

// The kind of number a value holds, for exact comparisons.
std::string form(const Value& v) {
  // The prefix tells apart results that print the same digits: 25 held as unsigned gives "u:25",
  // held as a double it starts with "f:". The unsigned test comes first, so a value that passes it
  // is tagged "u:" whatever the signed test would say.
  if (v.is_number_unsigned()) return "u:" + std::to_string(v.get<std::uint64_t>());
  if (v.is_number_integer()) return "i:" + std::to_string(v.get<std::int64_t>());
  if (v.is_number_float()) return "f:" + json::format_double(v.get<double>());
  // Booleans and strings end up here as JSON text. Strings keep their quotes, so the text "true"
  // cannot pass for the boolean true.
  return v.dump();
}

}  // namespace

TEST(FeatureValue, ParseInputByKind) {
  struct Case {
    const char* kind;
    const char* text;
    const char* result;  // form() of the value, or the error text
  };
  // The kind decides how the same text is treated. Booleans ignore case and outer blanks, while
  // strings and enumeration names keep their blanks. "2.50e1" for a Converter is exactly 25 and
  // comes back as an unsigned integer, whereas "25e-1" stays the double 2.5. A command refuses
  // both empty and nonempty text.
  const Case cases[] = {
      {"Boolean", "  ON ", "true"},
      {"Boolean", "Off", "false"},
      {"Boolean", "TRUE", "true"},
      {"Boolean", "1", "true"},
      {"Boolean", "0", "false"},
      {"Boolean", "yes", "Gamma must be true or false (also accepts 1/0 and on/off)"},
      {"Boolean", "2", "Gamma must be true or false (also accepts 1/0 and on/off)"},
      {"String", "  padded  ", "\"  padded  \""},
      {"Enumeration", " Mono8", "\" Mono8\""},
      {"StringReg", "", "\"\""},
      {"Command", "", "use execute for command Gamma"},
      {"Command", "1", "use execute for command Gamma"},
      {"Integer", "0x10", "u:16"},
      {"IntReg", "1.5", "Gamma requires an exact integer: fractional values are not allowed"},
      {"MaskedIntReg", "abc", "Gamma requires an exact integer: expected a decimal or hexadecimal integer"},
      {"Float", "2.5", "f:2.5"},
      {"Float", "25e-1", "f:2.5"},
      {"Converter", "2.50e1", "u:25"},
      {"SwissKnife", "nan", "Gamma requires a finite number: expected finite number"},
      {"Float", "1_000",
       "Gamma requires a finite number: invalid numeric value: invalid float literal"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = form(genicam::parse_input("Gamma", c.kind, c.text));
    } catch (const Error& e) {
      // Uses the full text with its causes, because the reason after the colon is part of what
      // this table pins.
      got = e.text();
    }
    EXPECT_EQ(got, c.result) << c.kind << " " << c.text;
  }
}

TEST(FeatureValue, ParseInteger) {
  struct Case {
    const char* text;
    const char* result;  // form(), or the outermost message
  };
  // Digits and exponent are weighed exactly: "1200e-2" is 12, but "1234e-2" would be 12.34 and is
  // refused. After "0x" an "e" is a digit, so "0x1e5" is 256 + 224 + 5 = 485. A zero stays zero
  // under a huge exponent, and "-0" becomes unsigned. 1e19 still fits in 64 unsigned bits, 1e20
  // does not.
  const Case cases[] = {
      {"0x1F", "u:31"},
      {"0X1f", "u:31"},
      {"-0x10", "i:-16"},
      {"0x+10", "u:16"},
      {"0x1e5", "u:485"},
      {"0x0000000000000000000ff", "u:255"},
      {"0xFFFFFFFFFFFFFFFF", "u:18446744073709551615"},
      {"0x", "invalid hexadecimal integer or integer overflow"},
      {"0x-1", "invalid hexadecimal integer or integer overflow"},
      {"0x10000000000000000", "invalid hexadecimal integer or integer overflow"},
      {"0x1.5", "invalid hexadecimal integer or integer overflow"},
      {"1.5e1", "u:15"},
      {"1200e-2", "u:12"},
      {"1234e-2", "fractional values are not allowed"},
      {".5", "fractional values are not allowed"},
      {"5.", "u:5"},
      {".", "expected a decimal or hexadecimal integer"},
      {"", "expected a decimal or hexadecimal integer"},
      {"  \t\u00a0 ", "expected a decimal or hexadecimal integer"},
      {"1.2.3", "expected a decimal or hexadecimal integer"},
      {"+-5", "expected a decimal or hexadecimal integer"},
      {"1e2e3", "invalid integer exponent"},
      {"1e", "invalid integer exponent"},
      {"1e99999999999", "invalid integer exponent"},
      {"1e19", "u:10000000000000000000"},
      {"1e20", "integer overflow"},
      {"18446744073709551615", "u:18446744073709551615"},
      {"18446744073709551616", "integer overflow"},
      {"-9223372036854775808", "i:-9223372036854775808"},
      {"-9223372036854775809", "signed integer overflow"},
      {"-0", "u:0"},
      {"0e999", "u:0"},
      {"-0.000e-7", "u:0"},
      {"\u2003 42\n", "u:42"},
      // Overlong encodings of a space (C0 A0) and of U+00A0 are not white space.
      {"\xc0\xa0" "5", "expected a decimal or hexadecimal integer"},
      {"5\xe0\x82\xa0", "expected a decimal or hexadecimal integer"},
      {"+7", "u:7"},
      {"00000000000000000000000000000001", "u:1"},
      {"1e2000000000", "integer overflow"},
      {"1e-2000000000", "fractional values are not allowed"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = form(genicam::parse_integer(c.text));
    } catch (const Error& e) {
      // Compares the outermost message alone; whether a cause hangs below it is left to the test
      // of causes that follows.
      got = e.message();
    }
    EXPECT_EQ(got, c.result) << "text: " << c.text;
  }
}

// The helper returns the message joined with its causes. A result that differs from the bare
// message therefore shows an attached cause, and an equal one shows there is none.
TEST(FeatureValue, ParseIntegerCauses) {
  // Overflow from reading carries the reading failure; overflow from the
  // exponent does not.
  EXPECT_NE(failure([] { genicam::parse_integer("18446744073709551616"); }), "integer overflow");
  // The digit "1" reads without trouble and the overflow appears on scaling by the exponent, so
  // there is no reading failure to attach.
  EXPECT_EQ(failure([] { genicam::parse_integer("1e20"); }), "integer overflow");
  EXPECT_EQ(failure([] { genicam::parse_integer("1e2e3"); }), "invalid integer exponent");
  EXPECT_NE(failure([] { genicam::parse_integer("1e"); }), "invalid integer exponent");
  EXPECT_NE(failure([] { genicam::parse_integer("0x"); }), "invalid hexadecimal integer or integer overflow");
}

TEST(FeatureValue, ParseNumber) {
  struct Case {
    const char* text;
    const char* result;
  };
  // Whole numbers that fit 64 bits stay integers; larger ones turn into doubles, as
  // 18446744073709551616 does, one above the unsigned maximum. "1e-310" is still representable and
  // is kept. "1e-400" would round to zero and is refused, since its digits are not zero, while
  // "0e-400" is a real zero and passes.
  const Case cases[] = {
      {"1e30", "f:1e+30"},
      {"0.1", "f:0.1"},
      {"0.5", "f:0.5"},
      {"2.50e1", "u:25"},
      {"-0", "u:0"},
      {"-12", "i:-12"},
      {"+.5", "f:0.5"},
      {"1e-310", "f:1e-310"},
      {"1e-400", "numeric value is too small to represent; enter 0 explicitly or a representable nonzero value"},
      {"-0.0001e-400",
       "numeric value is too small to represent; enter 0 explicitly or a representable nonzero value"},
      {"0e-400", "u:0"},
      {"0.0e5", "u:0"},
      {"1e400", "expected finite number"},
      {"inf", "expected finite number"},
      {"-Infinity", "expected finite number"},
      {"NaN", "expected finite number"},
      {"1_000", "invalid numeric value"},
      {"1.2.3", "invalid numeric value"},
      {"e5", "invalid numeric value"},
      {"1e", "invalid numeric value"},
      {"nan(1)", "invalid numeric value"},
      {"", "invalid numeric value"},
      {"0x", "invalid hexadecimal integer or integer overflow"},
      {"-0x1g", "invalid hexadecimal integer or integer overflow"},
      {"0x20", "u:32"},
      {"18446744073709551616", "f:1.8446744073709552e+19"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = form(genicam::parse_number(c.text));
    } catch (const Error& e) {
      got = e.message();
    }
    EXPECT_EQ(got, c.result) << "text: " << c.text;
  }
  // The table sees the outer message only, so the cause behind it is checked here.
  EXPECT_EQ(failure([] { genicam::parse_number("1_000"); }), "invalid numeric value: invalid float literal");
}

TEST(FeatureValue, Conversions) {
  struct Case {
    const char* op;
    Value v;
    const char* result;
  };
  // Doubles convert to i64 up to 9007199254740992, which is 2^53; the next even value is refused
  // although a double holds it exactly. Booleans count as 0 or 1 for i64, u64 and f64, but
  // as_integer refuses them. In the other direction as_bool takes no number, not even 1.
  const Case cases[] = {
      {"i64", u(9223372036854775808ULL), "expected exact signed integer"},
      {"i64", u(9223372036854775807ULL), "9223372036854775807"},
      {"i64", d(2.5), "expected exact signed integer"},
      {"i64", d(9007199254740992.0), "9007199254740992"},
      {"i64", d(9007199254740994.0), "expected exact signed integer"},
      {"i64", Value(true), "1"},
      {"i64", Value("5"), "expected numeric value"},
      {"i64", Value(nullptr), "expected numeric value"},
      {"u64", s(-1), "expected exact unsigned integer"},
      {"u64", d(3.0), "3"},
      {"u64", d(-1.0), "expected exact unsigned integer"},
      {"u64", Value(false), "0"},
      {"f64", u(3), "3"},
      {"f64", Value(true), "1"},
      {"f64", Value("x"), "expected numeric value"},
      {"int", u(18446744073709551615ULL), "18446744073709551615"},
      {"int", s(-5), "-5"},
      {"int", d(64.5), "expected an exactly representable integer"},
      {"int", d(1e300), "expected an exactly representable integer"},
      {"int", Value(true), "expected an integer"},
      {"bool", Value(true), "1"},
      {"bool", u(1), "expected boolean"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      // Exactly one branch matches each row. A misspelled op would leave the result empty and fail
      // the comparison.
      std::string op = c.op;
      if (op == "i64") got = std::to_string(genicam::as_i64(c.v));
      if (op == "u64") got = std::to_string(genicam::as_u64(c.v));
      if (op == "f64") got = json::plain_decimal(genicam::as_f64(c.v));
      // The integer result is wider than 64 bits, so it has its own text function; std::to_string
      // has no overload for it.
      if (op == "int") got = genicam::i128_text(genicam::as_integer(c.v));
      if (op == "bool") got = std::to_string(genicam::as_bool(c.v));
    } catch (const Error& e) {
      got = e.text();
    }
    EXPECT_EQ(got, c.result) << c.op << " " << c.v.dump();
  }
}

TEST(FeatureValue, NumbersEqual) {
  EXPECT_TRUE(genicam::numbers_equal(u(5), d(5.0)));
  EXPECT_TRUE(genicam::numbers_equal(Value(true), u(1)));
  EXPECT_TRUE(genicam::numbers_equal(s(-3), d(-3.0)));
  EXPECT_TRUE(genicam::numbers_equal(u(0), s(0)));
  EXPECT_TRUE(genicam::numbers_equal(d(0.5), d(0.5)));
  // Converting the integer to double would round 2^53 + 1 down to 2^53 and make these equal. The
  // next line has the same trap at 2^64.
  EXPECT_FALSE(genicam::numbers_equal(u(9007199254740993ULL), d(9007199254740992.0)));
  EXPECT_FALSE(genicam::numbers_equal(u(18446744073709551615ULL), d(18446744073709551616.0)));
  EXPECT_FALSE(genicam::numbers_equal(u(2), d(2.5)));
  // Both sides have the same 64 bits set, so a plain cast between signed and unsigned would call
  // them equal.
  EXPECT_FALSE(genicam::numbers_equal(u(18446744073709551615ULL), s(-1)));
  // A side that is no number raises an error, on the left or the right, instead of comparing
  // unequal.
  EXPECT_EQ(failure([] { genicam::numbers_equal(u(1), Value("1")); }), "expected numeric value");
  EXPECT_EQ(failure([] { genicam::numbers_equal(Value("a"), d(1.0)); }), "expected numeric value");
}

TEST(FeatureValue, CheckRangeIntegerKinds) {
  struct Case {
    Value value;
    std::optional<Value> min, max, inc;
    const char* result;
  };
  const std::optional<Value> none;
  // Steps count from Min, or from 0 without one: 100 - 16 = 84 is no multiple of 16, while 96 is.
  // Limits are reported before the step, so 4100 names Max although it is off the grid too.
  // Crossed bounds are reported ahead of the value's own violation, as 20 against Min 30 and Max
  // 10 shows.
  const Case cases[] = {
      {u(4096), u(16), u(4096), u(16), "(accepted)"},
      {u(4100), u(16), u(4096), u(16), "Width violates Max=4096; enter 4096 or less"},
      {u(100), u(16), u(4096), u(16), "Width requires increment 16 from 16"},
      {u(8), u(16), u(4096), u(16), "Width violates Min=16; enter 16 or greater"},
      {u(100), none, none, u(16), "Width requires increment 16 from 0"},
      {u(96), none, none, u(16), "(accepted)"},
      {u(100), none, none, u(0), "Width has invalid camera increment 0"},
      {u(100), none, none, s(-4), "Width has invalid camera increment -4"},
      {d(64.5), u(16), none, none, "Width requires an integer: expected an exactly representable integer"},
      {Value("64"), none, none, none, "Width requires an integer: expected an integer"},
      {u(20), u(30), u(10), none, "Width has invalid camera bounds"},
      {s(-9223372036854775807LL - 1), s(-9223372036854775807LL - 1), u(18446744073709551615ULL), u(3),
       "(accepted)"},
      // The grid is counted in 128 bits: these differences overflow 64.
      {u(18446744073709551615ULL), s(-9223372036854775807LL), none, u(2), "(accepted)"},
      {u(18446744073709551614ULL), s(-9223372036854775807LL), none, u(2),
       "Width requires increment 2 from -9223372036854775807"},
      {u(5), d(1.5), none, none, "expected an exactly representable integer"},
      {d(32.0), d(16.0), d(64.0), d(16.0), "(accepted)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] { genicam::check_range("Width", "Integer", c.value, c.min, c.max, c.inc); }), c.result)
        << c.value.dump();
  }
}

TEST(FeatureValue, CheckRangeFloatKinds) {
  struct Case {
    const char* kind;
    Value value;
    std::optional<Value> min, max, inc;
    const char* result;
  };
  const std::optional<Value> none;
  // These kinds ignore the increment, so neither 0 nor a string there matters. Limits are printed
  // in plain decimals, 0.0000001 and not an exponent form. IntSwissKnife is checked this way too,
  // with true counting as 1 between 0 and 1.
  const Case cases[] = {
      {"Float", u(10), d(0.5), d(10.0), none, "(accepted)"},
      {"Float", d(0.5), d(0.5), d(10.0), none, "(accepted)"},
      {"Float", d(10.5), d(0.5), d(10.0), none, "Gain violates Max=10; enter 10 or less"},
      {"Float", d(0.25), d(0.5), d(10.0), none, "Gain violates Min=0.5; enter 0.5 or greater"},
      {"Float", d(0.0), d(0.0000001), none, none, "Gain violates Min=0.0000001; enter 0.0000001 or greater"},
      {"Float", d(3.3), d(0.5), d(10.0), u(0), "(accepted)"},
      {"Float", d(3.3), none, none, Value("junk"), "(accepted)"},
      {"Float", Value("x"), d(0.5), d(10.0), none, "expected numeric value"},
      {"Converter", d(1.0), Value(nullptr), none, none, "expected numeric value"},
      {"IntSwissKnife", Value(true), u(0), u(1), none, "(accepted)"},
      {"Float", d(5.0), d(10.0), d(0.5), none, "Gain has invalid camera bounds"},
      {"FloatReg", d(-1.0), s(-2), s(-1), none, "(accepted)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] { genicam::check_range("Gain", c.kind, c.value, c.min, c.max, c.inc); }), c.result)
        << c.kind << " " << c.value.dump();
  }
}

TEST(FeatureValue, RegisterBytes) {
  const std::vector<std::uint8_t> b = {0x12, 0x34};
  // The flag true means the most significant byte comes first.
  EXPECT_EQ(genicam::bytes_to_u64(b, true), 0x1234u);
  EXPECT_EQ(genicam::bytes_to_u64(b, false), 0x3412u);
  EXPECT_EQ(genicam::bytes_to_u64({}, true), 0u);
  const std::vector<std::uint8_t> all = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(genicam::bytes_to_u64(all, true), 0xFFFFFFFFFFFFFFFEull);
  // A length too short for the number keeps its low bytes: 0x1234 in one byte leaves 0x34, without
  // an error.
  EXPECT_EQ(genicam::u64_to_bytes(0x1234, 1, true), std::vector<std::uint8_t>{0x34});
  // Spare bytes are zeros on the most significant side, in front for big-endian and at the end for
  // little-endian.
  EXPECT_EQ(genicam::u64_to_bytes(0x1234, 4, true), (std::vector<std::uint8_t>{0, 0, 0x12, 0x34}));
  EXPECT_EQ(genicam::u64_to_bytes(0x1234, 4, false), (std::vector<std::uint8_t>{0x34, 0x12, 0, 0}));
  EXPECT_TRUE(genicam::u64_to_bytes(0x1234, 0, false).empty());
  // Eight bytes hold a full 64-bit number, so packing and unpacking in the same byte order must
  // give it back unchanged.
  for (std::uint64_t v : {0ull, 1ull, 0x0102030405060708ull, ~0ull}) {
    for (bool be : {true, false}) EXPECT_EQ(genicam::bytes_to_u64(genicam::u64_to_bytes(v, 8, be), be), v);
  }
}

TEST(FeatureValue, StreamLockedAndTextHelpers) {
  EXPECT_TRUE(genicam::stream_locked("Width"));
  EXPECT_TRUE(genicam::stream_locked("DecimationHorizontal"));
  // Names are matched with their case, so "width" is not the locked "Width".
  EXPECT_FALSE(genicam::stream_locked("width"));
  EXPECT_FALSE(genicam::stream_locked("ExposureTime"));
  // Unicode white space is trimmed at both ends, and the space between "a" and "b" stays.
  EXPECT_EQ(genicam::trim("\u3000\u2028 a b\t\u0085"), "a b");
  EXPECT_EQ(genicam::trim("\xff "), "\xff");
  // The kept bytes are overlong forms of a space and of U+2000. A lax decoder would take them for
  // white space and trim them.
  EXPECT_EQ(genicam::trim(" \xc0\xa0x\xf0\x82\x80\x80 "), "\xc0\xa0x\xf0\x82\x80\x80");
  EXPECT_EQ(genicam::quoted("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u{1}\"");
  EXPECT_TRUE(genicam::valid_utf8("h\u00e9llo \U0001F600"));
  EXPECT_FALSE(genicam::valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(genicam::valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(genicam::valid_utf8("\xe2\x82"));      // truncated
}
