/*
 * Turns an instant in milliseconds since 1970-01-01 into clock, date and stamp texts. Both routes
 * check the range first, then shift the instant by an offset and split it into a calendar day and
 * a time of day, so the later steps can assume a day that fits. format_local looks up the offset
 * for that very instant, while rfc3339 takes it from the caller. recorded_text joins the two.
 */
#include "gui/time_format/time_format.hpp"

#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "sys/calendar.hpp"

namespace rudivedava::gui::time_format {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kEpochFromCommonEra = 719'162;  // days from 0001-01-01 to 1970-01-01

using sys::floor_div;

Day civil(std::int64_t days) {
  const sys::CivilDate c = sys::civil_from_days(days);
  return {c.year, c.month, c.day};
}

bool in_range(std::int64_t ms) {
  const std::int64_t days = floor_div(ms, kMsPerDay);
  // The one extra day taken off each bound leaves room for an offset to move the instant into the
  // neighbouring day.
  if (days > std::numeric_limits<std::int32_t>::max() - kEpochFromCommonEra - 1 ||
      days < std::numeric_limits<std::int32_t>::min() + kEpochFromCommonEra + 1)
    return false;
  return true;
}

// The local offset the time-zone rules give for the instant; UTC when the
// C library cannot place it (far outside its tables).
std::int32_t local_offset(std::int64_t ms) {
  // Floors rather than truncates, so -1 ms falls in second -1 and not in second 0.
  const std::time_t t = static_cast<std::time_t>(floor_div(ms, 1000));
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<std::int32_t>(tm.tm_gmtoff);
}

struct Local {
  Day day;
  unsigned hour, minute, second, millis;
};

Local local(std::int64_t ms, std::int32_t offset) {
  // For ms = 0 and offset = -3600, local_ms is -3,600,000; days floors to -1 and in_day becomes
  // 82,800,000, which reads 1969-12-31 23:00:00.
  const std::int64_t local_ms = ms + std::int64_t{offset} * 1000;
  const std::int64_t days = floor_div(local_ms, kMsPerDay);
  const std::int64_t in_day = local_ms - days * kMsPerDay;
  return {civil(days), static_cast<unsigned>(in_day / 3'600'000), static_cast<unsigned>(in_day / 60'000 % 60),
          static_cast<unsigned>(in_day / 1000 % 60), static_cast<unsigned>(in_day % 1000)};
}

std::string year_text(std::int64_t year) {
  return year < 0 ? fmt::format("-{:04d}", -year) : fmt::format("{:04d}", year);
}

std::string date_text(const Day& d) { return fmt::format("{}-{:02d}-{:02d}", year_text(d.year), d.month, d.day); }

std::string stamp_of(const Local& l, std::int32_t offset) {
  const char sign = offset < 0 ? '-' : '+';
  // The sign is printed apart, so hours and minutes both come from a positive number: -12,600
  // gives "-03:30".
  const std::int32_t a = offset < 0 ? -offset : offset;
  return fmt::format("{}T{:02d}:{:02d}:{:02d}.{:03d}{}{:02d}:{:02d}", date_text(l.day), l.hour, l.minute, l.second,
                     l.millis, sign, a / 3600, a / 60 % 60);
}

}  // namespace

std::optional<std::string> rfc3339(std::int64_t ms, std::int32_t offset_seconds) {
  if (!in_range(ms)) return std::nullopt;
  return stamp_of(local(ms, offset_seconds), offset_seconds);
}

std::optional<TimeTexts> format_local(std::int64_t ms) {
  if (!in_range(ms)) return std::nullopt;
  const std::int32_t offset = local_offset(ms);
  const Local l = local(ms, offset);
  TimeTexts out;
  out.time = fmt::format("{:02d}:{:02d}:{:02d}", l.hour, l.minute, l.second);
  out.stamp = stamp_of(l, offset);
  out.date = date_text(l.day);
  out.detail = fmt::format("{} {} \u00B7 {}", out.date, out.time, out.stamp);
  out.day = l.day;
  return out;
}

TimeTexts timestamp_text() {
  return {"\u2014", "Time unavailable (invalid timestamp)", "\u2014 (invalid timestamp)", "Date unavailable",
          std::nullopt};
}

TimeTexts recorded_text(std::int64_t ms, std::int32_t recorded_offset_seconds) {
  TimeTexts out = format_local(ms).value_or(timestamp_text());
  // The same range check decides both texts, so an instant out of range keeps the unavailable
  // texts with nothing appended.
  if (auto recorded = rfc3339(ms, recorded_offset_seconds)) out.detail += " \u00B7 Recorded " + *recorded;
  return out;
}

}  // namespace rudivedava::gui::time_format
