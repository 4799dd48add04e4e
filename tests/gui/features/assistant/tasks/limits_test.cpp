#include "gui/features/assistant/tasks/limits.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::features::assistant::tasks {
namespace {

TEST(LimitFields, WriteEachKindInKeyOrderAndReadBack) {
  const Limits standard = preset_limits(Preset::Standard);
  const LimitDrafts drafts = limit_fields(standard);
  ASSERT_EQ(drafts.size(), 16u);
  EXPECT_EQ(drafts.begin()->first, "approval_timeout_ms");
  EXPECT_EQ(drafts.rbegin()->first, "min_round_interval_ms");
  EXPECT_EQ(drafts.at("max_rounds"), "40");
  EXPECT_EQ(drafts.at("max_wall_ms"), "30m");
  EXPECT_EQ(drafts.at("max_bytes"), "2147483648 B");
  EXPECT_EQ(drafts.at("max_data_bytes"), "536870912 B");
  EXPECT_EQ(drafts.at("approval_timeout_ms"), "10m");
  EXPECT_EQ(drafts.at("min_round_interval_ms"), "1s");
  EXPECT_EQ(drafts.at("max_cost_usd"), "");
  EXPECT_EQ(parse_limits(Limits{}, drafts).value_or(Limits{.max_rounds = 1}), standard);

  Limits other = standard;
  other.max_cost_usd = 5.0;
  other.max_bytes = 1'048'576;
  other.max_wall_ms = 5'400'000;
  const LimitDrafts written = limit_fields(other);
  EXPECT_EQ(written.at("max_cost_usd"), "5.0");
  EXPECT_EQ(written.at("max_bytes"), "1048576 B");
  EXPECT_EQ(written.at("max_wall_ms"), "1h30m");
  EXPECT_EQ(parse_limits(standard, written).value_or(standard), other);
}

TEST(LimitFields, PresetsDifferOnlyWhereTheyShould) {
  const Limits s = preset_limits(Preset::Short), l = preset_limits(Preset::Long);
  EXPECT_EQ(std::tuple(s.max_rounds, s.max_wall_ms, s.max_images, s.max_recording_ms),
            std::tuple(15u, 600'000ull, 20u, 1'800'000ull));
  EXPECT_EQ(std::tuple(l.max_rounds, l.max_wall_ms, l.max_images, l.max_recording_ms),
            std::tuple(300u, 14'400'000ull, 400u, 7'200'000ull));
  for (const Limits& p : {s, l}) {
    EXPECT_EQ(p.max_captures, 100u);
    EXPECT_EQ(p.approval_timeout_ms, 600'000u);
    EXPECT_TRUE(Limits::validate(p).empty());
  }
}

// One field typed, the others as the Standard preset shows them.
TEST(ParseLimits, EachFieldKindAcceptsAndRefusesItsTexts) {
  struct Case {
    const char* key;
    const char* text;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {"max_rounds", "+40", nullptr},
      {"max_rounds", " 1000 ", nullptr},
      {"max_rounds", "0", "Enter a round limit from 1 to 1,000."},
      {"max_rounds", "1001", "Enter a round limit from 1 to 1,000."},
      {"max_rounds", "4 0", "Enter a whole nonnegative number."},
      {"max_rounds", "-1", "Enter a whole nonnegative number."},
      {"max_rounds", "+", "Enter a whole nonnegative number."},
      {"max_rounds", "", "Enter a whole nonnegative number."},
      {"max_rounds", "5000000000", "Enter a number within the supported range."},
      {"max_rounds", "99999999999999999999", "Enter a whole nonnegative number."},
      {"max_wall_ms", "59s", "Enter a time limit from 1 minute to 24 hours."},
      {"max_wall_ms", "25h", "Enter a time limit from 1 minute to 24 hours."},
      {"max_wall_ms", "24h", nullptr},
      {"max_bytes", "2147483648 B", nullptr},
      {"max_cost_usd", " 2.5 ", nullptr},
      {"max_cost_usd", "500", nullptr},
      {"max_cost_usd", "500.01", "Enter a cost limit from 0 to 500 US dollars, or leave it empty."},
      {"max_cost_usd", "-1", "Enter a cost limit from 0 to 500 US dollars, or leave it empty."},
      {"max_cost_usd", "ten", "Enter a finite cost in US dollars."},
      {"max_cost_usd", "inf", "Enter a finite cost in US dollars."},
      {"max_cost_usd", "1e999", "Enter a finite cost in US dollars."},
      {"max_data_bytes", "0", nullptr},
      {"max_data_bytes", "0B", nullptr},
      {"max_data_bytes", "0 b", nullptr},
  };
  const Limits standard = preset_limits(Preset::Standard);
  for (const auto& c : cases) {
    const auto error = field_error(standard, c.key, c.text);
    if (c.error) {
      EXPECT_EQ(error, std::optional<std::string>(c.error)) << c.key << " = '" << c.text << "'";
    } else {
      EXPECT_EQ(error, std::nullopt) << c.key << " = '" << c.text << "'";
    }
  }
  // A duration or size the parsers refuse gives their own sentence.
  EXPECT_TRUE(field_error(standard, "max_wall_ms", "ten").has_value());
  EXPECT_TRUE(field_error(standard, "max_bytes", "0").has_value());
}

TEST(ParseLimits, ReportsEveryRangeInTableOrderAndTakesTheValues) {
  const Limits standard = preset_limits(Preset::Standard);
  LimitDrafts drafts = limit_fields(standard);
  drafts["min_round_interval_ms"] = "500ms";
  drafts["max_rounds"] = "0";
  auto both = parse_limits(standard, drafts);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(), "Enter a round limit from 1 to 1,000. Wait at least 1 second between model rounds.");

  drafts = limit_fields(standard);
  drafts["max_cost_usd"] = "2.5";
  drafts["max_recording_ms"] = "90s";
  drafts["max_data_bytes"] = "0";
  auto parsed = parse_limits(standard, drafts);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->max_cost_usd, 2.5);
  EXPECT_EQ(parsed->max_recording_ms, 90'000u);
  EXPECT_EQ(parsed->max_data_bytes, 0u);
  EXPECT_EQ(limit_fields(*parsed).at("max_recording_ms"), "1m30s");
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::tasks
