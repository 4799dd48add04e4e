#include <time.h>

#include <algorithm>
#include <chrono>

#include <date/tz.h>
#include <fmt/format.h>

#include "error/error.hpp"
#include "sys/calendar.hpp"
#include "tools/context/tool_context.hpp"

namespace rudivedava::tools::context {

namespace {

// The C library's offset at an instant in whole seconds; 0 for an instant
// it cannot place.
std::int64_t system_offset(std::int64_t unix_s) {
  const time_t at = static_cast<time_t>(unix_s);
  struct tm local {};
  if (::localtime_r(&at, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace

// The C library reads the one zone file it needs; the zone database would
// first list every zone of the system, a few milliseconds for each process
// that shows a time.
Zone Zone::local() {
  ::tzset();  // a TZ set since the last look
  return Zone(Kind::local, nullptr, 0);
}

Zone Zone::named(std::string_view name) {
  try {
    return Zone(Kind::named, date::locate_zone(name), 0);
  } catch (const std::exception&) {
    throw Error(Category::usage, fmt::format("the time zone {} is not in this system's time-zone database", name));
  }
}

Zone Zone::fixed(std::int64_t offset_seconds) { return Zone(Kind::fixed, nullptr, offset_seconds); }

std::int64_t Zone::offset_at(std::int64_t unix_ms) const {
  const std::int64_t unix_s = std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds(unix_ms)).count();
  switch (kind_) {
    case Kind::fixed:
      return offset_;
    case Kind::local:
      return system_offset(unix_s);
    case Kind::named:
      break;
  }
  return zone_->get_info(date::sys_seconds{std::chrono::seconds(unix_s)}).offset.count();
}

Zone::Reading Zone::reading(std::int64_t local_s) const {
  using K = Reading::Kind;
  if (kind_ == Kind::fixed) return {K::unique, offset_};
  if (kind_ == Kind::named) {
    const date::local_info info = zone_->get_info(date::local_seconds{std::chrono::seconds(local_s)});
    const K kind = info.result == date::local_info::nonexistent ? K::skipped
                   : info.result == date::local_info::ambiguous ? K::twice
                                                                : K::unique;
    return {kind, info.first.offset.count()};
  }
  // The offsets a day either side are those before and after any change
  // near this reading; each stands for an instant if that instant has it.
  const std::int64_t before = system_offset(local_s - 86'400);
  const std::int64_t after = system_offset(local_s + 86'400);
  const auto holds = [&](std::int64_t offset) { return system_offset(local_s - offset) == offset; };
  if (before == after) return {K::unique, before};
  const bool first = holds(before), second = holds(after);
  if (first && second) return {K::twice, before};
  if (first) return {K::unique, before};
  if (second) return {K::unique, after};
  return {K::skipped, before};
}

namespace {

using sys::civil_from_days;
using sys::floor_div;

constexpr std::int64_t kLastYear = 262'143;
// The time-zone rules are asked no further than this (the year 9999); the
// rule in force then stands for every later instant.
constexpr std::int64_t kRulesUntilMs = 253'402'300'799'000;

// A day or more is no offset any zone has: such a fixed zone shows UTC.
std::int64_t shown_offset(std::int64_t offset) { return offset < -86'399 || offset > 86'399 ? 0 : offset; }

}  // namespace

std::string Zone::rfc3339(std::int64_t unix_ms) const {
  std::int64_t offset = is_fixed() ? shown_offset(offset_) : offset_at(std::min(unix_ms, kRulesUntilMs));
  std::int64_t local_s = floor_div(unix_ms, 1000) + offset;
  sys::CivilDate date = civil_from_days(floor_div(local_s, 86'400));
  if (date.year > kLastYear) {
    // Past what the calendar shows: the epoch, in a fixed zone's offset.
    if (!is_fixed()) offset = 0;
    local_s = offset;
    date = civil_from_days(floor_div(local_s, 86'400));
  }
  const std::int64_t day_s = local_s - floor_div(local_s, 86'400) * 86'400;
  const std::int64_t magnitude = offset < 0 ? -offset : offset;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", date.year, date.month, date.day, day_s / 3600,
                     day_s / 60 % 60, day_s % 60, offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
}

std::string Zone::clock(std::int64_t unix_ms) const {
  const std::int64_t offset = is_fixed() ? shown_offset(offset_) : offset_at(unix_ms);
  const std::int64_t local_s = std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds(unix_ms)).count() + offset;
  const std::int64_t day = ((local_s % 86'400) + 86'400) % 86'400;
  return fmt::format("{:02}:{:02}:{:02}", day / 3600, day / 60 % 60, day % 60);
}

}  // namespace rudivedava::tools::context
