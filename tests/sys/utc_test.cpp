/*
 * Pins the timestamp text to whole UTC seconds, rounded down on both sides of 1970.
 */
#include "sys/utc.hpp"

#include <gtest/gtest.h>

namespace rudivedava::sys {
namespace {

using std::chrono::system_clock;

// The cast is needed because the clock's tick may be coarser than what the sum yields.
system_clock::time_point at(std::int64_t seconds, std::int64_t extra_ms = 0) {
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(seconds) + std::chrono::milliseconds(extra_ms)));
}

TEST(UtcTimestamp, WritesSecondsInUtcAndDropsTheFraction) {
  struct Case {
    std::int64_t seconds;
    std::int64_t ms;
    const char* text;
  };
  for (const Case& c : {Case{0, 0, "1970-01-01T00:00:00Z"}, Case{951'782'400, 999, "2000-02-29T00:00:00Z"},
                        Case{1'798'761'599, 500, "2026-12-31T23:59:59Z"},
                        // Before 1970 the fraction still rounds down.
                        Case{-1, 250, "1969-12-31T23:59:59Z"}, Case{0, -1, "1969-12-31T23:59:59Z"}}) {
    // Case{-1, 250} is -0.75 s: rounding down gives second -1, 23:59:59, while cutting toward zero
    // would give 1970.
    EXPECT_EQ(utc_timestamp(at(c.seconds, c.ms)), c.text) << c.seconds << "+" << c.ms << "ms";
  }
}

}  // namespace
}  // namespace rudivedava::sys
