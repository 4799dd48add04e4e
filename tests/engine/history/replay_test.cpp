// Moving a recorded change: refused before anything is written while
// recording, forwarding or scheduled captures run (unless the move needs no
// stream stop), when the camera changed outside the history or is another
// one; and a failed write whose rollback fails too.

#include "engine/history/replay.hpp"

#include <gtest/gtest.h>

#include "fixtures/bank_camera.hpp"
#include "fixtures/error_of.hpp"

namespace {

namespace rdv = rudivedava;
namespace h = rdv::engine::history;
using bank_camera::Rig;
using rdv::json::Value;

// Builds an effect on one feature without selectors. Both checkpoints use the same address as key,
// so an undo restores the before value and a redo the after value.
h::SettingsEffect one_value(const std::string& feature, Value before, Value after) {
  h::SettingsEffect e;
  e.addresses = {{feature, {}}};
  e.before.values[{feature, {}}] = std::move(before);
  e.after.values[{feature, {}}] = std::move(after);
  return e;
}

// Each case undoes one entry with the busy flag set. What counts is whether the move would need
// the stream stopped: a stream entry or Width does, ExposureTime does not.
TEST(ReplayWhileBusy, RefusesStreamEntriesAndStreamLockedValuesOnly) {
  struct Case {
    const char* name;
    // Width is refused with the stream off as well, so the refusal depends on the busy flag and
    // the feature, not on whether the camera is streaming at that moment.
    bool streaming;
    h::Effect effect;
    std::string error;  // empty: the undo goes ahead
  } cases[] = {
      {"a start", true, h::StreamEffect{false, true},
       "cannot replay stream history while capture jobs or forwarding are active"},
      {"a width, streaming", true, one_value("Width", Value(640u), Value(320u)),
       "cannot restore Width while recording, forwarding or scheduled captures are active"},
      {"a width, not streaming", false, one_value("Width", Value(640u), Value(320u)),
       "cannot restore Width while recording, forwarding or scheduled captures are active"},
      {"an exposure, streaming", true, one_value("ExposureTime", Value(1000.0), Value(2000.0)), ""},
  };
  for (const auto& c : cases) {
    Rig rig;
    // The camera is put at the after values, 320 and 2000, as if the recorded change had just been
    // made. Otherwise an undo could be refused because the camera no longer matches the entry,
    // which is not the refusal under test.
    rig.regs->u32(bank_camera::kWidth, 320);
    rig.regs->f64(bank_camera::kExposure, 2000);
    if (c.streaming) rig->start();
    h::SharedJournal journal;
    journal.journal.push("bank-camera", c.name, "set", std::nullopt, c.effect);
    std::optional<rdv::auto_::AutoController> controller;
    h::ReplayHooks hooks{[](h::Features) {}, [](std::string) {}};
    // Cleared after the start, so that the counts below cover the replay alone.
    rig.regs->clear_counts();
    EXPECT_EQ(rdv_fixtures::error_of(
                  [&] { h::replay(journal, &*rig, controller, std::nullopt, true, true, hooks); }, ""),
              c.error)
        << c.name;
    EXPECT_EQ(rig->streaming(), c.streaming) << c.name;
    // A refused undo leaves the entry applied, so it can be tried again. Only the exposure case,
    // with an empty error, turns the flag to false.
    EXPECT_EQ(journal.journal.entries[0].applied, !c.error.empty()) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(rig.regs->writes, 0u) << c.name << ": refused before any write";
      EXPECT_EQ(rig.regs->stops, 0u) << c.name;
    } else {
      EXPECT_EQ(rig.regs->f64(bank_camera::kExposure), 1000.0) << c.name;
    }
  }
}

}  // namespace

namespace {

// The refusals that protect what changed outside the history: each comes
// before any write or stream change.
TEST(ReplayRefusals, ChangesOutsideTheHistoryAndOtherCamerasAreNeverOverwritten) {
  // The two controllers are given different balances, which is enough for the last case to count
  // as a change of auto mode.
  rdv::auto_::AutoController slow;
  slow.balance = 0.2;
  rdv::auto_::AutoController fast;
  fast.balance = 0.8;
  // The same controller stands on both sides of this entry, so it expects auto control to be
  // running with that balance whichever way it is moved. An empty slot or the other balance must
  // therefore stop the replay.
  h::SettingsEffect under_auto = one_value("Width", Value(640u), Value(320u));
  under_auto.before.auto_control = slow;
  under_auto.after.auto_control = slow;
  struct Case {
    const char* name;
    std::string camera;  // the entry's
    bool streaming;
    // Sets the direction, and with it the starting state: an undo needs an applied entry, a redo
    // one that has been undone.
    bool undo;
    h::Effect effect;
    std::optional<rdv::auto_::AutoController> controller;
    std::string error;
  } cases[] = {
      {"another camera", "other-camera", false, true, one_value("Width", Value(640u), Value(320u)), std::nullopt,
       "camera history belongs to another camera"},
      {"a start undone after a stop", "bank-camera", false, true, h::StreamEffect{false, true}, std::nullopt,
       "stream state changed outside this history; undo/redo would overwrite it"},
      {"a start redone after a start", "bank-camera", true, false, h::StreamEffect{false, true}, std::nullopt,
       "stream state changed outside this history; undo/redo would overwrite it"},
      {"auto entered since", "bank-camera", false, true, one_value("Width", Value(640u), Value(320u)), slow,
       "auto mode changed outside this history; undo/redo would overwrite it"},
      {"auto left since", "bank-camera", false, true, under_auto, std::nullopt,
       "auto mode changed outside this history; undo/redo would overwrite it"},
      {"another balance since", "bank-camera", false, true, under_auto, fast,
       "auto mode changed outside this history; undo/redo would overwrite it"},
  };
  for (auto& c : cases) {
    Rig rig;
    // Width starts at the value the entry's current side records: 320 before an undo, 640 before a
    // redo. The values then agree with the history, and only the mismatch named by the case can
    // cause the refusal.
    rig.regs->u32(bank_camera::kWidth, c.undo ? 320 : 640);
    if (c.streaming) rig->start();
    h::SharedJournal journal;
    journal.journal.push(c.camera, c.name, "set", std::nullopt, c.effect);
    // A new entry is pushed as applied, so a redo case has to clear the flag or there would be
    // nothing to redo.
    journal.journal.entries[0].applied = c.undo;
    h::ReplayHooks hooks{[](h::Features) {}, [](std::string) {}};
    rig.regs->clear_counts();
    EXPECT_EQ(rdv_fixtures::error_of(
                  [&] { h::replay(journal, &*rig, c.controller, std::nullopt, c.undo, false, hooks); }, ""),
              c.error)
        << c.name;
    EXPECT_EQ(journal.journal.entries[0].applied, c.undo) << c.name;
    EXPECT_EQ(rig.regs->writes, 0u) << c.name;
    // Streaming alone would look unchanged after a stop followed by a start. Adding both counts
    // rules that out as well.
    EXPECT_EQ(rig.regs->starts + rig.regs->stops, 0u) << c.name;
    EXPECT_EQ(rig->streaming(), c.streaming) << c.name;
  }
}

// A write that fails and a rollback that fails too: both failures are told.
TEST(ReplayRefusals, AFailedRollbackNamesBothFailures) {
  Rig rig;
  // Both registers start at the after values, so the undo has two writes to make: the exposure to
  // 1000 and the width to 640.
  rig.regs->u32(bank_camera::kWidth, 320);
  rig.regs->f64(bank_camera::kExposure, 2000);
  h::SettingsEffect both;
  both.addresses = {{"ExposureTime", {}}, {"Width", {}}};
  both.before.values[{"ExposureTime", {}}] = Value(1000.0);
  both.before.values[{"Width", {}}] = Value(640u);
  both.after.values[{"ExposureTime", {}}] = Value(2000.0);
  both.after.values[{"Width", {}}] = Value(320u);
  h::SharedJournal journal;
  journal.journal.push("bank-camera", "two values", "set", std::nullopt, both);
  // Width refuses its write; once the exposure has been written, it refuses
  // to be written back.
  rig.regs->refuse.insert(bank_camera::kWidth);
  // The hook runs once a write has gone through, so the exposure reaches 1000 before its register
  // starts refusing. The width write then fails, and the rollback cannot bring the exposure back
  // to 2000. Width never left 320, so the rollback has nothing to write there.
  rig.regs->after_write = [](std::uint64_t address, bank_camera::Registers& regs) {
    if (address == bank_camera::kExposure) regs.refuse.insert(bank_camera::kExposure);
  };
  std::optional<rdv::auto_::AutoController> controller;
  int published = 0;
  h::ReplayHooks hooks{[&](h::Features) { ++published; }, [](std::string) {}};
  // The rollback's failure comes first in the message and the failure that led to it second, so
  // the exposure is named before the width although the width failed first.
  const std::string error =
      rdv_fixtures::error_of([&] { h::replay(journal, &*rig, controller, std::nullopt, true, false, hooks); }, "");
  EXPECT_EQ(
      error,
      "undo/redo failed and rollback failed: could not restore camera values: ExposureTime: cannot set ExposureTime "
      "to \"2000\": device refused the write: could not restore camera values: Width: cannot set Width to \"640\": "
      "device refused the write");
  // The undo did not complete, so the entry still counts as applied. The features are published
  // all the same, since the exposure was left at a value other than the one before the undo.
  EXPECT_TRUE(journal.journal.entries[0].applied);
  EXPECT_EQ(published, 1);
}

}  // namespace
