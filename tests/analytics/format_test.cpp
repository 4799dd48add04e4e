/*
 * Checks the texts that charts print: byte sizes, counts, axis numbers, elapsed times, shortened
 * labels and panel headings. Each table loop feeds one formatter and prints the failing input
 * beside the mismatch. The panel test chains two steps: svg_summary builds a long and a short
 * text, then svg_header picks one of them by width.
 */
#include "analytics/format.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analytics/chart.hpp"

namespace rudivedava::analytics {
namespace {

TEST(AnalyticsFormats, NumbersBytesAndTimes) {
  // The unit follows the raw number, not the rounded text: 1,048,575 is still below 1 MiB, so it
  // is divided by 1024 and rounds up to 1024.0 KiB.
  for (auto [n, text] : std::initializer_list<std::pair<std::uint64_t, const char*>>{
           {0, "0.0 KiB"}, {500, "0.5 KiB"}, {1'048'575, "1024.0 KiB"}, {1'048'576, "1.0 MiB"},
           {1'073'741'823, "1024.0 MiB"}, {1'073'741'824, "1.00 GiB"}})
    EXPECT_EQ(human_bytes(n), text) << n;
  for (auto [n, text] : std::initializer_list<std::pair<std::uint64_t, const char*>>{
           {9'999, "9999"}, {10'000, "10.0k"}, {999'999, "1000.0k"}, {1'000'000, "1.0M"}})
    EXPECT_EQ(format_count(n), text) << n;
  const double inf = std::numeric_limits<double>::infinity();
  for (auto [v, text] : std::initializer_list<std::pair<double, const char*>>{
           {0, "0"}, {7.26, "7.3"}, {12.4, "12"}, {2400, "2k"}, {999'999'999, "1000M"}, {3.2e12, "3e12"}, {-2, "-2.0"}})
    EXPECT_EQ(format_axis_number(v), text) << v;
  // Negative and infinite values fall back to a bare 0, while a real zero keeps its decimal.
  for (auto [v, text] : std::initializer_list<std::pair<double, const char*>>{
           {-1, "0"}, {inf, "0"}, {0, "0.0"}, {0.04, "0.04"}, {99.96, "100.0"}, {250, "250"}, {1500, "2k"}})
    EXPECT_EQ(format_value(v), text) << v;
  // Seconds are cut, not rounded, so 59.9 stays at 0:59. From 3600 on the form changes: 4020 s is
  // 67 minutes, or 1h 07m.
  for (auto [s, text] : std::initializer_list<std::pair<double, const char*>>{
           {125, "2:05"}, {59.9, "0:59"}, {3599, "59:59"}, {3600, "1h 00m"}, {4020, "1h 07m"}, {-5, "0:00"}})
    EXPECT_EQ(format_elapsed(s), text) << s;
}

TEST(AnalyticsFormats, LabelsCutAtGraphemeClusters) {
  EXPECT_EQ(ellipsize_label("abcdef", 5), "abcd\u2026");
  EXPECT_EQ(ellipsize_label("abcde", 5), "abcde");
  // A limit of zero behaves like one: a single character still fits, and longer text shrinks to
  // the ellipsis.
  EXPECT_EQ(ellipsize_label("abc", 0), "\u2026");
  EXPECT_EQ(ellipsize_label("a", 0), "a");
  // A family emoji of five code points is kept whole or left out whole.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  EXPECT_EQ(ellipsize_label("ab" + family + "cd", 4), "ab\u2026");
  // The limit counts code points, ellipsis included: 8 leaves seven, exactly two letters plus the
  // family's five.
  EXPECT_EQ(ellipsize_label("ab" + family + "cd", 8), "ab" + family + "\u2026");
  EXPECT_EQ(trim_white_space("\u3000 x y\u00A0\n"), "x y");
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(last_chars("abc\u00E9", 2), "c\u00E9");
  EXPECT_EQ(first_chars("\u00E9bc", 1), "\u00E9");
}

TEST(AnalyticsPanels, SummariesAndHeaders) {
  const double missed[] = {0, 0};
  PanelSummary s = svg_summary("Missed frame rate", missed, 0);
  EXPECT_EQ(s.detail, "None missed in this window");
  EXPECT_EQ(s.short_, "None missed");
  EXPECT_EQ(s.value, "0.0%");
  s = svg_summary("Missed frame rate", {}, 3);
  EXPECT_EQ(s.detail, "Waiting for measurements");
  EXPECT_EQ(s.short_, "Waiting");
  EXPECT_EQ(s.value, "");
  const double lossy[] = {0.12, 2.5, 0.5};
  // The value is the last entry, the peak the largest.
  s = svg_summary("Missed frame rate", lossy, 12'000);
  EXPECT_EQ(s.detail, "12.0k missed · peak 2.5%");
  EXPECT_EQ(s.value, "0.5%");
  const double rates[] = {29, 31, 29.9};
  s = svg_summary("Frame rate", rates, 0);
  EXPECT_EQ(s.detail, "Average 30.0 · peak 31.0");
  EXPECT_EQ(s.short_, "Peak 31.0");
  EXPECT_EQ(s.value, "29.9 fps");

  const PanelHeader narrow = svg_header("Frame rate", s, 20, false);
  EXPECT_EQ(narrow.line, s.short_);
  EXPECT_TRUE(narrow.stacked);
  EXPECT_EQ(narrow.height, 83u);
  const PanelHeader wide = svg_header("Frame rate", s, 578, false);
  EXPECT_EQ(wide.line, s.detail);
  EXPECT_FALSE(wide.stacked);
  EXPECT_EQ(wide.height, 60u);
}

}  // namespace
}  // namespace rudivedava::analytics
