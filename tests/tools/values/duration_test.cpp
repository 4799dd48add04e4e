/*
 * Checks that millisecond counts and typed duration text convert into each other without loss. The
 * first test formats a number, parses the text and formats it again, while the next two feed the
 * parser tables of accepted and refused text. The last goes through values::duration, which takes
 * a field name and a minimum as well and returns the number with its canonical text.
 */
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tools/duration.hpp"
#include "tools/values/values.hpp"

namespace rudivedava::tools {
namespace {

// Equals 3652.5 days of 86'400'000 ms, or ten years of 365.25 days, so 3652d12h is exactly the
// limit.
constexpr std::uint64_t kTenYears = 315'576'000'000;

TEST(DurationField, FormatOfParseIsTheCanonicalTextFromOneMillisecondToTenYears) {
  std::mt19937_64 rng(7);
  std::vector<std::uint64_t> values = {1, 999, 1000, 59'999, 60'000, 3'600'000, 86'400'000, 90'061'001, kTenYears - 1, kTenYears};
  // The remainder runs from 0 to kTenYears - 1. Adding 1 keeps out zero, which formats as 0s but
  // is refused on parsing, and lets the limit itself occur.
  for (int i = 0; i < 20'000; ++i) values.push_back(1 + rng() % kTenYears);
  // Values made of one or two units, where a wrong carry would show.
  for (int i = 0; i < 2'000; ++i) values.push_back((1 + rng() % 3652) * 86'400'000 + (rng() % 24) * 3'600'000);
  for (std::uint64_t v : values) {
    const std::string text = format_duration_field(v);
    const auto back = parse_duration_field(text);
    // The streamed part runs only when the assertion fails, so back.error() is not read while a
    // value is present.
    ASSERT_TRUE(back) << v << " " << text << ": " << back.error();
    ASSERT_EQ(*back, v) << text;
    ASSERT_EQ(format_duration_field(*back), text);
  }
  EXPECT_EQ(format_duration_field(0), "0s");
  EXPECT_EQ(format_duration_field(86'400'000), "1d");
  EXPECT_EQ(format_duration_field(90'500), "1m30s500ms");
  EXPECT_EQ(format_duration_field(90'061'001), "1d1h1m1s1ms");
}

TEST(DurationField, ReadsUnitsAsWordsInAnyCaseWithBlanks) {
  // Digits may be missing on one side of the point, and a zero unit is fine when the total is not
  // zero: 0h30m gives 1'800'000.
  const std::pair<const char*, std::uint64_t> rows[] = {
      {"1 hour 30 minutes", 5'400'000}, {"1H30M", 5'400'000}, {"1h 30m", 5'400'000}, {"90min", 5'400'000},
      {"90 S", 90'000}, {"0h30m", 1'800'000}, {"1.5h", 5'400'000}, {".5s", 500}, {"5.h", 18'000'000},
      {"2 days 3 hrs", 183'600'000}, {" 250ms ", 250}, {"\u00a01 sec\u3000", 1'000}, {"3652d12h", kTenYears},
  };
  for (const auto& [text, ms] : rows) {
    const auto got = parse_duration_field(text);
    ASSERT_TRUE(got) << text << ": " << got.error();
    EXPECT_EQ(*got, ms) << text;
  }
}

TEST(DurationField, RefusalsSayWhatToWrite) {
  const std::string example = "for example 90s, 15m or 1h30m.";
  // The rows also fix which message wins. A blank does not join digits, so "1 0s" lacks a unit
  // instead of reading as 10s. 99999999999999999999d exceeds 64 bits and must still be reported as
  // too long, not wrap to a small value.
  const std::pair<const char*, std::string> rows[] = {
      {"", "Enter a duration, " + example},
      {"   ", "Enter a duration, " + example},
      {"90", "Add a unit, " + example},
      {"1 0s", "Add a unit, " + example},
      {"5µs", "Add a unit, " + example},
      {"1.5.5s", "Write the duration as a number and a unit, " + example},
      {"..s", "Write the duration as a number and a unit, " + example},
      {"-5s", "Write the duration as a number and a unit, " + example},
      {"0.000000000000000000001s", "Write the duration as a number and a unit, " + example},
      {"5w", "Use the units ms, s, m, h or d, " + example},
      {"1msec", "Use the units ms, s, m, h or d, " + example},
      {"30m1h", "Write each unit once, from largest to smallest, for example 1h30m."},
      {"1h1h", "Write each unit once, from largest to smallest, for example 1h30m."},
      {"0.0001s", "Use whole milliseconds, for example 1.5s."},
      {"0.5ms", "Use whole milliseconds, for example 1.5s."},
      {"3652d12h1ms", "Choose a duration of at most 10 years."},
      {"3653d", "Choose a duration of at most 10 years."},
      {"99999999999999999999d", "Choose a duration of at most 10 years."},
      {"0s", "Choose a duration longer than zero."},
      {"0.0s", "Choose a duration longer than zero."},
      {"0h0m", "Choose a duration longer than zero."},
  };
  for (const auto& [text, message] : rows) {
    const auto got = parse_duration_field(text);
    ASSERT_FALSE(got) << text << " read as " << *got;
    EXPECT_EQ(got.error(), message) << text;
  }
}

TEST(DurationValue, MinimumAndCanonicalText) {
  const auto ok = values::duration("timeout", "2S", 1'000);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::pair<std::uint64_t, std::string>{2'000, "2s"}));
  EXPECT_EQ(values::duration("every", "1 hour 30 minutes", 1)->second, "1h30m");
  // The minimum is in milliseconds and the message prints it in canonical form, so 1'000 appears
  // as 1s.
  const auto short_one = values::duration("timeout", "500ms", 1'000);
  ASSERT_FALSE(short_one);
  EXPECT_EQ(short_one.error(), (Issue{IssueCode::usage, Severity::error, std::string("timeout"), "Choose a duration of at least 1s."}));
  EXPECT_EQ(values::duration("duration", "x", 1).error().field, "duration");
}

}  // namespace
}  // namespace rudivedava::tools
