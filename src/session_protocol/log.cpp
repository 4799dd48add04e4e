/*
 * Stamps log entries, reads and writes them as JSON, and keeps a bounded log ordered by key. Own
 * entries and those merged from workers both pass through insert, which raises a revision for each
 * entry taken in. Listing compares that revision with the one it last listed and rebuilds its
 * shared list only when they differ. Dates are worked out with integer arithmetic on day counts,
 * and formatting relies on the range that valid() accepts.
 */
#include "session_protocol/log.hpp"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <algorithm>
#include <cstdlib>

#include "json/fields.hpp"

namespace rudivedava::session::log {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kDaySeconds = 86'400;

// Rounds down where plain division rounds toward zero, so that instants before 1970 land in the
// right day: -1 ms over a day gives day -1, not day 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February therefore
  // belong to the year before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
  // For 1970-01-01 itself, era 4 gives 584388 and doe is 135080, which add up to 719468, so the
  // result is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr std::int64_t kFirstDay = days_from_civil(-262143, 1, 1);
constexpr std::int64_t kLastDay = days_from_civil(262142, 12, 31);

// The civil date of a day count since 1970-01-01.
struct Civil {
  std::int64_t year;
  unsigned month, day;
};
constexpr Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing, so that the last day of an era stays in its last
  // year: for doe 146096 this is 145999 / 365 = 399, where a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

bool in_calendar(std::int64_t day) { return day >= kFirstDay && day <= kLastDay; }

struct OffsetCodec {
  static std::int32_t read(const json::In& in) {
    std::int64_t v = in.i64();
    // Checked on the 64-bit value, because the cast below would turn 4294967296 into a plausible
    // offset of 0.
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
  // The local date needs its own check, since an offset can carry an instant near either end of
  // the calendar past it. Dividing to seconds first keeps the sum far from overflow.
  const std::int64_t local_seconds = floor_div(unix_ms, 1000) + utc_offset_seconds;
  return in_calendar(floor_div(local_seconds, kDaySeconds));
}

std::string LogTimestamp::rfc3339() const {
  const std::int64_t local_ms = unix_ms + static_cast<std::int64_t>(utc_offset_seconds) * 1000;
  const std::int64_t day = floor_div(local_ms, kDayMs);
  // Rounding the day down keeps this within 0..86399999 before 1970 too: unix_ms -1 at offset 0 is
  // day -1 with 86399999 left, printed as 1969-12-31T23:59:59.999+00:00.
  const std::int64_t in_day = local_ms - day * kDayMs;
  const Civil c = civil_from_days(day);
  std::string year = c.year >= 0 && c.year <= 9999 ? fmt::format("{:04}", c.year)
                                                   : fmt::format("{}{:04}", c.year < 0 ? '-' : '+', std::llabs(c.year));
  // The offset to the nearest minute, half a minute rounding away from zero.
  const std::int32_t magnitude = std::abs(utc_offset_seconds);
  // The sign is printed apart from the magnitude: -5430 seconds gives 5460 / 60 = 91 minutes,
  // shown as -01:31.
  const std::int32_t minutes = (magnitude + 30) / 60;
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}{}{:02}:{:02}", year, c.month, c.day, in_day / 3600000,
                     in_day / 60000 % 60, in_day / 1000 % 60, in_day % 1000, utc_offset_seconds < 0 ? '-' : '+',
                     minutes / 60, minutes % 60);
}

LogEntry stamp_entry(std::int64_t unix_ms, std::int32_t utc_offset_seconds, std::string level, std::string message) {
  LogEntry e{{unix_ms, utc_offset_seconds}, std::move(level), std::move(message)};
  if (!e.timestamp.valid()) std::abort();  // the current clock time and UTC offset are valid
  return e;
}

LogEntry stamp_local(std::string level, std::string message) {
  const auto now = std::chrono::system_clock::now();
  const std::int64_t ms = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  std::int32_t offset = 0;
  // If the local time cannot be had, the offset stays 0 and the entry is stamped as UTC.
  if (localtime_r(&t, &local)) offset = static_cast<std::int32_t>(local.tm_gmtoff);
  return stamp_entry(ms, offset, std::move(level), std::move(message));
}

void SessionLog::insert(Key key, LogEntry entry) {
  // An entry older than every kept one under a full log would go at once.
  if (entries_.size() >= kBound && !entries_.contains(key) && key < entries_.begin()->first) return;
  // An entry with a key already present replaces the old one, even in a full log. The revision
  // must move with every change here, or entries() would go on returning its old list.
  entries_.insert_or_assign(key, std::move(entry));
  ++revision_;
  while (entries_.size() > kBound) entries_.erase(entries_.begin());
}

void SessionLog::append_own(std::string level, std::string message) {
  append_own(stamp_local(std::move(level), std::move(message)));
}

void SessionLog::append_own(LogEntry entry) {
  ++own_counter_;
  // The counter keeps own entries of the same millisecond apart and in the order they were
  // appended. Moving the entry leaves its integer timestamp intact, so the key is right whichever
  // argument is evaluated first.
  insert({entry.timestamp.unix_ms, 0, own_counter_}, std::move(entry));
}

void SessionLog::merge(std::uint64_t source, const std::vector<std::pair<std::uint64_t, LogEntry>>& buffered,
                       std::uint64_t next_number) {
  // A source not seen before, or forgotten, starts at mark 0, so its whole buffer is taken. With
  // mark 5, entries 3 to 7 and next_number 8, only 5, 6 and 7 go in, and sending the same buffer
  // again adds nothing. Source 0 is the key space of the session's own entries.
  auto& mark = marks_[source];
  const std::uint64_t from = mark;
  mark = next_number;
  for (const auto& [number, entry] : buffered)
    if (number >= from) insert({entry.timestamp.unix_ms, source, number}, entry);
}

LogList SessionLog::entries() const {
  // Both revisions start at 0 with an empty list, so an untouched log needs no build. This const
  // method writes the cached list, so even readers need the session's log mutex.
  if (listed_revision_ != revision_) {
    std::vector<LogEntry> out;
    out.reserve(entries_.size());
    for (const auto& [_, e] : entries_) out.push_back(e);
    listed_ = std::move(out);
    listed_revision_ = revision_;
  }
  return listed_;
}

LogList::LogList(std::vector<LogEntry> entries) {
  // An empty list holds no vector, so all empty lists share the same null pointer and compare
  // equal at once.
  if (!entries.empty()) entries_ = std::make_shared<const std::vector<LogEntry>>(std::move(entries));
}

const std::vector<LogEntry>& LogList::none() {
  // One static vector serves every empty list, so begin() and end(), which fetch it separately,
  // give iterators of the same container.
  static const std::vector<LogEntry> kNone;
  return kNone;
}

void LogList::push_back(LogEntry entry, std::size_t keep) {
  if (keep == 0) return clear();
  // keep is at least 1 here, so the subtraction cannot wrap. With 5 entries and keep 3, the last 2
  // are copied and the new one follows; the default keep retains them all. The old vector may be
  // shared with copies of the list, so it is never changed in place.
  const std::size_t kept = std::min(size(), keep - 1);
  std::vector<LogEntry> changed;
  changed.reserve(kept + 1);
  changed.insert(changed.end(), end() - static_cast<std::ptrdiff_t>(kept), end());
  changed.push_back(std::move(entry));
  *this = LogList(std::move(changed));
}

void LogList::erase_front(std::size_t n) {
  // Returning early keeps the shared vector, so shares() still holds with earlier copies.
  if (n == 0) return;
  if (n >= size()) return clear();
  *this = LogList(std::vector<LogEntry>(begin() + static_cast<std::ptrdiff_t>(n), end()));
}

// The pointer is not read; only its type matters, to select the overload.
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
