// Moving a recorded change while recording, forwarding or scheduled
// captures run: refused before anything is written, unless the move needs
// no stream stop.

#include "engine/history/replay.hpp"

#include <gtest/gtest.h>

#include "fixtures/bank_camera.hpp"
#include "fixtures/error_of.hpp"

namespace {

namespace rdv = rudivedava;
namespace h = rdv::engine::history;
using bank_camera::Rig;
using rdv::json::Value;

h::SettingsEffect one_value(const std::string& feature, Value before, Value after) {
  h::SettingsEffect e;
  e.addresses = {{feature, {}}};
  e.before.values[{feature, {}}] = std::move(before);
  e.after.values[{feature, {}}] = std::move(after);
  return e;
}

TEST(ReplayWhileBusy, RefusesStreamEntriesAndStreamLockedValuesOnly) {
  struct Case {
    const char* name;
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
    rig.regs->u32(bank_camera::kWidth, 320);
    rig.regs->f64(bank_camera::kExposure, 2000);
    if (c.streaming) rig->start();
    h::SharedJournal journal;
    journal.journal.push("bank-camera", c.name, "set", std::nullopt, c.effect);
    std::optional<rdv::auto_::AutoController> controller;
    h::ReplayHooks hooks{[](h::Features) {}, [](std::string) {}};
    rig.regs->clear_counts();
    EXPECT_EQ(rdv_fixtures::error_of(
                  [&] { h::replay(journal, &*rig, controller, std::nullopt, true, true, hooks); }, ""),
              c.error)
        << c.name;
    EXPECT_EQ(rig->streaming(), c.streaming) << c.name;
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
