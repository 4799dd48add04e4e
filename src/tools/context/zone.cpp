#include <algorithm>
#include <chrono>

#include <date/tz.h>
#include <fmt/format.h>

#include "error/error.hpp"
#include "sys/calendar.hpp"
#include "tools/context/context.hpp"

namespace rudivedava::tools::context {

Zone Zone::local() { return Zone(date::current_zone(), 0); }

Zone Zone::named(std::string_view name) {
  try {
    return Zone(date::locate_zone(name), 0);
  } catch (const std::exception&) {
    throw Error(Category::usage, fmt::format("the time zone {} is not in this system's time-zone database", name));
  }
}

Zone Zone::fixed(std::int64_t offset_seconds) { return Zone(nullptr, offset_seconds); }

std::int64_t Zone::offset_at(std::int64_t unix_ms) const {
  if (zone_ == nullptr) return offset_;
  const date::sys_seconds at{std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds(unix_ms))};
  return zone_->get_info(at).offset.count();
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
  std::int64_t offset = zone_ == nullptr ? shown_offset(offset_) : offset_at(std::min(unix_ms, kRulesUntilMs));
  std::int64_t local_s = floor_div(unix_ms, 1000) + offset;
  sys::CivilDate date = civil_from_days(floor_div(local_s, 86'400));
  if (date.year > kLastYear) {
    // Past what the calendar shows: the epoch, in a fixed zone's offset.
    if (zone_ != nullptr) offset = 0;
    local_s = offset;
    date = civil_from_days(floor_div(local_s, 86'400));
  }
  const std::int64_t day_s = local_s - floor_div(local_s, 86'400) * 86'400;
  const std::int64_t magnitude = offset < 0 ? -offset : offset;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", date.year, date.month, date.day, day_s / 3600,
                     day_s / 60 % 60, day_s % 60, offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
}

std::string Zone::clock(std::int64_t unix_ms) const {
  const std::int64_t offset = zone_ == nullptr ? shown_offset(offset_) : offset_at(unix_ms);
  const std::int64_t local_s = std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds(unix_ms)).count() + offset;
  const std::int64_t day = ((local_s % 86'400) + 86'400) % 86'400;
  return fmt::format("{:02}:{:02}:{:02}", day / 3600, day / 60 % 60, day % 60);
}

}  // namespace rudivedava::tools::context
