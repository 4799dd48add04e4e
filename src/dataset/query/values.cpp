// Engine values as JSON, and result column types by their Arrow names.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "dataset/query/query.hpp"
#include "sys/text.hpp"

namespace rudivedava::dataset::query {

namespace {

using duckdb::LogicalTypeId;
// Up to this magnitude each integer has an exact double, which is how many JSON readers hold
// numbers.
constexpr std::int64_t kSafe = 9'007'199'254'740'992LL;  // 2^53

// Gives a number when the value lies within ±kSafe and its decimal text otherwise, so
// 9007199254740992 stays a number and 9007199254740993 becomes a string. Values too wide for 64
// bits fail to parse and also stay text.
json::Value big_integer(const duckdb::Value& v) {
  const std::string digits = v.ToString();
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec == std::errc() && end == digits.data() + digits.size() && n >= -kSafe && n <= kSafe) return n;
  return digits;
}

// On overflow the result sticks at the end of the range that matches the product's sign, instead
// of wrapping to a plausible wrong value.
std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_mul_overflow(a, b, &out)) {
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return out;
}

// Rounds toward negative infinity, where C++ division rounds toward zero: -1 / 86400 gives -1, not
// 0. Moments before 1970 need this to land on the previous day with a non-negative remainder. The
// divisor must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 to a proleptic Gregorian date (Hinnant's algorithm).
void civil(std::int64_t days, std::int64_t& y, unsigned& m, unsigned& d) {
  // Shifts the origin to 0000-03-01, so that a leap day falls at the end of the counted year. Day
  // 0 becomes 719468: era 4, day 135080 of the era, year-of-era 369, which makes 1969 before the
  // correction below.
  days += 719468;
  const std::int64_t era = floor_div(days, 146097);
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. For day 0, doy is 306, so mp is 10, d is 1 and m is 1.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the previous March-based year, so the calendar year is one
  // higher: 1969 becomes 1970.
  if (m <= 2) ++y;
}

// The widest calendar a date-time library represents: years ±262143.
constexpr std::int64_t kMaxYear = 262'143;

// Returns nothing for dates outside ±kMaxYear. Years 0 to 9999 get four digits; others carry a
// sign, as in "+10000-01-01" or "-0001-01-01".
std::optional<std::string> date_text(std::int64_t days) {
  // A hundred million days is about 273,790 years, wider than the year limit, so this coarse cut
  // loses no valid date. It also drops extreme values such as the largest 32-bit day count.
  if (days > 100'000'000 || days < -100'000'000) return std::nullopt;
  std::int64_t y;
  unsigned m, d;
  civil(days, y, m, d);
  if (y > kMaxYear || y < -kMaxYear) return std::nullopt;
  if (y >= 0 && y <= 9999) return fmt::format("{:04}-{:02}-{:02}", y, m, d);
  return fmt::format("{}{:04}-{:02}-{:02}", y < 0 ? '-' : '+', y < 0 ? -y : y, m, d);
}

// Expects 0 to 999999 and picks the shortest of three forms: 0 gives nothing, 120000 gives ".120"
// and 5 gives ".000005".
std::string fraction(std::int64_t micros) {
  if (micros == 0) return "";
  if (micros % 1000 == 0) return fmt::format(".{:03}", micros / 1000);
  return fmt::format(".{:06}", micros);
}

// Seconds and milliseconds saturate when scaled up; the saturated value lies beyond the day range
// of date_text, so timestamp turns it into null.
std::int64_t to_micros(LogicalTypeId id, std::int64_t raw) {
  switch (id) {
    case LogicalTypeId::TIMESTAMP_SEC: return saturating_mul(raw, 1'000'000);
    case LogicalTypeId::TIMESTAMP_MS: return saturating_mul(raw, 1'000);
    case LogicalTypeId::TIMESTAMP_NS:
    case LogicalTypeId::TIME_NS: return raw / 1000;
    default: return raw;
  }
}

// Splits by flooring, so the second of the day and the fraction are never negative. One
// microsecond before the epoch gives secs -1, rem 999999, days -1 and sod 86399, hence
// "1969-12-31T23:59:59.999999Z".
json::Value timestamp(LogicalTypeId id, std::int64_t raw) {
  const std::int64_t us = to_micros(id, raw);
  const std::int64_t secs = floor_div(us, 1'000'000);
  const std::int64_t rem = us - secs * 1'000'000;
  const std::int64_t days = floor_div(secs, 86'400);
  const std::int64_t sod = secs - days * 86'400;
  auto date = date_text(days);
  if (!date) return nullptr;
  return fmt::format("{}T{:02}:{:02}:{:02}{}Z", *date, sod / 3600, sod / 60 % 60, sod % 60, fraction(rem));
}

json::Value time_of_day(LogicalTypeId id, std::int64_t raw) {
  const std::int64_t us = to_micros(id, raw);
  const std::int64_t secs = us / 1'000'000;
  const std::int64_t rem = us % 1'000'000;
  // Only 00:00:00 up to just under 24:00:00 is written; exactly 24:00:00 is 86400 seconds and
  // gives null.
  if (secs < 0 || secs > 86'399 || rem < 0) return nullptr;
  return fmt::format("{:02}:{:02}:{:02}{}", secs / 3600, secs / 60 % 60, secs % 60, fraction(rem));
}

// JSON has no form for NaN or infinity, so both become null.
json::Value number(double d) {
  if (!std::isfinite(d)) return nullptr;
  return d;
}

// Object members need text names: a string key is used as it is, another key by its JSON text, so
// 1 becomes "1" and [1,2] becomes "[1,2]".
std::string member_name(const json::Value& key) {
  if (key.is_string()) return key.get<std::string>();
  return json::dump(key);
}

}  // namespace

// Nested values recurse through this function, so the null, range and text rules hold at each
// depth. A conversion that throws falls back to the engine's own text for that value.
json::Value to_json(const duckdb::Value& v) {
  if (v.IsNull()) return nullptr;
  const auto& type = v.type();
  try {
    switch (type.id()) {
      case LogicalTypeId::BOOLEAN: return duckdb::BooleanValue::Get(v);
      case LogicalTypeId::TINYINT:
      case LogicalTypeId::SMALLINT:
      case LogicalTypeId::INTEGER: return v.GetValue<std::int64_t>();
      case LogicalTypeId::UTINYINT:
      case LogicalTypeId::USMALLINT:
      case LogicalTypeId::UINTEGER: return v.GetValue<std::uint64_t>();
      case LogicalTypeId::BIGINT:
      case LogicalTypeId::UBIGINT:
      case LogicalTypeId::HUGEINT:
      case LogicalTypeId::UHUGEINT: return big_integer(v);
      case LogicalTypeId::FLOAT: return number(static_cast<double>(duckdb::FloatValue::Get(v)));
      case LogicalTypeId::DOUBLE: return number(duckdb::DoubleValue::Get(v));
      // Kept as text so that digits and scale survive: 1.50 stays "1.50".
      case LogicalTypeId::DECIMAL: return v.ToString();
      case LogicalTypeId::TIMESTAMP:
      case LogicalTypeId::TIMESTAMP_TZ:
      case LogicalTypeId::TIMESTAMP_SEC:
      case LogicalTypeId::TIMESTAMP_MS:
      // The raw count is read in the type's own unit, so the type id must go along for scaling.
      case LogicalTypeId::TIMESTAMP_NS: return timestamp(type.id(), v.GetValueUnsafe<std::int64_t>());
      case LogicalTypeId::DATE: {
        auto text = date_text(v.GetValueUnsafe<std::int32_t>());
        return text ? json::Value(*text) : json::Value(nullptr);
      }
      case LogicalTypeId::TIME:
      case LogicalTypeId::TIME_NS: return time_of_day(type.id(), v.GetValueUnsafe<std::int64_t>());
      case LogicalTypeId::INTERVAL: {
        const auto i = duckdb::IntervalValue::Get(v);
        // The three parts stay separate because a month has no fixed number of days. One month,
        // two days and three seconds give months 1, days 2 and nanos 3000000000.
        return {{"days", i.days}, {"months", i.months}, {"nanos", saturating_mul(i.micros, 1000)}};
      }
      case LogicalTypeId::VARCHAR: return duckdb::StringValue::Get(v);
      case LogicalTypeId::BLOB:
      case LogicalTypeId::BIT: return sys::base64(duckdb::StringValue::Get(v));
      case LogicalTypeId::LIST:
      case LogicalTypeId::ARRAY: {
        json::Value out = json::Value::array();
        const auto& items = type.id() == LogicalTypeId::LIST ? duckdb::ListValue::GetChildren(v)
                                                             : duckdb::ArrayValue::GetChildren(v);
        for (const auto& item : items) out.push_back(to_json(item));
        return out;
      }
      case LogicalTypeId::STRUCT: {
        json::Value out = json::Value::object();
        const auto& fields = duckdb::StructValue::GetChildren(v);
        for (std::size_t i = 0; i < fields.size(); ++i) {
          out[duckdb::StructType::GetChildName(type, i)] = to_json(fields[i]);
        }
        return out;
      }
      case LogicalTypeId::MAP: {
        json::Value out = json::Value::object();
        for (const auto& entry : duckdb::MapValue::GetChildren(v)) {
          const auto& kv = duckdb::StructValue::GetChildren(entry);
          out[member_name(to_json(kv[0]))] = to_json(kv[1]);
        }
        return out;
      }
      // Writes just the member the union currently holds, without its tag.
      case LogicalTypeId::UNION: return to_json(duckdb::UnionValue::GetValue(v));
      default: return v.ToString();  // ENUM labels, UUID, ...
    }
  } catch (const std::exception&) {
    return v.ToString();
  }
}

// Describes the column and not the JSON form: an Int64 column may hold strings beyond kSafe, and
// decimals arrive as text, so a client needs this name to interpret them. Nested types recurse, as
// in List(Struct("a": Int32, "b": Utf8)).
std::string arrow_type(const duckdb::LogicalType& type) {
  switch (type.id()) {
    case LogicalTypeId::SQLNULL: return "Null";
    case LogicalTypeId::BOOLEAN: return "Boolean";
    case LogicalTypeId::TINYINT: return "Int8";
    case LogicalTypeId::SMALLINT: return "Int16";
    case LogicalTypeId::INTEGER: return "Int32";
    case LogicalTypeId::BIGINT: return "Int64";
    case LogicalTypeId::UTINYINT: return "UInt8";
    case LogicalTypeId::USMALLINT: return "UInt16";
    case LogicalTypeId::UINTEGER: return "UInt32";
    case LogicalTypeId::UBIGINT: return "UInt64";
    case LogicalTypeId::HUGEINT:
    case LogicalTypeId::UHUGEINT: return "Decimal128(38, 0)";
    case LogicalTypeId::FLOAT: return "Float32";
    case LogicalTypeId::DOUBLE: return "Float64";
    case LogicalTypeId::DECIMAL:
      return fmt::format("Decimal128({}, {})", duckdb::DecimalType::GetWidth(type), duckdb::DecimalType::GetScale(type));
    case LogicalTypeId::VARCHAR:
    // UUID values are written as text by to_json, so they share the string name.
    case LogicalTypeId::UUID: return "Utf8";
    case LogicalTypeId::BLOB:
    case LogicalTypeId::BIT: return "Binary";
    case LogicalTypeId::DATE: return "Date32";
    case LogicalTypeId::TIME: return "Time64(µs)";
    case LogicalTypeId::TIME_NS: return "Time64(ns)";
    case LogicalTypeId::TIMESTAMP: return "Timestamp(µs)";
    case LogicalTypeId::TIMESTAMP_SEC: return "Timestamp(s)";
    case LogicalTypeId::TIMESTAMP_MS: return "Timestamp(ms)";
    case LogicalTypeId::TIMESTAMP_NS: return "Timestamp(ns)";
    case LogicalTypeId::TIMESTAMP_TZ: return "Timestamp(µs, \"UTC\")";
    case LogicalTypeId::INTERVAL: return "Interval(MonthDayNano)";
    case LogicalTypeId::ENUM: return "Dictionary(UInt32, Utf8)";
    case LogicalTypeId::LIST: return fmt::format("List({})", arrow_type(duckdb::ListType::GetChildType(type)));
    case LogicalTypeId::ARRAY:
      return fmt::format("FixedSizeList({}, {})", duckdb::ArrayType::GetSize(type),
                         arrow_type(duckdb::ArrayType::GetChildType(type)));
    case LogicalTypeId::MAP:
      return fmt::format("Map({}, {})", arrow_type(duckdb::MapType::KeyType(type)),
                         arrow_type(duckdb::MapType::ValueType(type)));
    case LogicalTypeId::STRUCT: {
      std::string out = "Struct(";
      const auto& children = duckdb::StructType::GetChildTypes(type);
      for (std::size_t i = 0; i < children.size(); ++i) {
        // The separator goes before each child but the first; names are quoted as they are,
        // without escaping.
        if (i) out += ", ";
        out += fmt::format("\"{}\": {}", children[i].first, arrow_type(children[i].second));
      }
      return out + ")";
    }
    case LogicalTypeId::UNION: return "Union";
    default: return type.ToString();
  }
}

}  // namespace rudivedava::dataset::query
