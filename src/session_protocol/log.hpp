#pragma once
// One entry of a session or camera log: when, how serious, what. Camera
// workers send their camera's entries in every reply; the session snapshot
// carries the session log under `logs`.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <tuple>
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
  // 2024-03-05T14:07:09.042+01:00: local time, milliseconds always, the
  // offset rounded to the minute and never "Z". Only for valid stamps.
  std::string rfc3339() const;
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

// A log as snapshots carry it: built once and shared by every copy, so
// reading a snapshot does not copy its entries. A change gives the changed
// list its own entries; the copies keep the old ones.
class LogList {
 public:
  using value_type = LogEntry;
  using const_iterator = std::vector<LogEntry>::const_iterator;
  using iterator = const_iterator;

  LogList() = default;
  LogList(std::vector<LogEntry> entries);  // NOLINT: a list reads as its entries
  LogList(std::initializer_list<LogEntry> entries) : LogList(std::vector<LogEntry>(entries)) {}

  const std::vector<LogEntry>& entries() const { return entries_ ? *entries_ : none(); }
  operator const std::vector<LogEntry>&() const { return entries(); }  // NOLINT
  const_iterator begin() const { return entries().begin(); }
  const_iterator end() const { return entries().end(); }
  std::size_t size() const { return entries_ ? entries_->size() : 0; }
  bool empty() const { return size() == 0; }
  const LogEntry& operator[](std::size_t i) const { return entries()[i]; }
  const LogEntry& front() const { return entries().front(); }
  const LogEntry& back() const { return entries().back(); }

  // Appends, keeping at most the last `keep` entries.
  void push_back(LogEntry entry, std::size_t keep = static_cast<std::size_t>(-1));
  // Drops the first n entries (all of them when there are fewer).
  void erase_front(std::size_t n);
  void clear() { entries_.reset(); }

  // The same shared entries: nothing to compare.
  bool shares(const LogList& o) const { return entries_ == o.entries_; }
  friend bool operator==(const LogList& a, const LogList& b) {
    return a.shares(b) || a.entries() == b.entries();
  }

 private:
  static const std::vector<LogEntry>& none();
  std::shared_ptr<const std::vector<LogEntry>> entries_;
};

// An entry stamped at the instant with the clock's offset; an instant
// outside the calendar is a program fault.
LogEntry stamp_entry(std::int64_t unix_ms, std::int32_t utc_offset_seconds, std::string level, std::string message);
// Stamped with the local clock and the host's current offset.
LogEntry stamp_local(std::string level, std::string message);

// The session's own log: entries from the session and merged from camera
// workers, ordered by time, then source, then entry number; 200 kept.
// Not locked itself: the session holds it under its log mutex.
class SessionLog {
 public:
  static constexpr std::size_t kBound = 200;
  using Key = std::tuple<std::int64_t, std::uint64_t, std::uint64_t>;  // unix_ms, source, entry

  // An entry of the session itself, stamped now with the local clock.
  void append_own(std::string level, std::string message);
  // The entry as made at a given time (source 0).
  void append_own(LogEntry entry);
  // A camera worker's buffered entries with their numbers: only
  // those at or after the worker's merge mark go in; the mark moves to
  // `next_number`.
  void merge(std::uint64_t source, const std::vector<std::pair<std::uint64_t, LogEntry>>& buffered,
             std::uint64_t next_number);
  void forget_source(std::uint64_t source) { marks_.erase(source); }

  // The same shared list until the log changes.
  LogList entries() const;
  std::uint64_t revision() const { return revision_; }
  std::size_t size() const { return entries_.size(); }

  // The warnings of the last discovery, so an unchanged list is not logged again.
  std::vector<std::string> discovery_warnings;

 private:
  void insert(Key key, LogEntry entry);

  std::map<Key, LogEntry> entries_;
  std::uint64_t own_counter_ = 0;
  std::map<std::uint64_t, std::uint64_t> marks_;
  std::uint64_t revision_ = 0;
  mutable LogList listed_;
  mutable std::uint64_t listed_revision_ = 0;
};

}  // namespace rudivedava::session::log
