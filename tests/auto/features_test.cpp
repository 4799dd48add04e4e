/*
 * Checks the helpers that read and write camera features for automatic control: turning a JSON
 * value into feature text, switching automatics off, finding out whether a feature is locked and
 * by what, and reading the frame-start trigger. Each test writes a small GenICam description and
 * opens it over a register block, then changes registers directly to put the device into the state
 * it needs. Several cases contain broken links on purpose, since a lock query has to answer false
 * there and not throw.
 */
#include "auto/features.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "auto/fixture.hpp"
#include "fixtures/error_of.hpp"

namespace rudivedava::auto_ {
namespace {

using namespace auto_fixture;

// Strings come out bare, without JSON quotes, while arrays stay JSON. Numbers are written without
// an exponent, even 1e21 and 1e-7, and with enough digits to read back exactly, hence the long
// form of 0.1 + 0.2. A whole double loses its fraction: 1.0 becomes "1".
TEST(ValueText, WritesWhatFeatureWritesTake) {
  struct Case {
    json::Value value;
    const char* text;
  };
  const Case cases[] = {
      {json::Value("Continuous"), "Continuous"},
      {json::Value(""), ""},
      {json::Value(1.0), "1"},
      {json::Value(0.5), "0.5"},
      {json::Value(-0.25), "-0.25"},
      {json::Value(1e21), "1000000000000000000000"},
      {json::Value(1e-7), "0.0000001"},
      {json::Value(0.1 + 0.2), "0.30000000000000004"},
      {json::Value(std::uint64_t{42}), "42"},
      {json::Value(std::int64_t{-3}), "-3"},
      {json::Value(true), "true"},
      {json::Value(nullptr), "null"},
      {json::parse(R"([1,"a"])"), R"([1,"a"])"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_text(c.value), c.text) << json::dump(c.value);
}

// ExposureAuto reads Continuous, GainAuto offers OffBoth but no Off,
// BalanceWhiteAuto is read-only.
struct Autos {
  // Register values are positions in the entry lists: 2 is Continuous for ExposureAuto, which also
  // has Once, and 1 is Continuous for the other two.
  std::shared_ptr<Registers> regs = std::make_shared<Registers>();
  std::string xml = description(enumeration("ExposureAuto", 0x10, {"Off", "Once", "Continuous"}) +
                                enumeration("GainAuto", 0x14, {"OffBoth", "Continuous"}) +
                                enumeration("BalanceWhiteAuto", 0x18, {"Off", "Continuous"}, "RO"));
  Autos() {
    regs->u32(0x10, 2);
    regs->u32(0x14, 1);
    regs->u32(0x18, 1);
  }
};

TEST(Hold, WritesOffOrOffBothWhereWritableAndNotAlreadyOff) {
  Autos a;
  camera::Camera cam = open(a.xml, a.regs);
  hold(cam);
  EXPECT_EQ(a.regs->u32(0x10), 0u);  // Off
  EXPECT_EQ(a.regs->u32(0x14), 0u);  // OffBoth
  EXPECT_EQ(a.regs->u32(0x18), 1u);  // read-only: left alone
  // The log is emptied so that it shows only the second hold. Values set through u32 are not
  // logged, only writes that went through the camera.
  a.regs->writes.clear();
  hold(cam);
  EXPECT_TRUE(a.regs->writes.empty()) << "features already off are not written again";
}

TEST(Hold, TriesEveryFeatureAndThrowsTheFirstFailure) {
  Autos a;
  // The refusal is tied to the register of ExposureAuto. The error must still reach the caller,
  // but only after the remaining features have been tried, or GainAuto would keep running.
  a.regs->refuse.insert(0x10);
  camera::Camera cam = open(a.xml, a.regs);
  const std::string failure = rdv_fixtures::error_of([&] { hold(cam); });
  // Searches for the device's message inside the text, so extra wording around it does not break
  // the test.
  EXPECT_NE(failure.find("device refused the write"), std::string::npos) << failure;
  EXPECT_EQ(a.regs->u32(0x14), 0u) << "GainAuto is still held after ExposureAuto failed";
}

// ExposureTime locks while ExposureAuto is not Off (through a formula); its
// value node has a lock of its own at 0x30.
std::string lock_xml() {
  // ExposureTime leads to ExposureValue and on to ExposureReg, with a separate lock on each of the
  // first two. The formula passes on the raw ExposureAuto register, so any value but 0 locks.
  // Broken names a value and a lock that do not exist; Chained has no lock, only a value link that
  // leads nowhere.
  return description(
      "<Float Name=\"ExposureTime\"><pValue>ExposureValue</pValue><pIsLocked>ExposureLock</pIsLocked></Float>"
      "<Float Name=\"ExposureValue\"><pValue>ExposureReg</pValue><pIsLocked>ValueLock</pIsLocked></Float>" +
      float_reg("ExposureReg", 0x20) + int_reg("ValueLock", 0x30) +
      "<IntSwissKnife Name=\"ExposureLock\"><pVariable Name=\"A\">ExposureAutoReg</pVariable>"
      "<Formula>A</Formula></IntSwissKnife>" +
      enumeration("ExposureAuto", 0x10, {"Off", "Continuous"}) + float_feature("Gain", 0x40, 0, 24) +
      "<Float Name=\"Broken\"><pValue>Missing</pValue><pIsLocked>AlsoMissing</pIsLocked></Float>"
      "<Float Name=\"Chained\"><pValue>Missing</pValue></Float>");
}

TEST(FeatureLocked, FollowsTheValueChainAndNeverFails) {
  auto regs = std::make_shared<Registers>();
  camera::Camera cam = open(lock_xml(), regs);
  // All registers start at 0, so ExposureAuto is Off and both locks are open.
  EXPECT_FALSE(feature_locked(cam, "ExposureTime"));
  regs->u32(0x10, 1);
  EXPECT_TRUE(feature_locked(cam, "ExposureTime"));
  // ExposureAuto goes back to Off first, so the next true can only come from the lock on
  // ExposureValue.
  regs->u32(0x10, 0);
  regs->u32(0x30, 1);
  EXPECT_TRUE(feature_locked(cam, "ExposureTime")) << "a lock on a later node of the chain counts";
  regs->u32(0x30, 0);
  EXPECT_FALSE(feature_locked(cam, "Gain"));
  EXPECT_FALSE(feature_locked(cam, "Broken")) << "a lock that cannot be evaluated";
  EXPECT_FALSE(feature_locked(cam, "Chained")) << "a value link that cannot be followed";
  EXPECT_FALSE(feature_locked(cam, "Nothing"));
}

TEST(LockControlledBy, FindsTheListedFeatureTheLockReads) {
  auto regs = std::make_shared<Registers>();
  camera::Camera cam = open(lock_xml(), regs);
  const genicam::NodeMap& nodes = cam.nodes();
  struct Case {
    const char* feature;
    std::vector<std::string> names;
    bool want;
  };
  // Only the node map is passed in, so the answer comes from how the nodes are linked. The first
  // row is true because the lock formula reads ExposureAutoReg, the register behind ExposureAuto.
  // Gain and ExposureTime are not read by that lock, and Gain has no lock at all.
  const Case cases[] = {
      {"ExposureTime", {"ExposureTime", "ExposureAuto"}, true},
      {"ExposureTime", {"Gain", "ExposureTime"}, false},
      {"ExposureTime", {"ExposureTime"}, false},  // the feature itself is skipped
      {"Gain", {"ExposureAuto", "ExposureTime"}, false},
      {"Nothing", {"ExposureAuto"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(lock_controlled_by(nodes, c.feature, c.names), c.want) << c.feature;
}

TEST(FrameStartTrigger, ReadsTheFrameStartModeAndPutsTheSelectorBack) {
  auto regs = std::make_shared<Registers>();
  // TriggerMode has one register per selector value: the address is 32 + 4 x selector, so 32 for
  // FrameStart and 36 for AcquisitionStart. The mode of FrameStart can therefore be read only
  // while it is selected.
  const std::string xml = description(
      enumeration("TriggerSelector", 0x10, {"FrameStart", "AcquisitionStart"}) +
      "<Enumeration Name=\"TriggerMode\"><EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
      "<EnumEntry Name=\"On\"><Value>1</Value></EnumEntry><pValue>TriggerModeReg</pValue></Enumeration>"
      "<IntReg Name=\"TriggerModeReg\"><Address>32</Address><pIndex Offset=\"4\">TriggerSelectorReg</pIndex>"
      "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>"
      "<Endianess>LittleEndian</Endianess></IntReg>");
  camera::Camera cam = open(xml, regs);
  regs->u32(0x10, 1);  // AcquisitionStart selected
  regs->u32(36, 1);    // its trigger is on, FrameStart's is off
  // Reading the mode without moving the selector would find the 1 at address 36 and wrongly answer
  // true.
  EXPECT_FALSE(frame_start_trigger(cam));
  EXPECT_EQ(regs->u32(0x10), 1u);
  regs->u32(32, 1);
  EXPECT_TRUE(frame_start_trigger(cam));
  EXPECT_EQ(regs->u32(0x10), 1u) << "selector put back";

  // With no TriggerSelector in the description, TriggerMode is taken as it stands.
  auto plain = std::make_shared<Registers>();
  camera::Camera simple = open(description(enumeration("TriggerMode", 0x10, {"Off", "On"})), plain);
  EXPECT_FALSE(frame_start_trigger(simple));
  plain->u32(0x10, 1);
  EXPECT_TRUE(frame_start_trigger(simple));
}

}  // namespace
}  // namespace rudivedava::auto_
