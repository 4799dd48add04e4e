// The panel's configuration rules on bad input: the interval as typed, the
// cap of sixteen measurements, and the first refusal of a start.
#include "gui/features/measurements/config.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace rudivedava::gui::features::measurements {
namespace {

// Runs tables of good and bad input through parse_interval, start_problem and can_add and compares
// the answers with those written beside them. An interval is a whole number in ASCII digits from 5
// to 3600; blanks around it, Unicode ones included, and one leading plus are accepted. Other text,
// even a number too large for 64 bits, gives nullopt and not a clamped value. The start table
// leans on the same rule, since start_problem takes the interval as raw text.
TEST(MeasurementConfig, IntervalTexts) {
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {" 45 ", 45}, {"+45", 45}, {"5", 5}, {"3600", 3600}, {"\u00a030\u2003", 30},
      {"2", std::nullopt}, {"4", std::nullopt}, {"3601", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"5.0", std::nullopt}, {"-5", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt}, {"++45", std::nullopt},
      {"4 5", std::nullopt}, {"٤٥", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) EXPECT_EQ(parse_interval(text), seconds) << "[" << text << "]";
}

// The index goes into the id alone, so a list built from several of these has distinct ids and
// breaks no rule but the cap on its length.
ai::MeasurementDefinition valid(int i) {
  return {"m-" + std::to_string(i), "Ribbon length", "Estimate the ribbon length.", "m"};
}

TEST(MeasurementConfig, StartRefusals) {
  const std::vector<ai::MeasurementDefinition> one{valid(0)};
  std::vector<ai::MeasurementDefinition> seventeen;
  for (int i = 0; i < 17; ++i) seventeen.push_back(valid(i));
  // Applies one change to a fresh valid definition, so a refusal can come only from the field that
  // was changed.
  const auto with = [](auto change) {
    auto m = valid(0);
    change(m);
    return std::vector<ai::MeasurementDefinition>{m};
  };
  struct Case {
    const char* what;
    bool camera;
    std::string_view interval, model;
    std::vector<ai::MeasurementDefinition> measurements;
    std::optional<std::string> problem;
  };
  // The second row is wrong in all four inputs and still expects the camera text, which fixes the
  // camera as the first check. The model is not trimmed as the interval is: one leading space
  // refuses it.
  const Case cases[] = {
      {"all good", true, " 45 ", "gpt-4.1-mini", one, std::nullopt},
      {"no camera", false, "2", "", {}, "Select a connected camera first."},
      {"interval too short", true, "2", "gpt-4.1-mini", one, std::string(kIntervalProblem)},
      {"twenty nines", true, "99999999999999999999", "gpt-4.1-mini", one, std::string(kIntervalProblem)},
      {"a decimal", true, "5.0", "gpt-4.1-mini", one, std::string(kIntervalProblem)},
      {"model with a space", true, "30", " gpt-4.1", one, std::string(ai::kModelRule)},
      {"no measurement", true, "30", "gpt-4.1-mini", {}, "Add at least one measurement."},
      {"a seventeenth", true, "30", "gpt-4.1-mini", seventeen, "Configure 1..16 measurements."},
      {"label too long", true, "30", "gpt-4.1-mini", with([](auto& m) { m.label = std::string(129, 'x'); }),
       "measurement label must contain 1..128 bytes"},
      {"blank label", true, "30", "gpt-4.1-mini", with([](auto& m) { m.label = " \t"; }),
       "measurement label must contain 1..128 bytes"},
      {"prompt too long", true, "30", "gpt-4.1-mini", with([](auto& m) { m.prompt = std::string(4097, 'x'); }),
       "measurement prompt must contain 1..4096 bytes"},
      {"unit too long", true, "30", "gpt-4.1-mini", with([](auto& m) { m.unit = std::string(65, 'x'); }),
       "measurement unit exceeds 64 bytes"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(start_problem(c.camera, c.interval, c.model, c.measurements), c.problem) << c.what;
  // Asked with the count already held: 15 leaves room for the sixteenth.
  EXPECT_TRUE(can_add(15));
  EXPECT_FALSE(can_add(16)) << "no seventeenth";
}

}  // namespace
}  // namespace rudivedava::gui::features::measurements
