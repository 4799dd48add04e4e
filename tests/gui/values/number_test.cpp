#include "gui/values/number.hpp"

#include <gtest/gtest.h>

namespace gui {
namespace {

TEST(NumberFields, AcceptTheKindsRanges) {
  struct Case {
    Num kind;
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {Num::Timeout, "60000", true},     {Num::Timeout, "60001", false},   {Num::Timeout, "0", false},
      {Num::Timeout, "+5", true},        {Num::Timeout, "-5", false},      {Num::Timeout, "", false},
      {Num::Timeout, "+", false},        {Num::Timeout, "-", false},       {Num::Timeout, " 12 ", true},
      {Num::Timeout, "1.0", false},      {Num::Count, "18446744073709551616", false},
      {Num::Count, "100000", true},      {Num::Count, "100001", false},    {Num::Delay, "0", true},
      {Num::Delay, "315576000", true},   {Num::Delay, "315576001", false}, {Num::RetentionDays, "3650", true},
      {Num::QuotaFiles, "0", false},     {Num::Fps, "0.1", true},          {Num::Fps, "240", true},
      {Num::Fps, "0.09", false},         {Num::Fps, "240.5", false},       {Num::Fps, "NaN", false},
      {Num::Fps, "inf", false},          {Num::Fps, "+30", true},          {Num::FileMib, "65536", true},
      {Num::QuotaGib, "0.01", true},     {Num::QuotaGib, "0.009", false},  {Num::Interval, "0.0", true},
      {Num::Interval, "0", true},        {Num::Interval, "00", true},      {Num::Interval, "0..0", false},
      {Num::Interval, "0.0005", false},  {Num::Interval, "90", true},      {Num::Interval, "0.5", true},
      {Num::Interval, "1e3", false},  // the duration reader takes plain decimals only
      {Num::Interval, "315576001", false},
  };
  for (const auto& c : cases) EXPECT_EQ(num_text_valid(c.kind, c.text), c.ok) << num_name(c.kind) << " '" << c.text << "'";
}

}  // namespace
}  // namespace gui
