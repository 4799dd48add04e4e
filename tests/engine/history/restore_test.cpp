/*
 * Tests how recorded camera values are written back, with a rig that can refuse registers or move
 * one value when another is written. restore_values works in passes: it writes what differs, reads
 * the values back and tries again until they all hold or the passes run out. On success the auto
 * slot takes the checkpoint's controller, and on failure it stays as it was. The Restore struct
 * gathers the inputs for one such call, and its run method turns the outcome into error text.
 */
#include "engine/history/restore.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/bank_camera.hpp"
#include "fixtures/error_of.hpp"

namespace {

namespace rdv = rudivedava;
namespace h = rdv::engine::history;
using bank_camera::Rig;
using rdv::json::Value;
using testing::ElementsAre;

// Holds everything one restore needs. A test sets up the rig first, then records values, then
// calls run, which may be called again after the checkpoint is altered.
struct Restore {
  Restore() = default;
  // The extra nodes become part of the camera's description, for features the standard rig does
  // not have.
  explicit Restore(const std::string& extra_nodes) : rig("Banks", extra_nodes) {}
  Rig rig;
  h::Checkpoint checkpoint;
  std::vector<h::Address> addresses;
  std::optional<rdv::auto_::AutoController> slot;

  // The address is copied as the map key before it is moved into the list; the other order would
  // store the value under an emptied address. The list order is the order of the calls.
  void record(h::Address a, Value v) {
    checkpoint.values[a] = std::move(v);
    addresses.push_back(std::move(a));
  }
  // An empty string means the restore succeeded; otherwise this is the text of the error it threw.
  std::string run(bool hold = false) {
    return rdv_fixtures::error_of([&] { h::restore_values(*rig, slot, checkpoint, addresses, hold); }, "");
  }
  std::uint64_t writes_to(std::uint64_t address) const {
    return std::count(rig.regs->written.begin(), rig.regs->written.end(), address);
  }
};

// Signed 5 and unsigned 5 are equal, but 5 and 5.0 are not, nor are true and 1. Arrays follow the
// same rule element by element, so [1] differs from [1.0].
TEST(ExactlyEqual, KeepsNumberKindsApart) {
  struct Case {
    Value a, b;
    bool equal;
  } cases[] = {
      {Value(5), Value(5u), true},     {Value(5), Value(5.0), false}, {Value(-1), Value(-1), true},
      {Value(-1), Value(1u), false},   {Value(1.5), Value(1.5), true}, {Value("a"), Value("a"), true},
      {Value(true), Value(1), false},  {Value::array({1, 2}), Value::array({1, 2}), true},
      {Value::array({1}), Value::array({1.0}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(h::exactly_equal(c.a, c.b), c.equal) << c.a << " " << c.b;
}

// The limit is the number of values, held between 2 and 31: 0 gives 2, 3 gives 3 and 40 gives 31.
TEST(PassLimit, GrowsWithTheValuesBetween2And31) {
  EXPECT_EQ(h::pass_limit(0), 2u);
  EXPECT_EQ(h::pass_limit(2), 2u);
  EXPECT_EQ(h::pass_limit(3), 3u);
  EXPECT_EQ(h::pass_limit(40), 31u);
}

TEST(RestoreValues, NothingRestorableTouchesNothingAndTakesTheCheckpointsControl) {
  Restore r;
  // A null is what a bank without the feature reads as, so there is no value to write back.
  // Together with an address missing from the checkpoint, this leaves the restore no work at all.
  r.record({"Gain", {{"GainSelector", "Blue"}}}, nullptr);
  r.addresses.push_back({"Width", {}});  // not in the checkpoint
  r.slot.emplace();
  r.checkpoint.auto_control.reset();
  EXPECT_EQ(r.run(), "");
  // Reads are counted too: with nothing to restore, the camera is not even asked for its current
  // selection.
  EXPECT_EQ(r.rig.regs->reads + r.rig.regs->writes, 0u);
  EXPECT_FALSE(r.slot) << "the checkpoint had no controller";

  // With a controller in the checkpoint, the same call fills the slot it has just emptied and sets
  // replan and retake on the controller.
  r.checkpoint.auto_control.emplace();
  EXPECT_EQ(r.run(), "");
  ASSERT_TRUE(r.slot);
  EXPECT_TRUE(r.slot->replan);
  EXPECT_TRUE(r.slot->retake);
}

TEST(RestoreValues, WritesEachBankInOrderAndLeavesTheSelectionAlone) {
  Restore r;
  r.rig->set("Width", "320");
  r.rig->set("GainSelector", "Red");
  r.rig.regs->clear_counts();
  r.record({"Width", {}}, Value(640));
  r.record({"Gain", {{"GainSelector", "Green"}}}, Value(7.5));
  r.record({"Gain", {{"GainSelector", "Red"}}}, Value(2.0));  // unchanged: verified, not written
  r.record({"PixelFormat", {}}, Value("Mono16"));
  EXPECT_EQ(r.run(), "");
  EXPECT_EQ(r.rig.regs->u32(bank_camera::kWidth), 640u);
  // Each gain bank is an 8-byte double, so All is at offset 0, Red at 8 and Green at 16.
  EXPECT_EQ(r.rig.regs->f64(bank_camera::kGain + 16), 7.5);
  EXPECT_EQ(r.rig.regs->u32(bank_camera::kGainSelector), 1u) << "Red selected as before";
  EXPECT_EQ(r.writes_to(bank_camera::kGain + 8), 0u);
  // Pixel format before width though listed after it; selector put back after the gain.
  // The check after the pass selects the Green bank again to read it.
  const std::vector<std::uint64_t> pass(r.rig.regs->written.begin(), r.rig.regs->written.begin() + 5);
  // The trace is pixel format, width, select Green, write its gain, select Red again. The Red
  // entry adds no write, because its bank is already selected and already holds 2.0.
  EXPECT_THAT(pass, ElementsAre(bank_camera::kPixelFormat, bank_camera::kWidth,
                                               bank_camera::kGainSelector, bank_camera::kGain + 16,
                                               bank_camera::kGainSelector));
}

TEST(RestoreValues, AnEntryAvailableOnlyAfterAnotherWriteSettlesInALaterPass) {
  Restore r;
  // The pattern is recorded ahead of the unlock it depends on. Its first write is refused, the
  // unlock goes through, and the next pass can then set the pattern.
  r.record({"TestPattern", {}}, Value("Special"));
  r.record({"PatternUnlock", {}}, Value(1));
  EXPECT_EQ(r.run(), "");
  EXPECT_EQ(r.rig.regs->u32(bank_camera::kTestPattern), 2u);
}

TEST(RestoreValues, ValuesThatNeverSettleFailAfterTheLastPassNamingEachFeature) {
  struct Case {
    const char* feature;
    Value recorded;
    std::string error;
  } cases[] = {
      {"ExposureTime", Value(1234.0),
       "could not restore camera values: ExposureTime: ExposureTime did not accept the recorded value exactly"},
      {"TLParamsLocked", Value(1),
       "could not restore camera values: TLParamsLocked: TLParamsLocked follows the stream; start and stop set it"},
      {"TLParamsLocked", Value(0), ""},
  };
  for (const auto& c : cases) {
    Restore r;
    // 1234 reads back as 1230 each time, so it is written again in each pass and never matches.
    // TLParamsLocked is not written at all: with the stream off, a recorded 0 already holds and a
    // recorded 1 cannot be reached.
    r.record({c.feature, {}}, c.recorded);
    // The checkpoint has no controller, so a successful restore would empty this slot. Finding it
    // still filled shows that the failure came before the slot was touched.
    r.slot.emplace();
    EXPECT_EQ(r.run(), c.error) << c.feature;
    if (!c.error.empty()) {
      EXPECT_TRUE(r.slot) << "the auto slot stays as it was on failure";
      if (std::string(c.feature) == "ExposureTime") {
        EXPECT_EQ(r.writes_to(bank_camera::kExposure), 3u) << "3 passes";
      }
    }
  }
}

TEST(RestoreValues, ASelectorThatCannotBePutBackFailsTheValue) {
  Restore r;
  r.record({"Gain", {{"GainSelector", "Green"}}}, Value(9.0));
  // Green cannot be selected and the former selector cannot be written back. The put-back error is
  // the one reported, nested under the feature whose bank was wanted.
  r.rig.regs->refuse.insert(bank_camera::kGainSelector);
  EXPECT_THAT(r.run(), testing::StartsWith("could not restore camera values: Gain: could not restore selectors: "
                                           "GainSelector: "));
}

TEST(RestoreValues, AControlledValueOfTheRecordedControllerNeverHoldsTheRestoreBack) {
  Restore r;
  r.record({"Gain", {{"GainSelector", "All"}}}, Value(12.0));
  r.record({"Width", {}}, Value(800));
  r.checkpoint.auto_control.emplace();
  // Gain belongs to the recorded controller, which will set it again itself. Its refused write is
  // therefore left out of the result, and Width is still restored.
  r.checkpoint.auto_control->managed = {"Gain"};
  r.rig.regs->refuse.insert(bank_camera::kGain);
  EXPECT_EQ(r.run(), "");
  EXPECT_EQ(r.rig.regs->u32(bank_camera::kWidth), 800u);
  ASSERT_TRUE(r.slot);
  EXPECT_THAT(r.slot->managed, ElementsAre("Gain"));
}

TEST(RestoreValues, AValueALaterWriteMovesIsWrittenAgainAndNamedWhenItNeverHolds) {
  Restore r;
  // Each write moves the other: a pixel format resets the width, a width
  // resets the pixel format.
  r.rig.regs->after_write = [](std::uint64_t address, bank_camera::Registers& regs) {
    if (address == bank_camera::kPixelFormat) regs.u32(bank_camera::kWidth, 640);
    if (address == bank_camera::kWidth) regs.u32(bank_camera::kPixelFormat, 0);
  };
  r.record({"PixelFormat", {}}, Value("Mono16"));
  r.record({"Width", {}}, Value(320u));
  // Both passes end with the width write, which resets the pixel format. Width therefore holds 320
  // at the end, and only PixelFormat is named.
  EXPECT_EQ(r.run(), "could not restore camera values: PixelFormat: did not retain its recorded value");
  // Pixel format first, then only what moved: PixelFormat, then Width.
  EXPECT_EQ(r.writes_to(bank_camera::kPixelFormat), 2u);
  EXPECT_EQ(r.writes_to(bank_camera::kWidth), 2u);
}

TEST(RestoreValues, AVideoModeIsWrittenWithTheStreamStoppedAroundIt) {
  struct Case {
    const char* name;
    bool streaming;
    const char* recorded;
    bool refused;
    // Counts for a single pass. A refused mode is tried in three passes, so its 1 stop and 1 start
    // become 3 of each.
    std::uint64_t stops, starts;
    std::string error;
  } cases[] = {
      {"differs while streaming", true, "Mode1", false, 1, 1, ""},
      {"already holds", true, "Mode0", false, 0, 0, ""},
      {"not streaming", false, "Mode1", false, 0, 0, ""},
      {"refused while streaming", true, "Mode1", true, 1, 1,
       "could not restore camera values: VideoMode: cannot set VideoMode to \"Mode1\""},
  };
  for (const auto& c : cases) {
    Restore r(bank_camera::enumeration("VideoMode", 0x28, {"Mode0", "Mode1"}));
    // Started before the counts are cleared, so that the test's own start is not taken for a
    // restart by the restore.
    if (c.streaming) r.rig->start();
    if (c.refused) r.rig.regs->refuse.insert(0x28);
    r.rig.regs->clear_counts();
    r.record({"VideoMode", {}}, Value(c.recorded));
    EXPECT_THAT(r.run(), testing::StartsWith(c.error)) << c.name;
    if (!c.refused) {
      EXPECT_EQ(r.rig.regs->u32(0x28), std::string(c.recorded) == "Mode1" ? 1u : 0u) << c.name;
    }
    EXPECT_EQ(r.rig.regs->stops, c.stops * (c.refused ? 3 : 1)) << c.name << ": once a pass";
    EXPECT_EQ(r.rig.regs->starts, c.starts * (c.refused ? 3 : 1)) << c.name;
    // This holds for the refused write too: the stream stopped for it is started again before the
    // error is reported.
    EXPECT_EQ(r.rig->streaming(), c.streaming) << c.name << ": the stream runs again";
  }
}

}  // namespace
