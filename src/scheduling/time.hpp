#pragma once
// The duration and time texts of schedules and waits, and the limits every
// schedule keeps: ten years of 365.25 days at the most.
//
// The readers answer with a value or the reason (a usage error whose text
// callers show as it is); they never throw.

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace rudivedava::scheduling {

// Ten years of 365.25 days, in milliseconds.
inline constexpr std::uint64_t kTenYearsMs = 315'576'000'000;
inline constexpr std::uint32_t kMaxFrames = 100'000;

// Wall-clock milliseconds since 1970; 0 when the clock reads earlier.
std::uint64_t now_ms();

// A decimal amount (digits with at most one "."; either side may be empty,
// not both) and an optional unit ms, s, m, h or d (none means seconds),
// white space around it ignored: whole milliseconds from 1 ms to ten years.
Result<std::uint64_t> parse_duration(std::string_view text);

// "1 d 2 h 3 min 4 s 5 ms": the non-zero parts, largest first; "0 ms" for 0.
std::string format_duration(std::uint64_t ms);

// An RFC 3339 date and time with a UTC offset ("Z" or +hh:mm), in whole
// milliseconds, not before 1970: Unix milliseconds.
Result<std::uint64_t> parse_at(std::string_view text);

// Refuses, with the first that applies: a count outside 1..100000, an
// interval above ten years, a last frame beyond 64 bits, and a last frame
// later than ten years from now. The first frame is taken at the later of
// first_at_ms and now. Throws a usage error.
void validate_schedule(std::uint64_t first_at_ms, std::uint64_t interval_ms, std::uint64_t count);
// The same against a given present.
void validate_schedule_at(std::uint64_t first_at_ms, std::uint64_t interval_ms, std::uint64_t count,
                          std::uint64_t now);

// A scheduled capture saves its frames, so its output is a file or a
// directory, never standard output ("-"). The one check of that rule, for
// the schedule operation and for the engine that runs it. Throws Error.
void check_schedule_output(std::string_view output);

}  // namespace rudivedava::scheduling
