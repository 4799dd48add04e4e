/*
 * Checks that an AutoStatus survives the trip to JSON and back, as text and as a parsed value. One
 * filled sample serves the writing and reading tests, so both must agree on the same form. Member
 * order and the nulls for unknown values are compared literally.
 */
#include "auto/status.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"

namespace rudivedava::auto_ {
namespace {

AutoStatus sample() {
  AutoStatus s;
  s.balance = 0.25;
  s.strategy = "software";
  s.state = "limited";
  s.target_fps = 30.0;
  s.exposure_us = 16666.5;
  s.gain_db = 0.0;
  // JSON has no infinity, so this open upper end is written as null. Reading it must give infinity
  // again, or the round trip would not compare equal.
  s.exposure_limits_us = Limits{10, std::numeric_limits<double>::infinity()};
  s.gain_limits_db = Limits{0, 18};
  s.brightness = 0.5;
  s.managed = {"ExposureAuto", "ExposureTime"};
  s.notes = {"a note"};
  s.changes = {AutoChange{"12:00:01", "ExposureTime", json::Value(1000.0), json::Value(2000.0), "dark"},
               AutoChange{"12:00:02", "ExposureAuto", std::nullopt, json::Value("Off"), "held"}};
  return s;
}

TEST(AutoStatus, WritesMembersInOrderWithNullsForTheUnknown) {
  EXPECT_EQ(sample().to_json(),
            R"({"balance":0.25,"strategy":"software","state":"limited","target_fps":30.0,"exposure_us":16666.5,)"
            R"("gain_db":0.0,"exposure_limits_us":[10.0,null],"gain_limits_db":[0.0,18.0],"brightness":0.5,)"
            R"("managed":["ExposureAuto","ExposureTime"],"notes":["a note"],"changes":[)"
            R"({"time":"12:00:01","feature":"ExposureTime","from":1000.0,"to":2000.0,"reason":"dark"},)"
            R"({"time":"12:00:02","feature":"ExposureAuto","from":null,"to":"Off","reason":"held"}]})");
  // Sets only the two words, which shows the defaults: balance 0.5, empty lists, and null for
  // everything unmeasured.
  AutoStatus bare;
  bare.strategy = "none";
  bare.state = "stable";
  EXPECT_EQ(bare.to_json(),
            R"({"balance":0.5,"strategy":"none","state":"stable","target_fps":null,"exposure_us":null,"gain_db":null,)"
            R"("exposure_limits_us":null,"gain_limits_db":null,"brightness":null,"managed":[],"notes":[],"changes":[]})");
  EXPECT_EQ(sample().to_value(), json::parse(sample().to_json()));
}

TEST(AutoStatus, ReadsBackTextAndDocumentsAndToleratesOlderWords) {
  EXPECT_EQ(AutoStatus::from_slice(sample().to_json()), sample());
  EXPECT_EQ(AutoStatus::from_value(sample().to_value()), sample());
  // A whole number is accepted for balance, the unknown member extra is ignored, and absent
  // members keep their defaults.
  const AutoStatus off = AutoStatus::from_slice(R"({"balance":1,"strategy":"firmware","state":"off","extra":[]})");
  EXPECT_EQ(off.state, "off");
  EXPECT_FALSE(off.settled());
  // The sample's state is "limited", which counts as settled just as "stable" does; "off" does
  // not.
  EXPECT_TRUE(sample().settled());
  // A limit pair needs exactly two numbers. Column 60 is the bracket that closes the short array.
  EXPECT_EQ(rdv_fixtures::error_of([] {
              AutoStatus::from_slice(R"({"balance":1,"strategy":"x","state":"y","gain_limits_db":[1]})");
            }),
            "invalid length 1, expected an array of two numbers at line 1 column 60");
}

}  // namespace
}  // namespace rudivedava::auto_
