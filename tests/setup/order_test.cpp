// Restore order and documents built from camera readings.

#include <regex>

#include <gtest/gtest.h>

#include "naming/scratch.hpp"
#include "setup/sample.hpp"
#include "setup/setup.hpp"

using namespace rudivedava;
using scratch::refusal;

namespace {

// Checks the order in which setup values are put back on a camera, and how a camera reading
// becomes a setup within its limits. The helpers build values and whole readings of a chosen size,
// so the limits on entry counts and on the encoded size can be reached separately. Sorted values
// are turned into short strings, which lets a whole order be compared at once.
setup::SetupValue value(std::string feature, setup::Scalar v = {std::uint64_t{1}}, std::vector<setup::Bank> at = {}) {
  return {std::move(feature), std::move(v), std::move(at)};
}

// Takes its own copy because sort_values reorders in place. Only the first bank is shown, as in
// LineSource@Line1=T.
std::vector<std::string> order_of(std::vector<setup::SetupValue> values) {
  setup::sort_values(values);
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(v.feature + (v.at.empty() ? "" : "@" + v.at[0].value) + "=" + v.value.text());
  return out;
}

// The running number keeps features distinct, since a setup refuses the same feature twice at one
// bank. reason_bytes sets the weight of each skipped entry.
setup::Reading reading(std::size_t values, std::size_t skipped, std::size_t reason_bytes = 8) {
  setup::Reading r;
  r.camera = scratch::sample_camera();
  for (std::size_t i = 0; i < values; ++i) r.values.push_back(value("Value" + std::to_string(i)));
  for (std::size_t i = 0; i < skipped; ++i) {
    r.skipped.push_back({"Skipped" + std::to_string(i), {}, std::string(reason_bytes, 'r')});
  }
  return r;
}


}  // namespace

TEST(SetupOrder, RestoreOrder) {
  using S = setup::Scalar;
  // The input is mostly back to front. Format, binning, size and offset come first, then disarmed
  // switches, plain values and armed switches, with selectors last. ExposureAuto sorts late even
  // when Off, unlike TriggerMode, whose Off moves it to the front groups.
  EXPECT_EQ(order_of({value("GainSelector", S{std::string("All")}), value("ExposureAuto", S{std::string("Off")}),
                      value("TriggerMode", S{std::string("On")}), value("Gamma"), value("ExposureTime"),
                      value("OffsetX"), value("Width"), value("BinningHorizontal"), value("PixelFormat"),
                      value("VideoMode"), value("ReverseXEnable", S{false}), value("AcquisitionMode"),
                      value("LineMode", S{std::string("Input")})}),
            (std::vector<std::string>{"PixelFormat=1", "BinningHorizontal=1", "Width=1", "OffsetX=1", "VideoMode=1",
                                      "LineMode=Input", "ReverseXEnable=false", "AcquisitionMode=1", "ExposureTime=1",
                                      "Gamma=1", "TriggerMode=On", "ExposureAuto=Off", "GainSelector=All"}));
  // Switches: off values disarm, anything else arms.
  EXPECT_EQ(setup::order_key("ReverseXEnable", "true").group, 4);
  EXPECT_EQ(setup::order_key("TriggerMode", "Off").group, 1);
  // Output arms a line, while Input sorted early above as a disarmed one.
  EXPECT_EQ(setup::order_key("LineMode", "Output").group, 4);
  EXPECT_EQ(setup::order_key("SomethingEnable", "0").group, 1);
  // With no value a switch counts as neither armed nor disarmed and falls between the two groups.
  EXPECT_EQ(setup::order_key("SomethingEnable", std::nullopt).group, 2);
  EXPECT_EQ(setup::order_key("Selector", "x").group, 6);
  EXPECT_EQ(setup::order_key("Gam", "x").group, 3);
  // Equal keys order by banks; no banks before banks.
  EXPECT_EQ(order_of({value("LineSource", S{std::string("T")}, {{"LineSelector", "Line2"}}),
                      value("LineSource", S{std::string("T")}, {{"LineSelector", "Line1"}}),
                      value("LineSource", S{std::string("T")})}),
            (std::vector<std::string>{"LineSource=T", "LineSource@Line1=T", "LineSource@Line2=T"}));
}

TEST(SetupFromRead, CapsAndStamps) {
  // Of 600 values 512 stay. The other 88 leave no skipped entry, so that list still holds its 3.
  // The blank note becomes no note, whereas a note with text keeps its outer spaces.
  setup::Setup s = setup::from_read("cam-1", "  ", reading(600, 3));
  EXPECT_EQ(s.values.size(), 512u);
  EXPECT_FALSE(s.note);
  EXPECT_EQ(s.skipped.size(), 3u);
  EXPECT_TRUE(std::regex_match(s.saved_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << s.saved_at;
  EXPECT_EQ(setup::from_read("cam-1", " kept as given ", reading(1, 0)).note, " kept as given ");

  EXPECT_EQ(setup::from_read("a", std::nullopt, reading(1, 1024)).skipped.size(), 1024u);
  // The closing "(more)" entry counts toward the 1024, so 1023 real entries stay, Skipped0 to
  // Skipped1022, and 1025 - 1023 = 2 are reported as left out.
  setup::Setup capped = setup::from_read("a", std::nullopt, reading(1, 1025));
  ASSERT_EQ(capped.skipped.size(), 1024u);
  EXPECT_EQ(capped.skipped[1022].feature, "Skipped1022");
  EXPECT_EQ(capped.skipped.back(), (setup::Skipped{"(more)", {}, "2 more skipped values not listed"}));
}

TEST(SetupFromRead, DropsSkippedEntriesNeverValuesToFit) {
  // 400 skipped entries of about 1000 bytes are far beyond 256 KiB.
  setup::Setup s = setup::from_read("a", std::nullopt, reading(10, 400, 1000));
  EXPECT_EQ(s.values.size(), 10u);
  EXPECT_LE(setup::encode_pretty(s).size(), setup::kMaxBytes);
  // The last entry is the marker and not a skipped value, hence the minus one.
  const std::size_t kept = s.skipped.size() - 1;
  EXPECT_GT(kept, 200u);
  EXPECT_EQ(s.skipped.back().reason, std::to_string(400 - kept) + " more skipped values not listed");
  // One more real entry would not have fitted.
  setup::Setup more = s;
  // Puts the first dropped entry back in front of the marker. Going over the limit proves that
  // from_read kept as many entries as fit.
  more.skipped.insert(more.skipped.end() - 1, setup::Skipped{"Skipped" + std::to_string(kept), {}, std::string(1000, 'r')});
  EXPECT_GT(setup::encode_pretty(more).size(), setup::kMaxBytes);

  setup::Reading huge = reading(0, 0);
  // 300 values of 1000 bytes exceed 262144 bytes while staying under the 512 value limit. There
  // are no skipped entries to drop, and values are never dropped for size, so the reading is
  // refused.
  for (int i = 0; i < 300; ++i) huge.values.push_back(value("V" + std::to_string(i), {std::string(1000, 'v')}));
  try {
    setup::from_read("a", std::nullopt, huge);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "This camera's 300 settings do not fit in one setup (at most 256 KiB).");
    EXPECT_EQ(e.category(), Category::unsupported);
  }
}

TEST(SetupFromRead, Refusals) {
  EXPECT_EQ(refusal([] { setup::from_read("con", std::nullopt, reading(1, 0)); }),
            "Setup names are 1-64 letters, digits, '.', '-' and '_', cannot start or end with '.', and cannot be a "
            "reserved Windows name such as con or nul");
  try {
    // Skipped entries do not make a setup; at least one value is needed.
    setup::from_read("a", std::nullopt, reading(0, 3));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "This camera has no settings a setup can save.");
    EXPECT_EQ(e.category(), Category::unsupported);
  }
  setup::Reading bad = reading(1, 0);
  // from_read applies the document rules too, so a feature that Rudivedava manages is refused here
  // and not first at restore.
  bad.values[0].feature = "TLParamsLocked";
  EXPECT_EQ(refusal([&] { setup::from_read("a", std::nullopt, bad); }),
            "Rudivedava manages TLParamsLocked; a setup cannot restore it");
}
