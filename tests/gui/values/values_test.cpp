/*
 * Checks the small functions that turn values into text for display: JSON values, measurements,
 * tag fields and folder names by date. Each takes its input and returns a result, with no state
 * between calls.
 */
#include "gui/values/values.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace rudivedava::gui {
namespace {

using rudivedava::json::Value;

TEST(ValueText, ShowsJsonValuesAsPeopleReadThem) {
  struct Case {
    Value value;
    std::string want;
  };
  // A whole number drops its ".0" at the top level, but 2.0 inside an array keeps it. The largest
  // 64-bit value must not pass through a double, which would round it up to 18446744073709551616.
  const Case cases[] = {
      {Value(), "\xE2\x80\x94"},
      {Value(true), "true"},
      {Value(5.0), "5"},
      {Value(2.50), "2.5"},
      {Value(-0.0), "0"},
      {Value(-3.0), "-3"},
      {Value(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {Value(-7), "-7"},
      {Value("Mono8"), "Mono8"},
      {Value::parse(R"({"b":[1,2.0],"a":"x"})"), R"({"a":"x","b":[1,2.0]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_text(c.value), c.want) << c.value.dump();
}

// A measurement's short text; a score that is no number reads as none.
TEST(CompactNumber, ThousandsWholeOneOrTwoDecimals) {
  // The format is chosen before rounding: 9999.9 is below 10000 and so reads "10000", not "10.0k",
  // and 9.999 keeps two decimals as "10.00". Negative numbers get two decimals whatever their
  // size.
  const std::pair<float, const char*> cases[] = {
      {12345.6f, "12.3k"}, {10000, "10.0k"}, {9999.9f, "10000"}, {250, "250"}, {12.34f, "12.3"},
      {9.999f, "10.00"},   {2.5f, "2.50"},   {0.01234f, "0.01"}, {0, "0.00"},  {-3, "-3.00"},
      {-12345.6f, "-12345.60"}, {std::nanf(""), "\u2013"}, {INFINITY, "\u2013"}, {-INFINITY, "\u2013"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(compact_number(x), text) << x;
}

TEST(TagPairs, TrimmedNonEmptyFieldsSortedByKey) {
  EXPECT_EQ(tag_pairs({"", "", "", "", "  B-12 ", ""}), (std::vector<std::pair<std::string, std::string>>{{"lot", "B-12"}}));
  // The third field is a lone space and trims to nothing, so it yields no pair.
  EXPECT_EQ(tag_pairs({"front", "L2", " ", "", "", "check"}),
            (std::vector<std::pair<std::string, std::string>>{{"label", "front"}, {"line", "L2"}, {"note", "check"}}));
  EXPECT_TRUE(tag_pairs({}).empty());
}

TEST(DateFolderName, UsesTheCalendarDateAtTheOffset) {
  using namespace std::chrono;
  auto at = sys_days{2026y / December / 31} + 23h + 30min;  // 23:30 UTC
  EXPECT_EQ(date_folder_name(at, minutes{0}), "2026-12-31");
  // 23:30 plus 60 minutes is 00:30 on the next day, which also changes the year.
  EXPECT_EQ(date_folder_name(at, minutes{60}), "2027-01-01");
  EXPECT_EQ(date_folder_name(sys_days{2026y / January / 1} + 1h, minutes{-120}), "2025-12-31");
}

}  // namespace
}  // namespace rudivedava::gui
