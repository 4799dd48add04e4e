/*
 * Converts log entries between structs and JSON and decides which timestamps are accepted. Each
 * struct has one table pairing JSON keys with members, and that table drives reading, text output
 * and value building alike. An entry's timestamp is read through a codec that calls valid(), so a
 * bad one fails the whole read; writing makes no such check.
 */
#include "session/log/log.hpp"

#include "json/fields.hpp"

namespace rudivedava::session::log {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kDaySeconds = 86'400;

// Plain division rounds toward zero, which would put times before 1970 on the wrong day: -1 ms
// divided by a day gives 0, here -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March so the leap day falls at the end; January and February belong to
  // the year before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year is 1969, era 4, day of era 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr std::int64_t kFirstDay = days_from_civil(-262143, 1, 1);
constexpr std::int64_t kLastDay = days_from_civil(262142, 12, 31);

bool in_calendar(std::int64_t day) { return day >= kFirstDay && day <= kLastDay; }

struct OffsetCodec {
  static std::int32_t read(const json::In& in) {
    // Read at 64 bits first, so a value too large for 32 is refused and not cut short.
    std::int64_t v = in.i64();
    if (v < INT32_MIN || v > INT32_MAX) in.invalid_value("i32");
    return static_cast<std::int32_t>(v);
  }
  static void write(json::Writer& w, std::int32_t v) { w.i64(v); }
  static json::Value value(std::int32_t v) { return json::Value(static_cast<std::int64_t>(v)); }
};

constexpr json::Field<LogTimestamp> kTimestampFields[] = {
    json::field<&LogTimestamp::unix_ms>("unix_ms"),
    json::field<&LogTimestamp::utc_offset_seconds, OffsetCodec>("utc_offset_seconds"),
};
constexpr json::Record<LogTimestamp> kTimestampRecord{"struct LogTimestamp", kTimestampFields, json::Unknown::skip,
                                                      json::Positional::described};

// Only valid timestamps exist: one out of range is refused where it stands.
struct TimestampCodec {
  static LogTimestamp read(const json::In& in) {
    LogTimestamp t = json::read_record(in, kTimestampRecord);
    if (!t.valid()) in.fail("log timestamp or UTC offset is out of range");
    return t;
  }
  static void write(json::Writer& w, const LogTimestamp& t) { json::write_record(w, t, kTimestampRecord); }
  static json::Value value(const LogTimestamp& t) { return json::record_value(t, kTimestampRecord); }
};

constexpr json::Field<LogEntry> kEntryFields[] = {
    json::field<&LogEntry::timestamp, TimestampCodec>("timestamp"),
    json::field<&LogEntry::level>("level"),
    json::field<&LogEntry::message>("message"),
};
constexpr json::Record<LogEntry> kEntry{"struct LogEntry", kEntryFields, json::Unknown::skip,
                                        json::Positional::described};

}  // namespace

bool LogTimestamp::valid() const {
  if (utc_offset_seconds < -86399 || utc_offset_seconds > 86399) return false;
  if (!in_calendar(floor_div(unix_ms, kDayMs))) return false;
  // The local date can differ from the UTC one: -1 ms with an offset of 3600 is day -1 in UTC but
  // day 0 locally. At the calendar's ends one may be inside and the other outside.
  const std::int64_t local_seconds = floor_div(unix_ms, 1000) + utc_offset_seconds;
  return in_calendar(floor_div(local_seconds, kDaySeconds));
}

// The pointer is not read; its type alone picks the overload.
const json::Record<LogEntry>& record_of(const LogEntry*) { return kEntry; }

LogEntry LogEntry::read(const json::In& in) { return json::read_record(in, kEntry); }
LogEntry LogEntry::from_value(const json::Value& v) { return read(json::In(v)); }
LogEntry LogEntry::from_text(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}
void LogEntry::write(json::Writer& w) const { json::write_record(w, *this, kEntry); }
json::Value LogEntry::to_value() const { return json::record_value(*this, kEntry); }

json::Value logs_to_value(const std::vector<LogEntry>& entries) {
  json::Value out = json::Value::array();
  for (const auto& e : entries) out.push_back(e.to_value());
  return out;
}

}  // namespace rudivedava::session::log
