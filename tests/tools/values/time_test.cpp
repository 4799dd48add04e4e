// Clock and calendar times against a fixed present: in UTC, at a fixed
// offset, and in Europe/Berlin across both daylight-saving changes of 2026
// (03-29 02:00 skips to 03:00, 10-25 03:00 goes back to 02:00).

#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/scoped_env.hpp"
#include "tools/values/values.hpp"

namespace rudivedava::tools::values {
namespace {

// The fixed present for most tests, so no result depends on the real clock.
constexpr std::int64_t k16hUtc = 1'792'339'200'000;  // 2026-10-18T16:00:00Z
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 3'600'000;
// Shared by text that cannot be read, dates that do not exist and a present before 1970.
const std::string kParse = "Enter a time as HH:MM or an RFC3339 date with its offset, such as 2026-10-18T17:00:00+02:00.";

context::Context at(std::int64_t now_ms, context::Zone zone = context::Zone::fixed(0)) { return {now_ms, zone}; }
context::Context berlin(std::int64_t now_ms) { return {now_ms, context::Zone::named("Europe/Berlin")}; }

// Flattens a result into one string: the time, then the warnings in order, separated by " | ". An
// unexpected or missing warning therefore fails the comparison too. Severity and field are checked
// here because the string leaves them out.
std::string text_of(const context::Context& ctx, std::string_view field, std::string_view text, std::optional<std::int64_t> start = {}) {
  auto r = parse_time(ctx, field, text, start);
  if (!r) return "error: " + r.error().message;
  std::string out = r->text;
  for (const Issue& w : r->warnings) {
    EXPECT_EQ(w.severity, Severity::warning);
    EXPECT_EQ(w.field, std::string(field));
    out += " | " + w.message;
  }
  return out;
}

TEST(ParseTime, ClockTimesInUtcAndAtAFixedOffset) {
  const auto utc = at(k16hUtc);
  EXPECT_EQ(text_of(utc, "start_at", "17:00"), "2026-10-18T17:00:00+00:00");
  EXPECT_EQ(text_of(utc, "start_at", " 17:00 "), "2026-10-18T17:00:00+00:00");
  // The present is exactly 17:00, and a time equal to it counts as passed, so the full 24 hours
  // are announced.
  EXPECT_EQ(text_of(at(k16hUtc + kHour), "start_at", "17:00"),
            "2026-10-19T17:00:00+00:00 | 17:00 has already passed today; this starts tomorrow at 17:00 (24 h).");
  // The present is 09:15, so 07:00 tomorrow is 21 h 45 min away. The field selects the wording:
  // "starts" for start_at, "runs until" for until.
  EXPECT_EQ(text_of(at(k16hUtc - 6 * kHour - 45 * kMinute), "until", "07:00"),
            "2026-10-19T07:00:00+00:00 | 07:00 has already passed today; this runs until tomorrow at 07:00 (21 h 45 min).");
  // The wait is told in whole minutes, rounded up.
  EXPECT_EQ(text_of(at(k16hUtc + 30 * kMinute + 30'500), "start_at", "16:00"),
            "2026-10-19T16:00:00+00:00 | 16:00 has already passed today; this starts tomorrow at 16:00 (23 h 30 min).");
  // Clock times need two digits for the hour and take no seconds.
  for (const char* bad : {"7:30", "17:00:00", "24:00", "12:60", "noon", ""}) {
    EXPECT_EQ(text_of(utc, "start_at", bad), "error: " + kParse) << bad;
  }
  // 14:00Z is 16:00 at +02:00; a fixed offset never has a time twice.
  EXPECT_EQ(text_of(at(k16hUtc - 2 * kHour, context::Zone::fixed(7'200)), "start_at", "17:00"), "2026-10-18T17:00:00+02:00");
  // 86'400 seconds is a whole day, which is refused as an offset before any time is worked out.
  EXPECT_EQ(text_of(at(k16hUtc, context::Zone::fixed(86'400)), "start_at", "17:00"), "error: Choose a valid local time zone offset.");
  EXPECT_EQ(text_of(at(-1), "start_at", "17:00"), "error: " + kParse);
}

TEST(ParseTime, CalendarTimesKeepTheirOffset) {
  const auto utc = at(k16hUtc);
  EXPECT_EQ(text_of(utc, "until", "2026-10-18T17:00:00Z"), "2026-10-18T17:00:00+00:00");
  // 17:00 at +02:00 is 15:00Z, an hour before the present, so instants are compared and not the
  // clock digits.
  EXPECT_EQ(text_of(utc, "until", "2026-10-18T17:00:00.123456+02:00"), "error: Choose an end time after the start.");
  // This one is 17:00Z and therefore ahead. The fraction is cut to milliseconds, .123456 becoming
  // .123, and the typed offset is kept instead of being converted to the context's zone.
  EXPECT_EQ(text_of(utc, "until", "2026-10-18T19:00:00.123456+02:00"), "2026-10-18T19:00:00.123+02:00");
  EXPECT_EQ(text_of(utc, "until", "2026-10-18t17:30:00-05:30"), "2026-10-18T17:30:00-05:30");
  // Covers a day missing from the calendar, a missing offset, an impossible hour, an instant
  // before 1970 and an offset of a full day.
  for (const char* bad : {"2026-02-30T10:00:00Z", "2026-10-18T17:00:00", "2026-10-18T25:00:00Z", "1969-12-31T23:59:59Z",
                          "2026-10-18T17:00:00+24:00"}) {
    EXPECT_EQ(text_of(utc, "until", bad), "error: " + kParse) << bad;
  }
}

TEST(ParseTime, FieldRulesAndHorizon) {
  const auto utc = at(k16hUtc);
  // A start slightly in the past is still taken: 30 and 60 seconds late pass, while 120 seconds
  // late is refused.
  EXPECT_EQ(text_of(utc, "start_at", "2026-10-18T15:59:30Z"), "2026-10-18T15:59:30+00:00");
  EXPECT_EQ(text_of(utc, "start_at", "2026-10-18T15:59:00Z"), "2026-10-18T15:59:00+00:00");
  EXPECT_EQ(text_of(utc, "start_at", "2026-10-18T15:58:00Z"), "error: Choose a start time in the future.");
  // Other fields get the general checks only.
  EXPECT_EQ(text_of(utc, "at", "2026-10-18T10:00:00Z"), "2026-10-18T10:00:00+00:00");
  // With a start given, the end is measured against it instead of the present. The start is
  // 18:00Z, so an end at 18:00:00Z is refused and one second later is accepted.
  const std::int64_t start = k16hUtc + 2 * kHour;
  EXPECT_EQ(text_of(utc, "until", "2026-10-18T18:00:00Z", start), "error: Choose an end time after the start.");
  EXPECT_EQ(text_of(utc, "until", "2026-10-18T18:00:01Z", start), "2026-10-18T18:00:01+00:00");
  // 36 hours ahead, far enough for the warning that repeats the full date.
  EXPECT_EQ(text_of(utc, "until", "2026-10-20T04:00:00Z"),
            "2026-10-20T04:00:00+00:00 | This ends on 2026-10-20 at 04:00 +00:00; check the full date.");
  // The same instant as the row above, but the warning shows the date and clock in the typed
  // offset.
  EXPECT_EQ(text_of(utc, "start_at", "2026-10-20T06:00:00+02:00"),
            "2026-10-20T06:00:00+02:00 | This starts on 2026-10-20 at 06:00 +02:00; check the full date.");
  // Ten years of 365.25 days from 2026-10-18T16:00Z is 2036-10-18T04:00Z.
  EXPECT_EQ(text_of(utc, "until", "2036-10-18T04:00:00Z"),
            "2036-10-18T04:00:00+00:00 | This ends on 2036-10-18 at 04:00 +00:00; check the full date.");
  // One millisecond beyond the limit; the limit itself is accepted above.
  EXPECT_EQ(text_of(utc, "until", "2036-10-18T04:00:00.001Z"), "error: Choose a time within the next 10 years.");
}

// The same readings in the database's zone by name and in the system's
// zone set to it.
void gaps_and_overlaps(const std::function<context::Context(std::int64_t)>& berlin) {
  const std::int64_t spring_0030 = 1'774'740'600'000;  // 2026-03-29T00:30:00+01:00
  // Clocks jump from 02:00 to 03:00 that night, so 02:30 is refused instead of being moved to a
  // nearby time.
  EXPECT_EQ(text_of(berlin(spring_0030), "start_at", "02:30"), "error: Choose another time; 02:30 does not exist on 2026-03-29.");
  // Three hours later the local clock reads 04:30 at +02:00. The gap on the current date is still
  // reported, rather than 02:30 being taken as passed and moved to tomorrow.
  EXPECT_EQ(text_of(berlin(spring_0030 + 3 * kHour), "start_at", "02:30"),
            "error: Choose another time; 02:30 does not exist on 2026-03-29.");
  // Read after 02:30 the day before, the next date is the one without it.
  const std::int64_t day_before_0300 = 1'774'663'200'000;  // 2026-03-28T03:00:00+01:00
  EXPECT_EQ(text_of(berlin(day_before_0300), "start_at", "02:30"), "error: Choose another time; 02:30 does not exist on 2026-03-29.");
  // 03:30 exists once, after the jump, so it carries the summer offset and is really two hours
  // away.
  EXPECT_EQ(text_of(berlin(spring_0030), "start_at", "03:30"), "2026-03-29T03:30:00+02:00");

  const std::int64_t autumn_0000 = 1'792'879'200'000;  // 2026-10-25T00:00:00+02:00
  // 02:30 comes first at +02:00 and an hour later at +01:00; the earlier one is used and the
  // warning says so.
  EXPECT_EQ(text_of(berlin(autumn_0000), "start_at", "02:30"),
            "2026-10-25T02:30:00+02:00 | 02:30 occurs twice on 2026-10-25; this uses its first occurrence.");
  // 04:00 lies after the change and occurs once, so it has the winter offset and no warning.
  EXPECT_EQ(text_of(berlin(autumn_0000), "start_at", "04:00"), "2026-10-25T04:00:00+01:00");
  // Past the overlap on the day before: both warnings, in order.
  const std::int64_t day_before_0400 = autumn_0000 - 20 * kHour;  // 2026-10-24T04:00:00+02:00
  EXPECT_EQ(text_of(berlin(day_before_0400), "start_at", "02:30"),
            "2026-10-25T02:30:00+02:00 | 02:30 has already passed today; this starts tomorrow at 02:30 (22 h 30 min). | 02:30 occurs "
            "twice on 2026-10-25; this uses its first occurrence.");
}

TEST(ParseTime, DaylightSavingGapsAndOverlaps) {
  gaps_and_overlaps(berlin);
  // TZ has to be set before the contexts are built, because Zone::local() follows the system's
  // zone. The lambda builds a new context on each call.
  const rdv_fixtures::ScopedEnv tz("TZ", "Europe/Berlin");
  gaps_and_overlaps([](std::int64_t now_ms) { return context::Context{now_ms, context::Zone::local()}; });
}

TEST(AwakeWarning, OnlyForJobsEndingMoreThanTenMinutesAhead) {
  const auto utc = at(k16hUtc);
  // Exactly ten minutes gives no warning; one more millisecond does. The clock in the text drops
  // that millisecond and reads 16:10.
  EXPECT_FALSE(awake_warning(utc, k16hUtc + 600'000));
  const auto w = awake_warning(utc, k16hUtc + 600'001);
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, (Issue{IssueCode::usage, Severity::warning, std::nullopt,
                       "Keep Rudivedava open and this computer awake until 16:10. Photos missed during sleep are taken together on wake."}));
  // The end's own offset: 02:30 summer time is followed by 02:30 winter time.
  const std::int64_t autumn_0000 = 1'792'879'200'000;
  // Four hours after midnight at +02:00 is 02:00Z, which is 03:00 at +01:00. Using the offset of
  // the present would print 04:00.
  EXPECT_NE(awake_warning(berlin(autumn_0000), autumn_0000 + 4 * kHour)->message.find("until 03:00."), std::string::npos);
  // An offset of 25 hours is out of range, and the end is then shown in UTC: 16:00 plus one hour
  // is 17:00.
  EXPECT_NE(awake_warning(at(k16hUtc, context::Zone::fixed(90'000)), k16hUtc + kHour)->message.find("until 17:00."), std::string::npos);
}

TEST(Zone, ClockOfTheDay) {
  // The extra 1'500 ms shows that part of a second is dropped, not rounded up: 16:00:01.5 less one
  // hour reads 15:00:01.
  EXPECT_EQ(context::Zone::fixed(-3'600).clock(k16hUtc + 1'500), "15:00:01");
  EXPECT_EQ(context::Zone::named("Europe/Berlin").clock(k16hUtc), "18:00:00");
}

}  // namespace
}  // namespace rudivedava::tools::values
