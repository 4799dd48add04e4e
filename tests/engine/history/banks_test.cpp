/*
 * Drives the bank helpers against a rig whose registers record each write, so the tests can check
 * both the values reached and the writes it took. select_bank returns the selectors it changed and
 * any failure, and put_back_selectors takes those changes to return the camera to its former
 * selection. read_in_bank leaves the selection as it found it, and banks_for_undo lists banks
 * without selecting them. Setup writes are recorded too, so a test clears the counts before the
 * step it measures. The limit test builds a camera from its own XML instead of using the rig.
 */
#include "engine/history/banks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/bank_camera.hpp"
#include "fixtures/error_of.hpp"

namespace {

namespace rdv = rudivedava;
namespace h = rdv::engine::history;
using bank_camera::Rig;
using testing::ElementsAre;

// The result is JSON text, so a float keeps its decimal point (1.0), a string keeps its quotes
// ("Red") and a value that is not available reads null.
std::string value_of(Rig& rig, const std::string& name) {
  return rdv::json::dump(rig->nodes().value(rig->backend(), name));
}

// The fixture itself: what the bank tests rely on.
TEST(BankCamera, SelectorsLocksDeferredEntriesAndRounding) {
  Rig rig;
  EXPECT_THAT(rig->nodes().selectors("Gain"), ElementsAre("GainSelector"));
  EXPECT_THAT(rig->nodes().selectors("LineDebounce"), ElementsAre("LineSelector"));
  EXPECT_TRUE(rig->nodes().selectors("Width").empty());
  EXPECT_EQ(value_of(rig, "Gain"), "1.0");
  // Gain has one value for each selector entry: All 1.0, Red 2.0, Green 3.0. The same feature name
  // therefore reads differently once the selector moves.
  rig->set("GainSelector", "Green");
  EXPECT_EQ(value_of(rig, "Gain"), "3.0");

  // Special is refused until PatternUnlock is 1. The restore tests need this dependency to force a
  // later pass.
  EXPECT_NE(rdv_fixtures::error_of([&] { rig->set("TestPattern", "Special"); }, ""), "");
  rig->set("PatternUnlock", "1");
  rig->set("TestPattern", "Special");
  EXPECT_EQ(value_of(rig, "TestPattern"), "\"Special\"");

  // The camera rounds 1234 to 1230, which gives the restore tests a value that can never read back
  // exactly.
  rig->set("ExposureTime", "1234");
  EXPECT_EQ(value_of(rig, "ExposureTime"), "1230.0");

  // Width and PixelFormat are locked while the stream runs. The last write repeats the refused
  // width after the stop, and a throw there would fail the test.
  rig->start();
  EXPECT_NE(rdv_fixtures::error_of([&] { rig->set("Width", "320"); }, ""), "");
  EXPECT_NE(rdv_fixtures::error_of([&] { rig->set("PixelFormat", "Mono16"); }, ""), "");
  rig->stop();
  rig->set("Width", "320");
}

TEST(SelectBank, WritesOnlyDifferingSelectorsAndPutsThemBackLastFirst) {
  Rig rig;
  rig->set("LineSelector", "Line2");
  rig.regs->clear_counts();
  auto s = h::select_bank(*rig, {{"GainSelector", "Red"}, {"LineSelector", "Line2"}});
  ASSERT_FALSE(s.failure);
  ASSERT_EQ(s.changes.size(), 1u) << "a selector already at its value is neither written nor remembered";
  EXPECT_EQ(s.changes[0].selector, "GainSelector");
  EXPECT_EQ(value_of(rig, "Gain"), "2.0");

  // The first selection was not put back, so this one starts from Red and Line2. Those are the
  // values remembered, and the ones expected at the end instead of the rig's initial All and
  // Line0.
  auto two = h::select_bank(*rig, {{"GainSelector", "Blue"}, {"LineSelector", "Line0"}});
  // Clearing here leaves only the put-back in the written list: the line selector, changed last,
  // comes before the gain selector.
  rig.regs->clear_counts();
  h::put_back_selectors(*rig, two.changes);
  EXPECT_THAT(rig.regs->written, ElementsAre(bank_camera::kLineSelector, bank_camera::kGainSelector));
  EXPECT_EQ(value_of(rig, "GainSelector"), "\"Red\"");
  EXPECT_EQ(value_of(rig, "LineSelector"), "\"Line2\"");
}

TEST(SelectBank, AFailedSelectorWriteIsStillPutBackAndPutBackFailuresAreListed) {
  Rig rig;
  // The refusal stays in force for the whole test, so it stops the selection at its second pair
  // and later makes the put-back of that same selector fail.
  rig.regs->refuse.insert(bank_camera::kLineSelector);
  auto s = h::select_bank(*rig, {{"GainSelector", "Red"}, {"LineSelector", "Line3"}, {"GainSelector", "Green"}});
  ASSERT_TRUE(s.failure);
  ASSERT_EQ(s.changes.size(), 2u) << "the refused selector is remembered, the later pair never reached";
  EXPECT_EQ(s.changes[1].selector, "LineSelector");
  std::string err = rdv_fixtures::error_of([&] { h::put_back_selectors(*rig, s.changes); }, "");
  EXPECT_THAT(err, testing::StartsWith("could not restore selectors: LineSelector: "));
  EXPECT_THAT(err, testing::HasSubstr("device refused the write"));
  EXPECT_EQ(value_of(rig, "GainSelector"), "\"All\"") << "the other selector is put back despite the failure";
}

TEST(ReadInBank, ReadsTheBankAndLeavesTheSelectionAsItWas) {
  Rig rig;
  // Expected values are JSON text, as dump gives them. A feature without selectors has an empty
  // pair list and is read directly.
  struct Case {
    h::Address address;
    std::string value;
  } cases[] = {
      {{"Gain", {{"GainSelector", "Green"}}}, "3.0"},
      {{"Gain", {{"GainSelector", "Blue"}}}, "null"},  // not available in that bank
      {{"LineDebounce", {{"LineSelector", "Line3"}}}, "40"},
      {{"Width", {}}, "640"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rdv::json::dump(h::read_in_bank(*rig, c.address)), c.value) << c.address.feature;
    // Checked after each case because all cases share one rig, and a selector left moved would
    // change what the next case starts from.
    EXPECT_EQ(value_of(rig, "GainSelector"), "\"All\"");
    EXPECT_EQ(value_of(rig, "LineSelector"), "\"Line0\"");
  }
  EXPECT_NE(rdv_fixtures::error_of([&] { h::read_in_bank(*rig, {"ReverseX", {}}); }, ""), "")
      << "a feature that is not implemented keeps its read error";
}

TEST(ReadInBank, AFailedPutBackReplacesTheValue) {
  Rig rig;
  // The refusal blocks the selection of Red as well as the put-back. The put-back error is the one
  // the caller gets.
  rig.regs->refuse.insert(bank_camera::kGainSelector);
  EXPECT_THAT(rdv_fixtures::error_of([&] { h::read_in_bank(*rig, {"Gain", {{"GainSelector", "Red"}}}); }, ""),
              testing::StartsWith("could not restore selectors: GainSelector: "));
}

TEST(BanksForUndo, ExpandsChosenSelectorsCurrentValueFirst) {
  Rig rig;
  rig->set("GainSelector", "Green");
  // The predicate decides for each selector whether its banks are expanded. With Green selected,
  // the list is Green first, then the remaining entries in their own order: All, Red, Blue.
  auto all = h::banks_for_undo(*rig, "Gain", [](std::string_view) { return true; });
  std::vector<std::string> values;
  for (const auto& a : all) {
    ASSERT_EQ(a.selectors.size(), 1u);
    values.push_back(a.selectors[0].second);
  }
  EXPECT_THAT(values, ElementsAre("Green", "All", "Red", "Blue"));

  // A selector that is not chosen stays at its current value, which leaves a single address still
  // naming Green.
  auto current = h::banks_for_undo(*rig, "Gain", [](std::string_view) { return false; });
  ASSERT_EQ(current.size(), 1u);
  EXPECT_EQ(current[0], (h::Address{"Gain", {{"GainSelector", "Green"}}}));

  auto plain = h::banks_for_undo(*rig, "Width", [](std::string_view) { return true; });
  EXPECT_THAT(plain, ElementsAre(h::Address{"Width", {}}));
  // The one write is the test's own setting of GainSelector to Green, as the counts were not
  // cleared after it.
  EXPECT_EQ(rig.regs->writes, 1u) << "listing banks writes nothing";
}

// Two selectors of n and m choices over one feature, to test the bank limit.
std::string two_selectors(int n, int m) {
  // Both selectors name V as selected, so V has n times m banks. Entry names only have to be
  // unique within one selector, hence E0, E1 and so on for both.
  auto entries = [](int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back("E" + std::to_string(i));
    return out;
  };
  std::string b = bank_camera::enumeration("ASelector", 0x10, entries(n), "<pSelected>V</pSelected>") +
                  bank_camera::enumeration("BSelector", 0x14, entries(m), "<pSelected>V</pSelected>") +
                  bank_camera::integer("V", "VReg") + bank_camera::reg("VReg", 0x18);
  return "<?xml version=\"1.0\"?><RegisterDescription ModelName=\"M\" VendorName=\"T\">" + b +
         "<Port Name=\"Device\"/></RegisterDescription>";
}

TEST(BanksForUndo, At256BanksAndNotBeyond) {
  auto regs = std::make_shared<bank_camera::Registers>();
  // 16 x 16 gives exactly 256 banks and is listed, while 16 x 17 gives 272 and is refused as a
  // whole, not cut short.
  for (auto [n, m, fits] : {std::tuple{16, 16, true}, std::tuple{16, 17, false}}) {
    auto camera = rdv::camera::Camera::from_backend(
        rdv::types::CameraInfo{}, std::make_unique<bank_camera::Backend>(two_selectors(n, m), regs));
    auto list = [&] { return h::banks_for_undo(camera, "V", [](std::string_view) { return true; }); };
    if (fits) {
      EXPECT_EQ(list().size(), 256u);
    } else {
      EXPECT_EQ(rdv_fixtures::error_of(list, ""), "too many selected banks for V undo");
    }
  }
}

}  // namespace
