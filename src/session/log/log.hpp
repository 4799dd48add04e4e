#pragma once
// One entry of a session or camera log: when, how serious, what. Camera
// workers send their camera's entries in every reply; the session snapshot
// carries the session log under `logs`.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::session::log {

struct LogTimestamp {
  std::int64_t unix_ms = 0;             // negative before 1970
  std::int32_t utc_offset_seconds = 0;  // east of Greenwich

  // The offset lies within -86399..86399 and both the UTC date and the
  // local date within the years -262143..262142.
  bool valid() const;
  bool operator==(const LogTimestamp&) const = default;
};

struct LogEntry {
  LogTimestamp timestamp;
  std::string level;  // "info", "warn", "error" as written here; any text is read
  std::string message;

  // From a document value or a value of a text being read: an object in
  // any key order (unknown keys skipped) or an array of the three members.
  static LogEntry read(const json::In& in);
  static LogEntry from_value(const json::Value& v);
  static LogEntry from_text(std::string_view text);
  // Compact text in declaration order (a worker's reply line).
  void write(json::Writer& w) const;
  json::Value to_value() const;
  bool operator==(const LogEntry&) const = default;
};

const json::Record<LogEntry>& record_of(const LogEntry*);

// One object per entry, in list order.
json::Value logs_to_value(const std::vector<LogEntry>& entries);

}  // namespace rudivedava::session::log
