// Reading the bank camera into a setup, and planning a setup against it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "camera/families.hpp"
#include "engine/history/setup/diff.hpp"
#include "engine/history/setup/passes.hpp"
#include "engine/history/setup/plan.hpp"
#include "engine/history/setup/read.hpp"
#include "fixtures/bank_camera.hpp"
#include "fixtures/error_of.hpp"
#include "genicam/value.hpp"
#include "json/codecs.hpp"

namespace {

namespace rdv = rudivedava;
namespace hs = rdv::engine::history::setup;
namespace st = rdv::setup;
using bank_camera::Rig;
using rdv::json::Value;
using testing::ElementsAre;

// Runs a capture on a rig and keeps what it logs. The list is not cleared between calls, so a test
// that reads twice with one Read finds the warnings of both runs in it.
struct Read {
  std::vector<std::string> warnings;
  st::Reading operator()(Rig& rig, const std::optional<rdv::auto_::AutoController>& controller = std::nullopt) {
    return hs::capture(*rig, rdv::camera::SourceFamilies{}, controller, {}, [&](std::string m) { warnings.push_back(std::move(m)); });
  }
};

// Renders the values of one feature in the order of the reading. A value read in a bank gets its
// first selector's value in front, so Gain 2.0 in bank Red becomes "Red=2.0", while Width, which
// has no bank, stays "640".
std::vector<std::string> values_of(const st::Reading& r, const std::string& feature) {
  std::vector<std::string> out;
  for (const auto& v : r.values) {
    if (v.feature != feature) continue;
    out.push_back((v.at.empty() ? "" : v.at[0].value + "=") + v.value.text());
  }
  return out;
}

TEST(ReadSetup, ReadsEveryBankAndPutsTheSelectorsBack) {
  Rig rig;
  rig->set("GainSelector", "Green");
  Read read;
  st::Reading r = read(rig);
  // The order counts: the bank selected at the start comes first, then the others in turn. Blue is
  // absent because Gain is not available there; it is listed as skipped instead.
  EXPECT_THAT(values_of(r, "Gain"), ElementsAre("Green=3.0", "All=1.0", "Red=2.0"));
  EXPECT_THAT(values_of(r, "LineDebounce"), ElementsAre("Line0=10", "Line1=20", "Line2=30", "Line3=40"));
  EXPECT_THAT(values_of(r, "Width"), ElementsAre("640"));
  EXPECT_EQ(rig.regs->u32(bank_camera::kGainSelector), 2u) << "Green selected as before";
  for (const auto& v : r.values) {
    EXPECT_NE(v.feature, "TLParamsLocked");
    EXPECT_NE(v.feature, "AcquisitionStart");
    EXPECT_FALSE(v.feature.ends_with("Reg")) << v.feature;
  }
  ASSERT_EQ(r.skipped.size(), 1u);
  EXPECT_EQ(r.skipped[0].feature, "Gain");
  EXPECT_EQ(r.skipped[0].reason, "not available");
  ASSERT_EQ(r.skipped[0].at.size(), 1u);
  EXPECT_EQ(r.skipped[0].at[0].value, "Blue");
  EXPECT_FALSE(r.auto_);
  EXPECT_EQ(r.camera.model, "Banks");
  EXPECT_TRUE(read.warnings.empty());

  // The same camera read under automatic control: the controlled feature moves from the values to
  // the skipped list, for the whole feature and not per bank.
  rdv::auto_::AutoController controller;
  controller.managed = {"ExposureTime"};
  controller.balance = 0.25;
  st::Reading managed = read(rig, controller);
  ASSERT_TRUE(managed.auto_);
  EXPECT_EQ(managed.auto_->balance, 0.25);
  EXPECT_TRUE(values_of(managed, "ExposureTime").empty());
  EXPECT_TRUE(std::any_of(managed.skipped.begin(), managed.skipped.end(), [](const st::Skipped& s) {
    return s.feature == "ExposureTime" && s.reason == "managed by Rudivedava auto exposure" && s.at.empty();
  }));
}

TEST(ReadSetup, StopsTakingValuesAt512) {
  std::string body;
  // Makes F000 to F512, 513 features for a limit of 512, so exactly one, F512, is left over. Each
  // holds its own index as a constant in the description.
  for (int i = 0; i < 513; ++i) body += fmt::format("<Integer Name=\"F{:03}\"><Value>{}</Value></Integer>", i, i);
  auto regs = std::make_shared<bank_camera::Registers>();
  Rig holder;
  auto camera = rdv::camera::Camera::from_backend(
      holder->info(), std::make_unique<bank_camera::Backend>(
                          "<?xml version=\"1.0\"?><RegisterDescription ModelName=\"M\" VendorName=\"T\">" + body +
                              "<Port Name=\"Device\"/></RegisterDescription>",
                          regs));
  st::Reading r = hs::capture(camera, rdv::camera::SourceFamilies{}, std::nullopt, {}, [](std::string) {});
  EXPECT_EQ(r.values.size(), 512u);
  ASSERT_EQ(r.skipped.size(), 1u);
  EXPECT_EQ(r.skipped[0].feature, "F512");
  EXPECT_EQ(r.skipped[0].reason, "limit of 512 values reached");
  EXPECT_TRUE(r.skipped[0].at.empty());
}

TEST(ReadSetup, ReasonsAreFoldedAndCutOnACharacterBoundary) {
  EXPECT_EQ(hs::compact_reason("could\tnot\n\n read "), "could not read");
  // 236 + 6 + 60 bytes make 302, over the limit of 240. The ellipsis takes 3 bytes, which leaves
  // 237: the 236 x and half of the first two-byte character. The cut therefore moves back to 236,
  // and the result is 239 bytes long.
  std::string long_reason(236, 'x');
  long_reason += "\u00e9\u00e9\u00e9";  // two-byte characters across the cut
  long_reason += std::string(60, 'y');
  const std::string cut = hs::compact_reason(long_reason);
  EXPECT_LE(cut.size(), 240u);
  EXPECT_EQ(cut, std::string(236, 'x') + "\u2026") << "237 bytes would split a character";
  EXPECT_EQ(hs::banks_text({{"GainSelector", "Red"}, {"LineSelector", "Line1"}}),
            "GainSelector = Red, LineSelector = Line1");
}

TEST(ReadSetup, AFailedReadIsLoggedWithItsBankAndToldApartWhenItTimedOut) {
  std::vector<std::string> warnings;
  auto warn = [&](std::string m) { warnings.push_back(std::move(m)); };
  // Returns the short reason and logs the full error with its bank. Both errors are built from a
  // text alone, so it is the text that sets the timeout apart.
  EXPECT_EQ(hs::read_failure(warn, "Gain", {{"GainSelector", "Red"}}, rdv::Error("register read timed out")),
            "could not read: timed out");
  EXPECT_EQ(hs::read_failure(warn, "Width", {}, rdv::Error("device refused")), "could not read");
  EXPECT_THAT(warnings, ElementsAre("Setup: could not read Gain at GainSelector = Red: register read timed out",
                                    "Setup: could not read Width: device refused"));
}

// With an increment of 1.0 the allowed gap is 0.5: 100.4 against 100.0 is equal, 100.6 is not.
// Without one only relative noise passes, here 1e-10 on 100. Numbers compare by value across
// signed, unsigned and floating kinds, but the text "5" does not equal the number 5.
TEST(ValuesEqual, ToleratesHalfAnIncrementAndRelativeNoise) {
  struct Case {
    Value current, saved;
    std::optional<double> inc;
    bool equal;
  } cases[] = {
      {Value(100.4), Value(100.0), 1.0, true},   {Value(100.6), Value(100.0), 1.0, false},
      {Value(100.0000000001), Value(100.0), std::nullopt, true},
      {Value(5), Value(5u), std::nullopt, true}, {Value(5), Value(5.0), std::nullopt, true},
      {Value("a"), Value("a"), std::nullopt, true}, {Value("5"), Value(5), std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(rdv::genicam::values_equal(c.current, c.saved, c.inc), c.equal) << c.current;
}

// A rig with a setup under construction. The setup starts with the rig's own camera record, so a
// plan finds the same camera unless a test edits that record. A test may add values or start the
// stream and then plan again.
struct Planning {
  Rig rig;
  st::Setup setup;
  Planning() {
    setup.name = "lab";
    setup.camera = st::SavedCamera::from_info(rig->info(), rdv::camera::SourceFamilies{});
  }
  // Plan rows come back in the order the values were added, so tests pick them by index. Nothing
  // here merges repeated features.
  void value(std::string feature, st::Scalar v, std::vector<st::Bank> at = {}) {
    setup.values.push_back({std::move(feature), std::move(v), std::move(at)});
  }
  // The activities are named in the plan's request to stop them first. The fixed false refuses a
  // setup saved from another model.
  hs::Plan plan(std::vector<std::string> activities = {}) {
    return hs::plan(*rig, rdv::camera::SourceFamilies{}, std::nullopt, setup, false, activities);
  }
};

std::string verdict_of(const hs::PlanRow& row) {
  return std::string(hs::verdict_word(row.verdict)) + (row.reason ? ": " + *row.reason : "");
}

TEST(SetupPlan, EveryVerdict) {
  Planning p;
  p.value("Width", st::Scalar{std::uint64_t{640}});
  p.value("Height", st::Scalar{std::uint64_t{480}});
  p.value("TLParamsLocked", st::Scalar{std::uint64_t{0}});
  // Red holds 2.0, so this is a plain change. The next three carry the same value and fail on the
  // bank alone: a selector value the camera lacks, a selector refused outright, and a selector
  // that does not select Gain.
  p.value("Gain", st::Scalar{7.0}, {{"GainSelector", "Red"}});
  p.value("Gain", st::Scalar{7.0}, {{"GainSelector", "Purple"}});
  p.value("Gain", st::Scalar{7.0}, {{"LineMode", "Input"}});
  p.value("Gain", st::Scalar{7.0}, {{"LineSelector", "Line1"}});
  p.value("PixelFormat", st::Scalar{std::uint64_t{1}});
  p.value("ExposureTime", st::Scalar{1000.0000001});  // within the relative tolerance
  // 5000 is above the maximum of 1000, yet the row stays a change with a warning, because earlier
  // writes of the same setup may still move the limit.
  p.value("LineDebounce", st::Scalar{std::uint64_t{5000}}, {{"LineSelector", "Line2"}});
  hs::Plan plan = p.plan();
  std::vector<std::string> verdicts;
  for (const auto& r : plan.rows) verdicts.push_back(verdict_of(r));
  EXPECT_THAT(verdicts,
              ElementsAre("same", "missing: not on this camera", "refused: not allowed in a setup", "change",
                          "missing: GainSelector Purple is not on this camera", "refused: not allowed in a setup",
                          "refused: LineSelector does not select Gain on this camera",
                          "invalid: PixelFormat holds a text on this camera, but the setup has a number", "same",
                          "change"));
  EXPECT_EQ(plan.rows[9].warning,
            "outside the current limits (0..1000); restoring fails and puts every value back unless earlier changes "
            "in this setup widen them");
  EXPECT_EQ(plan.match_kind, 0u) << "same camera";
  EXPECT_FALSE(plan.restart_stream);
  // Planning switches banks to read their current values, so both selectors must be back at 0,
  // where they started.
  EXPECT_EQ(p.rig.regs->u32(bank_camera::kGainSelector), 0u);
  EXPECT_EQ(p.rig.regs->u32(bank_camera::kLineSelector), 0u);
}

// A value that is not available now gets its final verdict only while nothing else in the setup
// changes the camera, since another write could enable it.
TEST(SetupPlan, DeferredValuesNeedARealChange) {
  Planning p;
  p.value("TestPattern", st::Scalar{std::string("Special")});
  p.value("Gain", st::Scalar{1.0}, {{"GainSelector", "Blue"}});
  hs::Plan alone = p.plan();
  EXPECT_EQ(verdict_of(alone.rows[0]), "invalid: Special is not available now; TestPattern must be one of Off, Ramp");
  EXPECT_EQ(verdict_of(alone.rows[1]), "missing: not available on this camera now");
  EXPECT_FALSE(alone.rows[1].warning);

  // This row is a real change. It stands after the two rows it may unlock and still turns them
  // into deferred ones, so deferral does not depend on the order in the setup. The verdict that
  // holds if nothing unlocks them is kept as pending.
  p.value("PatternUnlock", st::Scalar{std::uint64_t{1}});
  hs::Plan with = p.plan();
  EXPECT_TRUE(with.rows[0].deferred());
  EXPECT_EQ(with.rows[0].pending_verdict, hs::invalid);
  EXPECT_TRUE(with.rows[1].deferred());
  EXPECT_EQ(with.rows[1].warning, "not available now; applies only if earlier changes in this setup enable it");
  EXPECT_EQ(verdict_of(with.rows[2]), "change");
}

TEST(SetupPlan, StreamLockedChangesOnAStreamingCameraAskForActivitiesToStop) {
  Planning p;
  p.value("Width", st::Scalar{std::uint64_t{320}});
  p.value("ExposureTime", st::Scalar{2000.0});
  p.rig->start();
  // ExposureTime changes too but can be written while streaming, so the request to stop names
  // Width alone.
  hs::Plan plan = p.plan({"recording", "scheduled captures"});
  EXPECT_TRUE(plan.rows[0].stream_locked);
  EXPECT_FALSE(plan.rows[1].stream_locked);
  EXPECT_TRUE(plan.restart_stream);
  EXPECT_EQ(plan.stop_first, "Stop recording and scheduled captures first: this setup changes Width.");
  p.rig->stop();
  // With the stream stopped nothing locks Width, so no activity has to end although recording is
  // still passed in.
  EXPECT_FALSE(p.plan({"recording"}).stop_first);
}

TEST(SetupPlan, AnotherModelIsRefusedUnlessAllowed) {
  Planning p;
  p.setup.camera.model = "Other";
  p.value("Width", st::Scalar{std::uint64_t{320}});
  try {
    p.plan();
    FAIL();
  } catch (const rdv::Error& e) {
    EXPECT_EQ(e.category(), rdv::Category::unsupported);
    EXPECT_THAT(e.text(), testing::StartsWith("lab was saved from Test Other; this camera is Test Banks."));
  }
  // Calls hs::plan directly because Planning::plan passes false for the flag that lets another
  // model through. The mismatch then shows in match_kind and one note.
  hs::Plan plan = hs::plan(*p.rig, rdv::camera::SourceFamilies{}, std::nullopt, p.setup, true, {});
  EXPECT_EQ(plan.match_kind, 2u);
  EXPECT_EQ(plan.notes.size(), 1u);
}

TEST(SetupPlan, AReadingPlansAsUnchanged) {
  Rig rig;
  st::Setup setup;
  st::Reading reading = hs::capture(*rig, rdv::camera::SourceFamilies{}, std::nullopt, {}, [](std::string) {});
  setup.name = "same";
  setup.camera = reading.camera;
  setup.values = reading.values;
  hs::Plan plan = hs::plan(*rig, rdv::camera::SourceFamilies{}, std::nullopt, setup, false, {});
  // Guards the loop, which would pass on an empty plan without checking a thing.
  ASSERT_FALSE(plan.rows.empty());
  for (const auto& r : plan.rows) EXPECT_EQ(verdict_of(r), "same") << r.feature;
  EXPECT_FALSE(plan.digest.empty());
}

TEST(SetupPlan, AnUnchangedSetupIsReadOnceAndItsCheckReadsNothingMore) {
  // The bank camera leaves its selectors' caching undeclared: each is read
  // once more in every bank it is switched to for the first time.
  Rig rig;
  st::Reading reading = hs::capture(*rig, rdv::camera::SourceFamilies{}, std::nullopt, {}, [](std::string) {});
  st::Setup setup;
  setup.name = "same";
  setup.camera = reading.camera;
  setup.values = reading.values;
  // Counts distinct selector and value pairs, so a bank shared by several features counts once.
  // Gain brings All, Red and Green, LineDebounce brings Line0 to Line3: at least 7, over the 4
  // asserted below.
  std::size_t switched = 0;
  std::set<std::pair<std::string, std::string>> banks;
  for (const auto& v : setup.values) {
    for (const auto& b : v.at) switched += banks.emplace(b.selector, b.value).second ? 1 : 0;
  }
  ASSERT_GT(switched, 4u);
  // Must stay alive to the end of the test: the last check reads nothing from the device only
  // while the plan's reads are still held.
  const auto reads = rig->nodes().cache_reads(rig->backend());
  rig.regs->clear_counts();
  hs::Plan plan = hs::plan(*rig, rdv::camera::SourceFamilies{}, std::nullopt, setup, false, {});
  EXPECT_LE(rig.regs->reads, setup.values.size() + switched);
  std::vector<hs::SavedValue> values;
  for (auto& [a, v] : hs::applicable_values(plan.rows)) values.push_back({std::move(a), std::move(v)});
  ASSERT_EQ(values.size(), setup.values.size());
  rig.regs->clear_counts();
  std::vector<std::pair<rdv::engine::history::Address, std::string>> checks;
  EXPECT_TRUE(hs::unkept_values(values, *rig, checks, {}).empty());
  EXPECT_EQ(rig.regs->reads, 0u);
  EXPECT_EQ(rig.regs->u32(bank_camera::kGainSelector), 0u);
}

TEST(SetupDiff, PlacesEveryRowAndRatesTheChanges) {
  Planning p;
  p.value("Width", st::Scalar{std::uint64_t{640}});
  p.value("Width", st::Scalar{std::uint64_t{320}});
  p.value("LineDebounce", st::Scalar{std::uint64_t{5}}, {{"LineSelector", "Line1"}});
  p.value("Height", st::Scalar{std::uint64_t{480}});
  p.value("Gain", st::Scalar{1.0}, {{"GainSelector", "Blue"}});  // deferred
  hs::Plan plan = p.plan();
  // Without a reason of its own the row falls back to its status word, so Height shows "missing"
  // in both places below.
  plan.rows[3].reason.reset();
  // Row 0 is the same, rows 1 and 2 are changes, row 3 is missing and row 4 is deferred. The
  // deferred row counts among the changes, and the total risk is that of the worst one,
  // LineDebounce.
  Value doc = rdv::json::value_of(hs::diff_rows(plan, p.rig->info(), std::nullopt));
  EXPECT_EQ(doc["unchanged"], 1u);
  EXPECT_FALSE(doc["matched"][0].contains("at")) << "a row without selectors has no at";
  ASSERT_EQ(doc["changes"].size(), 3u);
  EXPECT_EQ(doc["changes"][0]["risk"], "reversible");
  EXPECT_EQ(doc["changes"][0]["current"], 640u);
  EXPECT_EQ(doc["changes"][1]["risk"], "disruptive");
  EXPECT_EQ(rdv::json::dump(doc["changes"][1]["at"]), R"([{"selector":"LineSelector","value":"Line1"}])");
  EXPECT_EQ(doc["changes"][2]["deferred"], true);
  EXPECT_EQ(doc["risk"], "disruptive");
  EXPECT_EQ(rdv::json::dump(doc["not_applied"]),
            R"([{"feature":"Height","reason":"missing","saved":480,"status":"missing"}])");
  EXPECT_EQ(doc["match"], "same_camera");
  EXPECT_EQ(doc["blocked"], nullptr);
  EXPECT_EQ(doc["camera"]["model"], "Banks");

  // The set names rows that stayed unavailable after the other writes. Such a deferred row leaves
  // the changes, 3 becoming 2, and follows Height among the values not applied.
  Value after = rdv::json::value_of(
      hs::diff_rows(plan, p.rig->info(), std::set<rdv::engine::history::Address>{plan.rows[4].address}));
  EXPECT_EQ(after["changes"].size(), 2u);
  EXPECT_EQ(after["not_applied"][1]["reason"], "still not available after the other changes in this setup");
  EXPECT_EQ(after["not_applied"][1]["status"], "missing");

  auto values = hs::applicable_values(plan.rows);
  EXPECT_EQ(values.size(), 4u) << "same and change rows, the deferred one included";
}

// The action follows from the two on/off states; the balances decide it only when both are on.
// Then 0.5 against 0.5000005 is close enough for "none", while 0.6 asks for a new balance.
TEST(SetupDiff, AutomaticControlActions) {
  struct Case {
    bool now;
    double now_balance;
    bool saved;
    double saved_balance;
    const char* action;
  } cases[] = {
      {false, 0, false, 0, "none"},      {false, 0, true, 0.5, "enter"},
      {true, 0.5, false, 0, "release"},  {true, 0.5, true, 0.5000005, "none"},
      {true, 0.5, true, 0.6, "balance"},
  };
  for (const auto& c : cases) {
    hs::Plan plan;
    plan.auto_now = c.now;
    plan.auto_now_balance = c.now_balance;
    plan.setup_auto = c.saved;
    plan.setup_auto_balance = c.saved_balance;
    Value doc = rdv::json::value_of(hs::diff_rows(plan, {}, std::nullopt));
    EXPECT_EQ(doc["auto_change"]["action"], c.action);
    EXPECT_EQ(doc["auto_change"]["current"].is_null(), !c.now);
    EXPECT_EQ(doc["auto_change"]["saved"].is_null(), !c.saved);
    EXPECT_EQ(doc["risk"], "reversible");
    EXPECT_TRUE(doc["changes"].empty());
  }
  EXPECT_EQ(hs::change_risk("GainSelector"), "reversible");
  EXPECT_EQ(hs::change_risk("FocusPos"), "reversible");
  EXPECT_EQ(hs::change_risk("TriggerMode"), "disruptive");
}

TEST(ReadSetup, AReadThatTimesOutLeavesThatBankOutAndSaysSo) {
  Rig rig;
  rig.regs->unanswered.insert(bank_camera::kDebounce + 4);  // LineDebounce at Line1
  Read read;
  const st::Reading r = read(rig);
  EXPECT_THAT(values_of(r, "LineDebounce"), ElementsAre("Line0=10", "Line2=30", "Line3=40"));
  // Filtered by feature because the unavailable Blue bank of Gain is in the skipped list too.
  std::vector<std::string> skipped;
  for (const auto& s : r.skipped) {
    if (s.feature == "LineDebounce") skipped.push_back(hs::banks_text(s.at) + ": " + s.reason);
  }
  EXPECT_THAT(skipped, ElementsAre("LineSelector = Line1: could not read: timed out"));
  EXPECT_THAT(read.warnings,
              ElementsAre("Setup: could not read LineDebounce at LineSelector = Line1: no answer from the device"));
  EXPECT_EQ(rig.regs->u32(bank_camera::kLineSelector), 0u) << "the selector is put back";
}

// A monotonic clock that reads the given seconds one call after another,
// staying at the last.
hs::SteadyNow clock_reading(std::vector<int> seconds) {
  return [seconds = std::move(seconds), i = std::size_t{0}]() mutable {
    // The index runs on past the end and min holds it at the last entry, so more calls than
    // readings are fine. An empty list is not: size() - 1 would wrap around.
    const int s = seconds[std::min(i++, seconds.size() - 1)];
    return std::chrono::steady_clock::time_point{} + std::chrono::seconds(s);
  };
}

TEST(SetupPasses, NoWriteStartsOnceTheRestoreHasRun90Seconds) {
  auto value = [](std::string feature, Value v, std::string line = "") {
    hs::SavedValue s{{std::move(feature), {}}, std::move(v)};
    if (!line.empty()) s.address.selectors = {{"LineSelector", std::move(line)}};
    return s;
  };
  // The limit is 90 s after the first reading, and exactly 90 is already too late, while 89 still
  // writes. In the first case the writes at 10, 20, 30 and 40 go through and the one due at 90
  // does not, hence 4 of 6.
  struct Case {
    const char* name;
    std::vector<hs::SavedValue> values;
    std::vector<int> seconds;  // the deadline's reading first, then one before each write
    // The count is of values that hold, not of writes made: in the second case both values are
    // written, Width is knocked back, and the report says 1 of 2.
    std::string error;
    std::vector<std::string> log;
  } cases[] = {
      {"the 5th of 6 values in pass 1",
       {value("Width", Value(320u)), value("ExposureTime", Value(2000.0)), value("LineDebounce", Value(5u), "Line0"),
        value("LineDebounce", Value(6u), "Line1"), value("LineDebounce", Value(7u), "Line2"),
        value("LineDebounce", Value(8u), "Line3")},
       {0, 10, 20, 30, 40, 90},
       "setup restore exceeded 90 s after 4 of 6 values",
       {}},
      {"the first value of pass 2",  // the exposure write moves the width back
       {value("Width", Value(320u)), value("ExposureTime", Value(2000.0))},
       {0, 1, 2, 90},
       "setup restore exceeded 90 s after 1 of 2 values",
       {"Restoring setup lab: pass 2, 1 values left"}},
      {"a restore within the limit", {value("Width", Value(320u))}, {0, 89}, "", {}},
  };
  for (auto& c : cases) {
    Rig rig;
    // Plays a camera where one write disturbs another value: writing the exposure sets Width back
    // to 640. Without this the second case would end after pass 1.
    rig.regs->after_write = [](std::uint64_t address, bank_camera::Registers& regs) {
      if (address == bank_camera::kExposure) regs.u32(bank_camera::kWidth, 640);
    };
    std::vector<std::string> log;
    const std::string error = rdv_fixtures::error_of(
        [&] {
          hs::write_in_passes(*rig, "lab", c.values, {}, clock_reading(c.seconds),
                              [&](std::string m) { log.push_back(std::move(m)); });
        },
        "");
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
  }
  // Nothing is written once the deadline has passed.
  Rig rig;
  std::vector<hs::SavedValue> values = {value("Width", Value(320u)), value("ExposureTime", Value(2000.0))};
  EXPECT_THROW(hs::write_in_passes(*rig, "lab", values, {}, clock_reading({0, 10, 90}), [](std::string) {}),
               rdv::Error);
  // Width was written at 10 s and stays: write_in_passes throws without putting values back, which
  // leaves that to its caller.
  EXPECT_EQ(rig.regs->u32(bank_camera::kWidth), 320u);
  EXPECT_EQ(rig.regs->f64(bank_camera::kExposure), 1000.0) << "ExposureTime came after the deadline";
}

}  // namespace
