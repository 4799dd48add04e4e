/*
 * Turns a typed time into one instant in Unix milliseconds, with its RFC 3339 text and warnings
 * for the user. parse_time sends a bare clock time through resolve, which applies the context's
 * zone, and other input through parse_rfc3339, which reads the offset from the text. Both fill an
 * Instant, and from there the same range checks, warnings and formatting apply. awake_warning
 * works apart from this, on an end time that is already known.
 */
#include <chrono>
#include <limits>

#include <date/date.h>
#include <fmt/format.h>

#include "hint/unicode.hpp"
#include "tools/values/values.hpp"

namespace rudivedava::tools::values {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::string_view kParseMessage =
    "Enter a time as HH:MM or an RFC3339 date with its offset, such as 2026-10-18T17:00:00+02:00.";
// 3652.5 days of 86,400,000 ms, or ten years of 365.25 days.
constexpr std::int64_t kTenYearsMs = 315'576'000'000;
constexpr std::int64_t kDayMs = 86'400'000;
// The last instant whose date is written with four digits.
constexpr std::int64_t kLastMs = 253'402'300'799'999;

Issue error_on(std::string_view field, std::string message) { return issue_for_field(std::string(field), std::move(message)); }
Issue warning_on(std::string_view field, std::string message) {
  return Issue{IssueCode::usage, Severity::warning, std::string(field), std::move(message)};
}

date::sys_days day_of(std::int64_t local_ms) {
  // floor, not truncation: with a negative offset, local time near the epoch is below zero, and -1
  // ms must fall on 1969-12-31.
  return std::chrono::floor<date::days>(date::sys_time<milliseconds>(milliseconds(local_ms)));
}

std::string ymd(date::sys_days d) {
  const date::year_month_day x{d};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(x.year()), static_cast<unsigned>(x.month()), static_cast<unsigned>(x.day()));
}

// "+02:00", "-05:30", "+00:00".
std::string offset_text(std::int64_t offset_s) {
  const char sign = offset_s < 0 ? '-' : '+';
  // The sign is taken off before dividing, or both fields would carry it: -19,800 s gives
  // "-05:30". Seconds within a minute are dropped.
  const std::int64_t a = offset_s < 0 ? -offset_s : offset_s;
  return fmt::format("{}{:02}:{:02}", sign, a / 3600, a / 60 % 60);
}

struct Local {
  date::sys_days day;
  std::int64_t ms_of_day;
};

Local local_of(std::int64_t unix_ms, std::int64_t offset_s) {
  // Instant 0 at offset -3600 is local -3,600,000, which gives the day 1969-12-31 and 82,800,000
  // ms of that day. The second value stays between 0 and 86,399,999.
  const std::int64_t local = unix_ms + offset_s * 1000;
  const date::sys_days d = day_of(local);
  return {d, local - std::chrono::duration_cast<milliseconds>(d.time_since_epoch()).count()};
}

std::string rfc3339(std::int64_t unix_ms, std::int64_t offset_s) {
  const Local l = local_of(unix_ms, offset_s);
  const std::int64_t s = l.ms_of_day / 1000;
  std::string out = fmt::format("{}T{:02}:{:02}:{:02}", ymd(l.day), s / 3600, s / 60 % 60, s % 60);
  // A fraction is written only when there is one, with three digits: 5 ms gives ".005".
  if (l.ms_of_day % 1000 != 0) out += fmt::format(".{:03}", l.ms_of_day % 1000);
  out += offset_text(offset_s);
  return out;
}

// Whole minutes rounded up: "59 min", "1 h", "1 h 30 min".
std::string waiting(std::int64_t span_ms) {
  if (span_ms < 0) span_ms = 0;
  // Adding 59,999 before dividing rounds up: 60,001 ms gives 2 minutes.
  const std::int64_t m = (span_ms + 59'999) / 60'000;
  // 3,540,000 ms is exactly 59 minutes. One millisecond more rounds to 60 and is written "1 h", so
  // "60 min" never appears.
  if (span_ms <= 3'540'000) return fmt::format("{} min", m);
  if (m % 60 == 0) return fmt::format("{} h", m / 60);
  return fmt::format("{} h {} min", m / 60, m % 60);
}

struct Instant {
  std::int64_t unix_ms = 0;
  std::int64_t offset_s = 0;
  bool twice = false;
};

enum class Resolved { ok, missing };

// A date and clock time in the context's zone: one instant, the earlier of
// two, or none when the clocks skip it.
Resolved resolve(const context::Zone& zone, date::sys_days day, int hh, int mm, Instant& out) {
  // Kept as local time, since no offset has been applied yet.
  const date::local_seconds local{day.time_since_epoch() + std::chrono::hours(hh) + std::chrono::minutes(mm)};
  if (zone.is_fixed()) {
    // Local time is UTC plus the offset, so the offset is subtracted: 17:00 at 7200 s is 15:00
    // UTC.
    out = {std::chrono::duration_cast<milliseconds>(local.time_since_epoch()).count() - zone.offset_seconds() * 1000, zone.offset_seconds(), false};
    return Resolved::ok;
  }
  const context::Zone::Reading reading = zone.reading(local.time_since_epoch().count());
  // Returns before out is written, so out means nothing to the caller after missing.
  if (reading.kind == context::Zone::Reading::Kind::skipped) return Resolved::missing;
  // In an overlap the first occurrence keeps the offset in force before the change.
  const std::int64_t offset = reading.offset;
  out = {std::chrono::duration_cast<milliseconds>(local.time_since_epoch()).count() - offset * 1000, offset,
         reading.kind == context::Zone::Reading::Kind::twice};
  return Resolved::ok;
}

bool digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  // Empty text is not a number, although the loop finds nothing wrong with it.
  return !s.empty();
}

int number(std::string_view s) {
  // Expects digits only and has no overflow check; the callers pass four digits at most.
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// YYYY-MM-DD, "T" (or "t" or a blank), HH:MM:SS, an optional fraction, and
// "Z" or an offset ±HH:MM.
std::optional<Instant> parse_rfc3339(std::string_view t) {
  // Date and time take 19 characters and the zone at least one. This test also keeps the fixed
  // positions read below within the text.
  if (t.size() < 20) return std::nullopt;
  if (!digits(t.substr(0, 4)) || t[4] != '-' || !digits(t.substr(5, 2)) || t[7] != '-' || !digits(t.substr(8, 2))) return std::nullopt;
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return std::nullopt;
  if (!digits(t.substr(11, 2)) || t[13] != ':' || !digits(t.substr(14, 2)) || t[16] != ':' || !digits(t.substr(17, 2))) return std::nullopt;
  const date::year_month_day d{date::year(number(t.substr(0, 4))), date::month(static_cast<unsigned>(number(t.substr(5, 2)))),
                               date::day(static_cast<unsigned>(number(t.substr(8, 2))))};
  const int hh = number(t.substr(11, 2)), mm = number(t.substr(14, 2)), ss = number(t.substr(17, 2));
  // ok() refuses days such as February 30, and a leap second written as 60 is refused too.
  if (!d.ok() || hh > 23 || mm > 59 || ss > 59) return std::nullopt;
  std::size_t i = 19;
  std::int64_t ms = 0;
  if (i < t.size() && t[i] == '.') {
    const std::size_t start = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == start) return std::nullopt;
    // Digits after the third are cut, not rounded. ".1239" gives 123, and ".5" gives 5, which the
    // loop below raises to 500.
    const std::string_view frac = t.substr(start, std::min<std::size_t>(3, i - start));
    ms = number(frac);
    for (std::size_t k = frac.size(); k < 3; ++k) ms *= 10;
  }
  std::int64_t offset = 0;
  const std::string_view zone = t.substr(i);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone.substr(1, 2)) && zone[3] == ':' && digits(zone.substr(4, 2))) {
    const int oh = number(zone.substr(1, 2)), om = number(zone.substr(4, 2));
    if (oh > 23 || om > 59) return std::nullopt;
    // "-05:30" gives -(5 * 3600 + 30 * 60) = -19,800.
    offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  const std::int64_t local = std::chrono::duration_cast<milliseconds>(date::sys_days(d).time_since_epoch()).count() +
                             ((hh * 60 + mm) * 60 + ss) * 1000LL + ms;
  return Instant{local - offset * 1000, offset, false};
}

}  // namespace

Result<ParsedTime, Issue> parse_time(const context::Context& ctx, std::string_view field, std::string_view typed,
                                     std::optional<std::int64_t> start) {
  const context::Zone& zone = ctx.zone;
  if (zone.is_fixed() && (zone.offset_seconds() < -86'399 || zone.offset_seconds() > 86'399)) {
    return unexpected(error_on(field, "Choose a valid local time zone offset."));
  }
  const std::int64_t now = ctx.now_ms;
  // With this bound, now plus ten years stays at or below kLastMs, so the sums below cannot
  // overflow and an accepted date keeps a four-digit year.
  if (now < 0 || now > kLastMs - kTenYearsMs) return unexpected(error_on(field, std::string(kParseMessage)));
  const std::string_view text = hint::trim_white_space(typed);
  const bool until = field == "until";

  ParsedTime out;
  Instant at;
  // Exactly five characters make a clock time. "9:30" has four, goes to the RFC 3339 parser and is
  // refused there.
  const bool clock = text.size() == 5 && text[2] == ':' && digits(text.substr(0, 2)) && digits(text.substr(3, 2));
  if (clock) {
    const int hh = number(text.substr(0, 2)), mm = number(text.substr(3, 2));
    if (hh > 23 || mm > 59) return unexpected(error_on(field, std::string(kParseMessage)));
    // Today is the date in the context's zone, which can differ from the UTC date.
    date::sys_days day = local_of(now, zone.offset_at(now)).day;
    auto missing = [&](date::sys_days d) {
      return error_on(field, fmt::format("Choose another time; {} does not exist on {}.", text, ymd(d)));
    };
    if (resolve(zone, day, hh, mm, at) == Resolved::missing) return unexpected(missing(day));
    // A time equal to the present counts as passed. The next day is resolved anew instead of
    // adding 24 hours, because a clock change can make the wait longer or shorter. At 18:00,
    // "17:00" means tomorrow, 23 hours away when the offset stays the same.
    if (at.unix_ms <= now) {
      day += date::days(1);
      if (resolve(zone, day, hh, mm, at) == Resolved::missing) return unexpected(missing(day));
      out.warnings.push_back(warning_on(field, fmt::format("{0} has already passed today; this {1} at {0} ({2}).", text,
                                                            until ? "runs until tomorrow" : "starts tomorrow", waiting(at.unix_ms - now))));
    }
    // Tested after the possible move to tomorrow, so the warning names the day that is really
    // used.
    if (at.twice) {
      out.warnings.push_back(warning_on(field, fmt::format("{} occurs twice on {}; this uses its first occurrence.", text, ymd(day))));
    }
  } else {
    auto parsed = parse_rfc3339(text);
    if (!parsed) return unexpected(error_on(field, std::string(kParseMessage)));
    at = *parsed;
  }
  if (at.unix_ms < 0 || at.unix_ms > kLastMs) return unexpected(error_on(field, std::string(kParseMessage)));

  if (until) {
    if (at.unix_ms <= start.value_or(now)) return unexpected(error_on(field, "Choose an end time after the start."));
  } else if (field == "start_at") {
    // Allows a start up to 60 seconds ago, so a time that passes while it is being typed or
    // reviewed still counts. Fields other than "until" and "start_at" have no lower bound but the
    // epoch.
    if (at.unix_ms < std::max<std::int64_t>(now - 60'000, 0)) return unexpected(error_on(field, "Choose a start time in the future."));
  }
  if (at.unix_ms > now + kTenYearsMs) return unexpected(error_on(field, "Choose a time within the next 10 years."));
  if (at.unix_ms > now + kDayMs) {
    // Uses the instant's own offset, so a date typed with "+05:00" is shown with the day and clock
    // time that were typed.
    const Local l = local_of(at.unix_ms, at.offset_s);
    const std::int64_t minutes = l.ms_of_day / 60'000;
    out.warnings.push_back(warning_on(field, fmt::format("This {} on {} at {:02}:{:02} {}; check the full date.", until ? "ends" : "starts",
                                                          ymd(l.day), minutes / 60, minutes % 60, offset_text(at.offset_s))));
  }
  out.unix_ms = at.unix_ms;
  out.text = rfc3339(at.unix_ms, at.offset_s);
  return out;
}

std::optional<Issue> awake_warning(const context::Context& ctx, std::uint64_t end_ms) {
  // now_ms is signed and end_ms unsigned, both 64 bits wide; in 128 bits neither the sum nor the
  // comparison can overflow or change sign.
  const __int128 bound = static_cast<__int128>(ctx.now_ms) + 600'000;
  if (static_cast<__int128>(end_ms) <= bound) return std::nullopt;
  // Limited before the conversion to a signed value, which also keeps the zone lookup and the date
  // arithmetic in range.
  const std::int64_t end = end_ms > static_cast<std::uint64_t>(kLastMs) ? kLastMs : static_cast<std::int64_t>(end_ms);
  std::int64_t offset = 0;
  if (ctx.zone.is_fixed()) {
    offset = ctx.zone.offset_seconds();
    // An offset of a day or more falls back to UTC: a warning has no way to refuse, unlike
    // parse_time.
    if (offset < -86'399 || offset > 86'399) offset = 0;
  } else {
    offset = ctx.zone.offset_at(end);
  }
  const std::int64_t minutes = local_of(end, offset).ms_of_day / 60'000;
  return Issue{IssueCode::usage, Severity::warning, std::nullopt,
               fmt::format("Keep Rudivedava open and this computer awake until {:02}:{:02}. Photos missed during sleep are taken together on wake.",
                           minutes / 60, minutes % 60)};
}

}  // namespace rudivedava::tools::values
