/*
 * Checks one set of limits in two ways: `validate` returns user-facing messages for out-of-range
 * fields, and `from_text` with `to_value` carries the limits through JSON. The two are kept apart,
 * so parsing rejects wrong types but accepts out-of-range numbers, and a caller must validate
 * after reading. Default-constructed limits are the baseline throughout: they pass validation, and
 * keys absent from the JSON keep their values.
 */
#include "assistant/limits_defaults/limits.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "fixtures/error_of.hpp"

namespace rudivedava::assistant::limits_defaults {
namespace {

using Issues = std::vector<std::string>;

TEST(Limits, ValidateChecksEveryRangeAtItsEdges) {
  EXPECT_EQ(Limits::validate({}), Issues{});
  // Each setter is a captureless lambda, so it converts to a plain function pointer and the table
  // needs no `std::function`.
  struct Case {
    void (*set)(Limits&);
    const char* message;  // empty: passes
  };
  const Case cases[] = {
      {[](Limits& l) { l.max_rounds = 0; }, "Enter a round limit from 1 to 1,000."},
      {[](Limits& l) { l.max_rounds = 1001; }, "Enter a round limit from 1 to 1,000."},
      {[](Limits& l) { l.max_rounds = 1000; }, ""},
      {[](Limits& l) { l.max_wall_ms = 59'999; }, "Enter a time limit from 1 minute to 24 hours."},
      {[](Limits& l) { l.max_wall_ms = 86'400'001; }, "Enter a time limit from 1 minute to 24 hours."},
      {[](Limits& l) { l.max_wall_ms = 60'000; }, ""},
      {[](Limits& l) { l.max_input_tokens = 0; }, "Enter an input-token limit from 1 to 50,000,000."},
      {[](Limits& l) { l.max_output_tokens = 5'000'001; }, "Enter an output-token limit from 1 to 5,000,000."},
      {[](Limits& l) { l.max_cost_usd = 500.0; }, ""},
      {[](Limits& l) { l.max_cost_usd = 0.0; }, ""},
      {[](Limits& l) { l.max_cost_usd = 500.01; }, "Enter a cost limit from 0 to 500 US dollars, or leave it empty."},
      {[](Limits& l) { l.max_cost_usd = -1.0; }, "Enter a cost limit from 0 to 500 US dollars, or leave it empty."},
      {[](Limits& l) { l.max_cost_usd = std::numeric_limits<double>::quiet_NaN(); },
       "Enter a cost limit from 0 to 500 US dollars, or leave it empty."},
      {[](Limits& l) { l.max_cost_usd = std::numeric_limits<double>::infinity(); },
       "Enter a cost limit from 0 to 500 US dollars, or leave it empty."},
      {[](Limits& l) { l.max_images = l.max_captures = l.max_recordings = l.max_setting_changes = 0; }, ""},
      {[](Limits& l) { l.max_images = 2001; }, "Enter an image limit from 0 to 2,000."},
      {[](Limits& l) { l.max_captures = 100'001; }, "Enter a capture limit from 0 to 100,000."},
      {[](Limits& l) { l.max_bytes = 0; }, "Enter a positive data limit within the storage budget."},
      {[](Limits& l) { l.max_recordings = 33; }, "Enter a recording limit from 0 to 32."},
      {[](Limits& l) { l.max_recording_ms = 999; }, "Enter a recording-duration limit from 1 second to 7 days."},
      {[](Limits& l) { l.max_setting_changes = 10'001; }, "Enter a settings-change limit from 0 to 10,000."},
      {[](Limits& l) { l.max_consecutive_errors = 0; }, "Enter a consecutive-error limit from 1 to 5."},
      {[](Limits& l) { l.max_consecutive_errors = 6; }, "Enter a consecutive-error limit from 1 to 5."},
      {[](Limits& l) { l.max_identical_calls = 4; }, "Enter an identical-call limit from 1 to 3."},
      {[](Limits& l) { l.approval_timeout_ms = 999; }, "Enter an approval timeout from 1 second to 24 hours."},
      {[](Limits& l) { l.min_round_interval_ms = 999; }, "Wait at least 1 second between model rounds."},
      {[](Limits& l) { l.min_round_interval_ms = 86'400'001; }, "Wait at least 1 second between model rounds."},
      {[](Limits& l) { l.max_data_bytes = 0; }, ""},
  };
  // Each case starts from fresh defaults and the whole issue list is compared, so a bad field must
  // yield exactly its own message. For example, 59,999 ms gives one message while 60,000 ms gives
  // none.
  for (const Case& c : cases) {
    Limits l;
    c.set(l);
    EXPECT_EQ(Limits::validate(l), *c.message ? Issues{c.message} : Issues{}) << c.message;
  }
  // The time limit is spoiled first, yet the round message comes first: order follows the
  // validator, not the assignments. `text()` joins the messages with one space.
  Limits both;
  both.max_wall_ms = 0;
  both.max_rounds = 0;
  const limits::LimitConfigError error{Limits::validate(both)};
  EXPECT_EQ(error.text(), "Enter a round limit from 1 to 1,000. Enter a time limit from 1 minute to 24 hours.");
}

TEST(Limits, JsonFormReadsDefaultsAndRefusesNonIntegers) {
  EXPECT_EQ(Limits::from_text("{}"), Limits{});
  Limits five;
  five.max_rounds = 5;
  // Unknown keys are skipped whatever their type, here an array, so they don't disturb the known
  // ones.
  EXPECT_EQ(Limits::from_text(R"({"max_rounds":5,"other":[1]})"), five);
  // The cost is a floating-point field and takes a whole number; null leaves it unset, which is
  // distinct from a cost of 0.
  EXPECT_EQ(Limits::from_text(R"({"max_cost_usd":2})").max_cost_usd, 2.0);
  EXPECT_FALSE(Limits::from_text(R"({"max_cost_usd":null})").max_cost_usd);
  // Reading leaves range checks to validate.
  EXPECT_EQ(Limits::from_text(R"({"max_rounds":0})").max_rounds, 0u);

  const json::Value written = Limits{}.to_value();
  // Unset fields are still written, the cost as null, so the object has a fixed set of keys. They
  // iterate in alphabetical order.
  EXPECT_EQ(written.size(), 16u);
  EXPECT_TRUE(written["max_cost_usd"].is_null());
  EXPECT_EQ(written.begin().key(), "approval_timeout_ms");
  Limits odd;
  // JSON has no infinity, so a non-finite cost is written as null and would read back as unset.
  odd.max_cost_usd = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(odd.to_value()["max_cost_usd"].is_null());

  // The largest 64-bit value survives only if integers never pass through a double, which can't
  // hold it exactly. 12.75 is exact in binary, so plain equality is enough.
  Limits round;
  round.max_cost_usd = 12.75;
  round.max_bytes = std::numeric_limits<std::uint64_t>::max();
  round.max_images = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(Limits::from_text(round.to_value().dump()), round);

  // 4294967296 is one more than a 32-bit field holds and must be refused, not wrapped to 0. 5.0 is
  // refused although its value is whole, because integer fields go by the JSON number's form.
  for (const char* bad : {R"({"max_images":-1})", R"({"max_images":4294967296})", R"({"max_wall_ms":1.5})",
                          R"({"max_rounds":5.0})", R"({"max_rounds":"5"})", R"({"max_rounds":null})",
                          R"({"max_rounds":1,"max_rounds":2})", R"({"max_cost_usd":"1"})", "[]"}) {
    EXPECT_THROW(Limits::from_text(bad), Error) << bad;
  }
  // The message must name the repeated key, which shows that the duplicate itself was caught
  // instead of the last value winning.
  EXPECT_NE(rdv_fixtures::error_of([] { Limits::from_text(R"({"max_rounds":1,"max_rounds":2})"); }).find("duplicate field `max_rounds`"),
            std::string::npos);
}

}  // namespace
}  // namespace rudivedava::assistant::limits_defaults
