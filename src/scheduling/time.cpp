/*
 * Parses and prints the times used by capture schedules and checks a schedule's limits, all in
 * whole milliseconds. Input that would need rounding is refused, not rounded. The two parsers
 * judge one text alone and return their error in a Result; the schedule checks judge start,
 * interval and count together and throw. validate_schedule only supplies the current clock, while
 * validate_schedule_at takes the time as an argument and so gives repeatable answers.
 */
#include "scheduling/time.hpp"

#include <array>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "hint/unicode.hpp"

namespace rudivedava::scheduling {

namespace {

using u128 = unsigned __int128;

constexpr bool digit(char c) { return c >= '0' && c <= '9'; }

// Empty text passes, which lets a number such as "5." through with an empty fraction.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!digit(c)) return false;
  }
  return true;
}

Unexpected<Error> refuse(std::string message) { return unexpected(Error::usage(std::move(message))); }

// Digits as an integer, or nothing past 64 bits.
std::optional<std::uint64_t> to_u64(std::string_view s) {
  // Characters are not checked here, so callers pass digits only. Empty text gives 0, which is how
  // ".5s" gets a whole part of 0.
  std::uint64_t v = 0;
  for (char c : s) {
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, static_cast<std::uint64_t>(c - '0'), &v)) {
      return std::nullopt;
    }
  }
  return v;
}

}  // namespace

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives 0, since the negative count would wrap to a huge unsigned value.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Result<std::uint64_t> parse_duration(std::string_view text) {
  text = hint::trim_white_space(text);
  std::size_t split = 0;
  while (split < text.size() && (digit(text[split]) || text[split] == '.')) ++split;
  // Only the outer white space was trimmed, so "5 s" leaves the unit " s" and is refused.
  const std::string_view number = text.substr(0, split), unit = text.substr(split);
  std::uint64_t scale_ms;
  if (unit.empty() || unit == "s") {
    scale_ms = 1000;
  } else if (unit == "ms") {
    scale_ms = 1;
  } else if (unit == "m") {
    scale_ms = 60'000;
  } else if (unit == "h") {
    scale_ms = 3'600'000;
  } else if (unit == "d") {
    scale_ms = 86'400'000;
  } else {
    return refuse("duration unit must be ms, s, m, h or d");
  }
  // Splits at the first dot; a second one, as in "1.2.3", ends up in the fraction and fails the
  // digit check.
  const std::size_t dot = number.find('.');
  const std::string_view whole = number.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : number.substr(dot + 1);
  if ((whole.empty() && fraction.empty()) || !all_digits(fraction)) {
    return refuse("duration needs a decimal number and optional ms/s/m/h/d suffix (for example 30s or 5m)");
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // 10^19 is the largest power of ten in 64 bits.
  if (fraction.size() > 19) return refuse("duration has too many decimal places");
  const auto whole_value = to_u64(whole);
  if (!whole_value) return refuse("duration is too large");
  // Works in integers to stay exact. For "1.5m" the fraction 5 times 60000 over a scale of 10
  // gives 30000, and with the whole part the total is 90000 ms. Nineteen decimal digits times the
  // scale of a day exceed 64 bits, hence the 128-bit type.
  u128 scale = 1;
  for (std::size_t i = 0; i < fraction.size(); ++i) scale *= 10;
  const u128 fraction_ms = static_cast<u128>(*to_u64(fraction)) * scale_ms;
  // A remainder means a part finer than a millisecond: "0.0005s" gives 5000 against a scale of
  // 10000 and is refused.
  if (fraction_ms % scale != 0) return refuse("duration must resolve to a whole number of milliseconds");
  const u128 total = static_cast<u128>(*whole_value) * scale_ms + fraction_ms / scale;
  if (total > std::numeric_limits<std::uint64_t>::max()) return refuse("duration is too large");
  if (total < 1 || total > kTenYearsMs) return refuse("duration must be 1ms..10 years");
  return static_cast<std::uint64_t>(total);
}

std::string format_duration(std::uint64_t ms) {
  // The loop skips zero parts and would return an empty string here.
  if (ms == 0) return "0 ms";
  struct Part {
    std::uint64_t size;
    const char* unit;
  };
  // Must run from largest to smallest, because each step passes only its remainder on. 90061000 ms
  // becomes "1 d 1 h 1 min 1 s".
  static constexpr std::array<Part, 5> kParts{{{86'400'000, "d"}, {3'600'000, "h"}, {60'000, "min"}, {1000, "s"}, {1, "ms"}}};
  std::string out;
  for (const Part& p : kParts) {
    const std::uint64_t n = ms / p.size;
    ms %= p.size;
    if (n == 0) continue;
    if (!out.empty()) out += ' ';
    out += fmt::format("{} {}", n, p.unit);
  }
  return out;
}

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so January and February belong to the year before and a leap day
  // falls at the very end.
  y -= m <= 2;
  // Rounds down for negative years too, where plain division would round toward zero. An era is
  // 400 years, or 146097 days, after which the calendar repeats.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // The month index runs from 0 for March to 11 for February. For 1970-01-01 the index is 10 and
  // doy is 306; with era 4 and year 369 of the era, the result is 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // m must be 1 to 12, as it indexes the table directly.
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// Reads RFC 3339 field by field; the failure is the cause of the caller's message.
class Rfc3339 {
 public:
  explicit Rfc3339(std::string_view text) : s_(text) {}

  // Milliseconds from the epoch (negative before it) and whether the
  // fraction held more than whole milliseconds.
  struct Instant {
    std::int64_t ms;
    bool finer;
  };

  Result<Instant, std::string> read() {
    std::int64_t year, month, day, hour, minute, second;
    if (!number(4, year) || !literal("-") || !number(2, month) || !literal("-") || !number(2, day)) return fault();
    if (!literal("T") && !literal("t") && !literal(" ")) return fault();
    if (!number(2, hour) || !literal(":") || !number(2, minute) || !literal(":") || !number(2, second)) return fault();
    std::int64_t millis = 0;
    bool finer = false;
    if (literal(".")) {
      const std::size_t start = i_;
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
      const std::string_view digits = s_.substr(start, i_ - start);
      if (digits.empty()) return fault();
      // Takes three digits and fills missing ones with zeros: ".5" is 500 ms. With ".1234" the
      // result is 123 and the nonzero fourth digit sets finer.
      for (std::size_t k = 0; k < 3; ++k) millis = millis * 10 + (k < digits.size() ? digits[k] - '0' : 0);
      for (std::size_t k = 3; k < digits.size(); ++k) finer = finer || digits[k] != '0';
    }
    std::int64_t offset_min = 0;
    if (!literal("Z") && !literal("z")) {
      // The offset is mandatory, so a time without a zone ends here as premature end of input.
      if (i_ >= s_.size()) return fault();
      const char sign = s_[i_];
      if (sign != '+' && sign != '-') return unexpected(std::string("input contains invalid characters"));
      ++i_;
      std::int64_t oh, om;
      if (!number(2, oh) || !literal(":") || !number(2, om)) return fault();
      if (oh > 23 || om > 59) return out_of_range();
      offset_min = (sign == '-' ? -1 : 1) * (oh * 60 + om);
    }
    if (i_ != s_.size()) return unexpected(std::string("trailing input"));
    // The month is tested first because days_in_month relies on it. Second 60 is accepted for leap
    // seconds and counts as the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, static_cast<unsigned>(month)) || hour > 23 ||
        minute > 59 || second > 60) {
      return out_of_range();
    }
    const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Subtracting the offset turns local time into UTC: 09:00 at -04:00 has an offset of -240
    // minutes and becomes 13:00.
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset_min * 60;
    return Instant{seconds * 1000 + millis, finer};
  }

 private:
  // Tells the two causes apart by the position alone, so number and literal must leave i_ at the
  // place where reading stopped.
  Unexpected<std::string> fault() const {
    return unexpected(std::string(i_ >= s_.size() ? "premature end of input" : "input contains invalid characters"));
  }
  static Unexpected<std::string> out_of_range() { return unexpected(std::string("input is out of range")); }

  // Reads exactly width digits and sets out only on success; after a failure the caller must not
  // use it.
  bool number(std::size_t width, std::int64_t& out) {
    if (s_.size() - i_ < width) {
      // Consume the digits that are there so the fault names the end.
      while (i_ < s_.size() && digit(s_[i_])) ++i_;
      return false;
    }
    std::int64_t v = 0;
    for (std::size_t k = 0; k < width; ++k) {
      const char c = s_[i_];
      if (!digit(c)) return false;
      v = v * 10 + (c - '0');
      ++i_;
    }
    out = v;
    return true;
  }
  bool literal(std::string_view lit) {
    if (s_.substr(i_, lit.size()) != lit) return false;
    i_ += lit.size();
    return true;
  }

  // A view, not a copy: the text must outlive the reader.
  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

Result<std::uint64_t> parse_at(std::string_view text) {
  auto instant = Rfc3339(text).read();
  if (!instant) {
    return unexpected(Error(std::move(instant).error())
                          .context(Category::usage,
                                   "--at needs an RFC3339 time with timezone, for example 2026-10-05T09:00:00-04:00"));
  }
  if (instant->finer) return refuse("schedule time must resolve to a whole number of milliseconds");
  if (instant->ms < 0) return refuse("schedule time precedes Unix epoch");
  return static_cast<std::uint64_t>(instant->ms);
}

void check_schedule_output(std::string_view output) {
  if (output == "-") throw Error("scheduled capture requires a file or directory");
}

void validate_schedule(std::uint64_t first_at_ms, std::uint64_t interval_ms, std::uint64_t count) {
  validate_schedule_at(first_at_ms, interval_ms, count, now_ms());
}

void validate_schedule_at(std::uint64_t first_at_ms, std::uint64_t interval_ms, std::uint64_t count,
                          std::uint64_t now) {
  if (count < 1 || count > kMaxFrames) throw Error::usage("count must be 1..100000");
  if (interval_ms > kTenYearsMs) throw Error::usage("interval must be at most 10 years");
  // A start already in the past counts as now, so an old first_at_ms does not gain extra room
  // under the limit.
  const std::uint64_t first = std::max(first_at_ms, now);
  std::uint64_t span, last, limit;
  // The check above guarantees a count of at least 1, so count - 1 cannot wrap. Three frames an
  // hour apart span two hours, and an interval of 0 puts all of them at first. Overflow is tested
  // before the comparison, which a wrapped sum could otherwise pass.
  if (__builtin_mul_overflow(interval_ms, count - 1, &span) || __builtin_add_overflow(first, span, &last) ||
      __builtin_add_overflow(now, kTenYearsMs, &limit)) {
    throw Error::usage("capture schedule timestamp overflows");
  }
  if (last > limit) throw Error::usage("all scheduled frames must fall within 10 years");
}

}  // namespace rudivedava::scheduling
