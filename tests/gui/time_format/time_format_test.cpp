#include "gui/time_format/time_format.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gui/platform/fake/fake.hpp"

#include <cstdlib>
#include <ctime>
#include <string>

namespace rudivedava::gui::time_format {
namespace {

// Runs the test body in a given time zone and restores the previous one.
class InZone {
 public:
  explicit InZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~InZone() {
    if (saved_) setenv("TZ", saved_->c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(FormatLocal, EpochInZonesEastAndWest) {
  {
    InZone zone("UTC0");
    auto t = format_local(0);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->time, "00:00:00");
    EXPECT_EQ(t->stamp, "1970-01-01T00:00:00.000+00:00");
    EXPECT_EQ(t->date, "1970-01-01");
    EXPECT_EQ(t->detail, "1970-01-01 00:00:00 \u00B7 1970-01-01T00:00:00.000+00:00");
    EXPECT_EQ(t->day, (Day{1970, 1, 1}));
  }
  {
    InZone zone("EST5");
    auto t = format_local(0);
    EXPECT_EQ(t->stamp, "1969-12-31T19:00:00.000-05:00");
    EXPECT_EQ(t->day, (Day{1969, 12, 31}));
  }
  {
    InZone zone("IST-5:30");
    EXPECT_EQ(format_local(42)->stamp, "1970-01-01T05:30:00.042+05:30");
  }
}

TEST(FormatLocal, NegativeInstantsRoundTowardsThePast) {
  InZone zone("UTC0");
  auto t = format_local(-1);
  EXPECT_EQ(t->stamp, "1969-12-31T23:59:59.999+00:00");
  EXPECT_EQ(t->time, "23:59:59");
  EXPECT_EQ(format_local(-86'400'000LL * 365 * 100)->date, "1870-01-25");
}

TEST(FormatLocal, DaylightSavingFollowsTheZoneRules) {
  InZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(format_local(1'782'000'000'000)->stamp.substr(23), "+02:00");  // July 2026
  EXPECT_EQ(format_local(1'798'000'000'000)->stamp.substr(23), "+01:00");  // December 2026
}

TEST(FormatLocal, InstantsOutsideTheCalendarRangeHaveNoTexts) {
  InZone zone("UTC0");
  const std::int64_t last_day = 2'147'483'647LL - 719'162 - 1;  // days from 1970 still in range
  EXPECT_TRUE(format_local(last_day * 86'400'000));
  EXPECT_FALSE(format_local((last_day + 1) * 86'400'000));
  EXPECT_FALSE(format_local(INT64_MAX));
  EXPECT_FALSE(format_local(INT64_MIN));
  auto none = timestamp_text();
  EXPECT_EQ(none.time, "\u2014");
  EXPECT_EQ(none.detail, "Time unavailable (invalid timestamp)");
  EXPECT_EQ(none.stamp, "\u2014 (invalid timestamp)");
  EXPECT_EQ(none.date, "Date unavailable");
  EXPECT_FALSE(none.day);
}

TEST(RecordedText, ShowsBothTheLocalAndTheRecordedStamp) {
  InZone zone("UTC0");
  auto t = recorded_text(1'766'235'909'042, 3600);
  EXPECT_EQ(t.detail,
            "2025-12-20 13:05:09 \u00B7 2025-12-20T13:05:09.042+00:00 \u00B7 Recorded 2025-12-20T14:05:09.042+01:00");
  EXPECT_EQ(recorded_text(INT64_MAX, 0).detail, "Time unavailable (invalid timestamp)");
}

TEST(LogLineView, TheTimeCellIsMonospaceSecondaryAndTellsTheWholeTimeAsItsTip) {
  InZone zone("UTC0");
  const auto texts = *format_local(1'766'235'909'042);
  const Theme& theme = style::theme_for(true, true, false);
  const Palette& p = Palette::from(theme);
  auto cell = log_line_view<std::string>(texts, p, 4711);
  platform::fake::Shaper shaper;
  ui::Context ctx{shaper, theme};
  ui::Tree tree;
  const auto node = ui::layout_root(*cell, tree, {400, 100}, ctx);
  EXPECT_EQ(node.bounds.width, 86);
  EXPECT_EQ(node.bounds.height, std::ceil(11 * 1.3f));
  platform::fake::Renderer r;
  cell->draw(tree, node, ctx, r);
  const auto drawn = r.all<platform::fake::draw::Text>();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, "13:05:09");
  EXPECT_EQ(drawn[0].font.family, platform::FontFamily::monospace);
  EXPECT_EQ(drawn[0].font.size, 11);
  EXPECT_EQ(drawn[0].color, p.text_secondary);
  const auto nodes = ui::accessibility_nodes(*cell, tree, node);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].id, 4711u);
  EXPECT_EQ(nodes[0].label, "13:05:09");
  EXPECT_EQ(nodes[0].description, texts.detail);
}

}  // namespace
}  // namespace rudivedava::gui::time_format
