/*
 * Splits a time point into whole days and seconds within the day, then prints both as a UTC
 * timestamp.
 */
#include "sys/utc.hpp"

#include <fmt/format.h>

#include "sys/calendar.hpp"

namespace rudivedava::sys {

std::string utc_timestamp(std::chrono::system_clock::time_point at) {
  // Flooring, not truncating, keeps instants before 1970 right: -1 second is day -1 with 86,399
  // seconds gone, 23:59:59.
  const std::int64_t seconds = std::chrono::floor<std::chrono::seconds>(at).time_since_epoch().count();
  const std::int64_t days = floor_div(seconds, 86'400);
  const std::int64_t in_day = seconds - days * 86'400;
  const CivilDate date = civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day, in_day / 3600,
                     in_day / 60 % 60, in_day % 60);
}

std::string utc_timestamp_now() { return utc_timestamp(std::chrono::system_clock::now()); }

}  // namespace rudivedava::sys
