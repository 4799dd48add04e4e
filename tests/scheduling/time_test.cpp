/*
 * Checks how durations, start times and whole schedules are read, and the exact text of each
 * refusal. The parsers return a result holding either milliseconds or an error, which one helper
 * flattens to a string so that a table row can expect either. The schedule checks throw instead,
 * and there "ok" stands for no exception. Several rows break more than one rule or sit right on a
 * limit, so they also fix the order of the checks and the exact bounds.
 */
#include "scheduling/time.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"

namespace rudivedava::scheduling {
namespace {

// Works for a result type that tests true on success and offers error() otherwise. It uses the
// full text of the error, including a cause appended to the message.
template <class R>
std::string outcome(const R& r) {
  return r ? std::to_string(*r) : r.error().text();
}

constexpr const char* kUnit = "duration unit must be ms, s, m, h or d";
constexpr const char* kNumber = "duration needs a decimal number and optional ms/s/m/h/d suffix (for example 30s or 5m)";
constexpr const char* kPlaces = "duration has too many decimal places";
constexpr const char* kWhole = "duration must resolve to a whole number of milliseconds";
constexpr const char* kLarge = "duration is too large";
constexpr const char* kRange = "duration must be 1ms..10 years";

// A bare number counts as seconds, so "30" equals "30s". The range is checked last:
// 18446744073709551615 with ms fits 64 bits and is out of range, but with s the factor 1000
// overflows and it is too large. 3652.5 days make exactly 315576000000 ms, the upper bound, and
// one more millisecond is refused.
TEST(ParseDuration, ReadsAmountsUnitsAndEveryRefusal) {
  struct Case {
    const char* text;
    std::string want;
  };
  const Case cases[] = {
      {"30s", "30000"},
      {"30", "30000"},
      {" 5m\t", "300000"},
      {"\xC2\xA0" "2h", "7200000"},  // Unicode white space is trimmed too
      {"1d", "86400000"},
      {"1ms", "1"},
      {"1.5s", "1500"},
      {".5", "500"},
      {"5.", "5000"},
      {"0.0010s", "1"},
      {"1.000000000000000000000000000s", "1000"},  // trailing zeros never count
      {"3652.5d", "315576000000"},
      {"315576000000ms", "315576000000"},
      {"30 s", kUnit},
      {"5M", kUnit},
      {"-5s", kUnit},
      {"1e3", kUnit},
      {"", kNumber},
      {"s", kNumber},
      {".", kNumber},
      {"1.2.3", kNumber},
      {"0.00000000000000000001", kPlaces},
      {"1.5ms", kWhole},
      {"0.0001", kWhole},
      {"0.9999999999999999999d", kWhole},  // no overflow on the way
      {"99999999999999999999", kLarge},
      {"18446744073709551615s", kLarge},
      {"18446744073709551615ms", kRange},
      {"0", kRange},
      {"0.000s", kRange},
      {"315576000001ms", kRange},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(parse_duration(c.text)), c.want) << '"' << c.text << '"';
  EXPECT_EQ(parse_duration("x").error().category(), Category::usage);
}

// Parts that are zero are skipped, except that zero itself gives "0 ms". 90061001 is 86400000 +
// 3600000 + 60000 + 1000 + 1, one of each unit. Days are the largest unit, so they grow without
// limit up to the 64-bit maximum.
TEST(FormatDuration, WritesTheNonZeroPartsLargestFirst) {
  EXPECT_EQ(format_duration(0), "0 ms");
  EXPECT_EQ(format_duration(1), "1 ms");
  EXPECT_EQ(format_duration(600000), "10 min");
  EXPECT_EQ(format_duration(90000), "1 min 30 s");
  EXPECT_EQ(format_duration(86400000), "1 d");
  EXPECT_EQ(format_duration(90061001), "1 d 1 h 1 min 1 s 1 ms");
  EXPECT_EQ(format_duration(std::numeric_limits<std::uint64_t>::max()), "213503982334 d 14 h 25 min 51 s 615 ms");
}

constexpr const char* kAt = "--at needs an RFC3339 time with timezone, for example 2026-10-05T09:00:00-04:00";

// The offset is subtracted to reach UTC: 09:00 at -04:00 and 13:00Z are the same instant. The
// epoch check applies after that, so 00:30 at +01:00 on the first day of 1970 falls 30 minutes too
// early. Fractions must come to whole milliseconds, and .0010000 does.
TEST(ParseAt, ReadsOffsetsFractionsAndRefusesWithTheFixedTexts) {
  struct Case {
    const char* text;
    std::string want;
  };
  const std::string at = kAt;
  const Case cases[] = {
      {"2026-10-05T09:00:00-04:00", "1791205200000"},
      {"2026-10-05T13:00:00Z", "1791205200000"},
      {"1970-01-01T00:00:00Z", "0"},
      {"1970-01-01T01:00:00+01:00", "0"},
      {"1970-01-01T00:00:00.001Z", "1"},
      {"1970-01-01T00:00:00.0010000z", "1"},
      {"2024-02-29t12:00:00.5Z", "1709208000500"},
      {"2024-02-29 12:00:00.5Z", "1709208000500"},
      {"1999-12-31T23:59:60Z", "946684800000"},  // a leap second reads as the next second
      {"1970-01-01T00:00:00.0001Z", "schedule time must resolve to a whole number of milliseconds"},
      {"1969-12-31T23:59:59.999Z", "schedule time precedes Unix epoch"},
      {"1970-01-01T00:30:00+01:00", "schedule time precedes Unix epoch"},
      {"2026-10-05T09:00:00", at + ": premature end of input"},
      {"2026-10-05", at + ": premature end of input"},
      {"2026-10-05T09:00:00+0400", at + ": input contains invalid characters"},
      {"2026-10-05T09:00:00.Z", at + ": input contains invalid characters"},
      {"tomorrow", at + ": input contains invalid characters"},
      {"2026-10-05T09:00:00Z ", at + ": trailing input"},
      {"2023-02-29T00:00:00Z", at + ": input is out of range"},
      {"2026-13-01T00:00:00Z", at + ": input is out of range"},
      {"2026-10-05T24:00:00Z", at + ": input is out of range"},
      {"2026-10-05T09:00:00+24:00", at + ": input is out of range"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(parse_at(c.text)), c.want) << '"' << c.text << '"';
  EXPECT_EQ(parse_at("x").error().category(), Category::usage);
  // message() is the fixed sentence alone, while text(), used in the table, adds the cause after a
  // colon.
  EXPECT_EQ(parse_at("x").error().message(), kAt);
}

// The last frame falls at first + (count - 1) * interval, with first raised to now if it lies in
// the past. Two frames ten years apart starting at 0 therefore end exactly on the bound, and
// starting at now + 1 they end one millisecond past it.
TEST(ValidateSchedule, RefusesCountsIntervalsAndSpansInOrder) {
  // A fixed clock is passed in, so the rows at the bound are exact to the millisecond.
  constexpr std::uint64_t now = 1'000'000;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t first, interval, count;
    const char* want;
  };
  // Count is checked before interval, as the row with both wrong shows. A sum beyond 64 bits has
  // its own message: max - 5 plus 10 overflows, while max with a single frame adds nothing and is
  // refused for its span.
  const Case cases[] = {
      {0, 0, 1, "ok"},
      {0, kTenYearsMs, 2, "ok"},  // the first frame moves up to now; the last lands on the bound
      {now + 1, kTenYearsMs, 2, "all scheduled frames must fall within 10 years"},
      {max, 0, 1, "all scheduled frames must fall within 10 years"},
      {0, kTenYearsMs, 100000, "all scheduled frames must fall within 10 years"},
      {0, 0, 100000, "ok"},
      {0, 0, 0, "count must be 1..100000"},
      {0, max, 100001, "count must be 1..100000"},
      {0, kTenYearsMs + 1, 1, "interval must be at most 10 years"},
      {max - 5, 10, 2, "capture schedule timestamp overflows"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rdv_fixtures::error_of([&] { validate_schedule_at(c.first, c.interval, c.count, now); }, "ok"), c.want)
        << c.first << " " << c.interval << " " << c.count;
  }
}

// Only the bare "-" means standard output; "./-" names a file and passes.
TEST(CheckScheduleOutput, RefusesStandardOutputOnly) {
  for (const auto& [output, want] : std::vector<std::pair<std::string, std::string>>{
           {"-", "scheduled capture requires a file or directory"},
           {"shots/", "ok"},
           {"shots/{seq}.png", "ok"},
           {"./-", "ok"},
       }) {
    EXPECT_EQ(rdv_fixtures::error_of([&] { check_schedule_output(output); }, "ok"), want) << output;
  }
}

TEST(NowMs, ReadsTheWallClock) {
  const std::uint64_t a = now_ms();
  // Also catches a wrong unit, since a count in seconds would be about a thousand times too small.
  EXPECT_GT(a, 1'700'000'000'000u);  // after 2023
  EXPECT_GE(now_ms(), a);
}

}  // namespace
}  // namespace rudivedava::scheduling
