#include <chrono>

#include <date/tz.h>
#include <fmt/format.h>

#include "error/error.hpp"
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

std::string Zone::clock(std::int64_t unix_ms) const {
  const std::int64_t local_s = std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds(unix_ms)).count() + offset_at(unix_ms);
  const std::int64_t day = ((local_s % 86'400) + 86'400) % 86'400;
  return fmt::format("{:02}:{:02}:{:02}", day / 3600, day / 60 % 60, day % 60);
}

}  // namespace rudivedava::tools::context
