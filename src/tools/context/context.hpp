#pragma once
// The planning context: what one check of a plan reads of the present,
// gathered once so that every step of the plan sees the same picture.
// The time values read the clock and the zone from here, never from the
// system directly.

#include <cstdint>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace rudivedava::tools::context {

// The zone in which people's clock times are read: the system's own zone
// with its daylight-saving rules, or a fixed UTC offset in whole seconds.
class Zone {
 public:
  // The system's zone, from its time-zone database.
  static Zone local();
  // A zone of the system's database by name, standing for the system's own
  // zone (so that a check can be repeated elsewhere); throws a usage error
  // for a name the database lacks.
  static Zone named(std::string_view name);
  static Zone fixed(std::int64_t offset_seconds);

  bool is_fixed() const { return zone_ == nullptr; }
  std::int64_t offset_seconds() const { return offset_; }  // a fixed zone's
  const date::time_zone* rules() const { return zone_; }    // the system zone's

  // The local time of day at an instant, "%H:%M:%S".
  std::string clock(std::int64_t unix_ms) const;
  // The UTC offset in force at an instant, in seconds.
  std::int64_t offset_at(std::int64_t unix_ms) const;

 private:
  Zone(const date::time_zone* zone, std::int64_t offset) : zone_(zone), offset_(offset) {}
  const date::time_zone* zone_ = nullptr;
  std::int64_t offset_ = 0;
};

struct Context {
  std::int64_t now_ms = 0;  // the present, Unix milliseconds
  Zone zone = Zone::fixed(0);
};

}  // namespace rudivedava::tools::context
