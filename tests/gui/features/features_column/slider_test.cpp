// The quick controls' slider scale: snapping to the increment or to two
// significant digits, steps, texts, the logarithmic exposure scale, which
// features get a slider, and the keys of the feature and balance sliders.
#include "gui/features/features_column/feature_slider.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace rudivedava::gui::features::features_column {
namespace {

// The Features column's own message of type T, if it is one.
template <class T>
const T* column_message(const Msg& m) {
  return std::get_if<T>(&m);
}

using genicam::FeatureInfo;
using platform::KeyPress;
using platform::NamedKey;

FeatureInfo number(std::string name, std::string kind, double lo, double hi, std::optional<double> inc, double value) {
  FeatureInfo f;
  f.name = std::move(name);
  f.kind = std::move(kind);
  f.min = lo;
  f.max = hi;
  f.inc = inc;
  f.value = value;
  f.writable = true;
  return f;
}

SliderScale scale_of(const FeatureInfo& f) { return slider_for(f, true, true, std::nullopt, std::nullopt)->scale; }

KeyPress key(NamedKey k, bool shift = false) { return {k, platform::PhysicalKey::unidentified, {.shift = shift}, "", false}; }

TEST(SliderScale, SnapsToTheIncrementFromTheMinimum) {
  const auto by7 = scale_of(number("Width", "Integer", 0, 100, 7, 98));
  EXPECT_EQ(by7.snap(100), 98);  // 100 is off the grid; 98 is the nearest
  const auto by8 = scale_of(number("Width", "Integer", 0, 100, 8, 96));
  EXPECT_EQ(by8.snap(100), 96);  // 104 lies above the maximum: the one below
  EXPECT_EQ(by8.snap(-5), 0);
  const auto steps = scale_of(number("Gamma", "Float", 0, 4, 0.05, 1));
  EXPECT_EQ(steps.text(steps.snap(1.26)), "1.25");
  const auto ones = scale_of(number("Gamma", "Float", 0, 10, 1, 3));
  EXPECT_EQ(ones.text(3), "3");
  // Without an increment: two significant digits below the range.
  const auto coarse = scale_of(number("Level", "Float", 0, 1000, std::nullopt, 5));
  EXPECT_EQ(coarse.text(coarse.snap(123.4)), "120");
  // An increment of 0, negative or infinite is none.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity()}) EXPECT_FALSE(scale_of(number("Level", "Float", 0, 10, bad, 1)).step);
}

TEST(SliderScale, LogarithmicExposureTime) {
  const auto s = scale_of(number("ExposureTime", "Float", 10, 1'000'000, std::nullopt, 1000));
  ASSERT_TRUE(s.log);
  EXPECT_NEAR(s.position(1000), 0.4, 1e-12);
  EXPECT_NEAR(s.value_at(0.4), 1000, 1e-6);
  EXPECT_EQ(s.granularity(1050), 10);
  EXPECT_EQ(s.nudge(true, 1000), 1050);
  EXPECT_FALSE(scale_of(number("ExposureTime", "Float", 0, 1'000'000, std::nullopt, 1000)).log);  // min 0: linear
}

TEST(SliderScale, WhichFeaturesGetASlider) {
  auto ok = number("Gain", "Float", 0, 24, std::nullopt, 3);
  EXPECT_TRUE(slider_for(ok, true, true, std::nullopt, std::nullopt));
  EXPECT_FALSE(slider_for(ok, false, true, std::nullopt, std::nullopt));  // not a quick control
  EXPECT_FALSE(slider_for(number("Gain", "Float", 0, 20'000'000, std::nullopt, 3), true, true, std::nullopt,
                          std::nullopt));  // span not below 10,000,000
  EXPECT_FALSE(slider_for(number("Gain", "String", 0, 24, std::nullopt, 3), true, true, std::nullopt, std::nullopt));
  // The value: the draft, else the value being written, else the camera's.
  EXPECT_EQ(slider_for(ok, true, true, std::string(" 7 "), std::string("9"))->value, 7);
  EXPECT_EQ(slider_for(ok, true, true, std::nullopt, std::string("9"))->value, 9);
  EXPECT_EQ(slider_for(ok, true, true, std::string("abc"), std::nullopt)->value, 3);  // falls through to the value
  ok.value.reset();
  EXPECT_FALSE(slider_for(ok, true, true, std::nullopt, std::nullopt));
}

TEST(SliderKeys, StepsHomeEndAndNoMessageAtTheEnd) {
  const auto s = scale_of(number("Width", "Integer", 0, 255, 1, 100));
  auto texts = [&](double at, KeyPress k) {
    std::vector<std::string> out;
    const auto messages = slider_key_messages(s, "Width", at, k);  // held: the loop reads into it
    for (const auto& m : *messages) {
      if (auto d = column_message<FeatureDraft>(m)) out.push_back(d->text);
      else if (column_message<CommitFeature>(m)) out.push_back("apply");
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(texts(100, key(NamedKey::arrow_up)), (V{"101", "apply"}));
  EXPECT_EQ(texts(100, key(NamedKey::arrow_right, true)), (V{"110", "apply"}));
  EXPECT_EQ(texts(100, key(NamedKey::arrow_down)), (V{"99", "apply"}));
  EXPECT_EQ(texts(100, key(NamedKey::end)), (V{"255", "apply"}));
  EXPECT_EQ(texts(100, key(NamedKey::home)), (V{"0", "apply"}));
  EXPECT_EQ(texts(255, key(NamedKey::arrow_up)), V{});  // already at the end
  EXPECT_FALSE(slider_key_messages(s, "Width", 100, key(NamedKey::enter)));
  const auto by8 = scale_of(number("Width", "Integer", 0, 100, 8, 96));
  EXPECT_EQ(column_message<FeatureDraft>(
                slider_key_messages(by8, "Width", 0, key(NamedKey::end))->at(0))
                ->text,
            "96");

  // Typed by an assistive tool: snapped, or the current value for junk.
  EXPECT_EQ(
      column_message<SetFeature>(slider_text_message(s, "Width", 100, " 120.4 "))->value,
      "120");
  EXPECT_EQ(column_message<SetFeature>(slider_text_message(s, "Width", 100, "lots"))->value,
            "100");
  EXPECT_EQ(column_message<FeatureDraft>(slider_drag_message(s, "Width", 0.5))->text, "128");
}

TEST(BalanceSlider, KeysStepsAndTypedValues) {
  auto first = [](double at, KeyPress k) -> std::optional<double> {
    const auto m = balance_key_messages(at, k);
    if (!m || m->empty()) return std::nullopt;
    EXPECT_NE(column_message<AutoTargetRelease>(m->at(1)), nullptr);
    return column_message<AutoTargetDrag>(m->at(0))->target;
  };
  EXPECT_EQ(first(0.995, key(NamedKey::arrow_up)), 1.0);
  EXPECT_EQ(first(1.0, key(NamedKey::arrow_up)), std::nullopt);
  EXPECT_EQ(first(0.5, key(NamedKey::arrow_left, true)), 0.4);
  EXPECT_EQ(first(0.5, key(NamedKey::page_up)), 0.6);
  EXPECT_EQ(first(0.5, key(NamedKey::home)), 0.0);
  EXPECT_EQ(column_message<AutoTargetSet>(balance_text_message(0.3, "2"))->target, 1.0);
  EXPECT_EQ(column_message<AutoTargetSet>(balance_text_message(0.3, " 0.5"))->target,
            0.3);  // not trimmed
  EXPECT_EQ(balance_step(0.57, true), 0.58);
  EXPECT_EQ(balance_step(0.57, false), 0.56);
  EXPECT_EQ(balance_step(1.0, true), 1.0);
  EXPECT_EQ(balance_step(0.0, false), 0.0);
}

}  // namespace
}  // namespace rudivedava::gui::features::features_column
