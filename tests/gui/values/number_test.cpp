/*
 * Checks which texts the number fields accept, one row for each kind and text. The rows sit on
 * both sides of a limit where they can, such as 60000 and 60001 for a timeout.
 */
#include "gui/values/number.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui {
namespace {

TEST(NumberFields, AcceptTheKindsRanges) {
  struct Case {
    Num kind;
    const char* text;
    bool ok;
  };
  // Whole-number kinds allow a leading plus and surrounding spaces but no decimal point.
  // 18446744073709551616 is 2^64, one more than 64 bits hold, and must be refused, not wrapped to
  // 0. NaN needs its own refusal, since it compares as neither below the minimum nor above the
  // maximum. For an interval zero is accepted in several spellings, yet 0.0005 is refused.
  const Case cases[] = {
      {Num::timeout, "60000", true},     {Num::timeout, "60001", false},   {Num::timeout, "0", false},
      {Num::timeout, "+5", true},        {Num::timeout, "-5", false},      {Num::timeout, "", false},
      {Num::timeout, "+", false},        {Num::timeout, "-", false},       {Num::timeout, " 12 ", true},
      {Num::timeout, "1.0", false},      {Num::count, "18446744073709551616", false},
      {Num::count, "100000", true},      {Num::count, "100001", false},    {Num::delay, "0", true},
      {Num::delay, "315576000", true},   {Num::delay, "315576001", false}, {Num::retention_days, "3650", true},
      {Num::quota_files, "0", false},     {Num::fps, "0.1", true},          {Num::fps, "240", true},
      {Num::fps, "0.09", false},         {Num::fps, "240.5", false},       {Num::fps, "NaN", false},
      {Num::fps, "inf", false},          {Num::fps, "+30", true},          {Num::file_mib, "65536", true},
      {Num::quota_gib, "0.01", true},     {Num::quota_gib, "0.009", false},  {Num::interval, "0.0", true},
      {Num::interval, "0", true},        {Num::interval, "00", true},      {Num::interval, "0..0", false},
      {Num::interval, "0.0005", false},  {Num::interval, "90", true},      {Num::interval, "0.5", true},
      {Num::interval, "1e3", false},  // the duration reader takes plain decimals only
      {Num::interval, "315576001", false},
  };
  for (const auto& c : cases) EXPECT_EQ(num_text_valid(c.kind, c.text), c.ok) << num_name(c.kind) << " '" << c.text << "'";
}

}  // namespace
}  // namespace rudivedava::gui
