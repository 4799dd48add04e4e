// The journal as the engine loop keeps it: recorded changes, undo, redo
// and replay, on the bank camera and the simulator.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fixtures/accelerators.hpp"
#include "fixtures/checked_submit.hpp"
#include "fixtures/ledgers.hpp"
#include "fixtures/settings.hpp"
#include "engine/worker/engine.hpp"
#include "engine/worker/handle.hpp"
#include "fixtures/bank_camera.hpp"
#include "fixtures/temp_dir.hpp"
#include "setup/setup.hpp"
#include "scheduling/time.hpp"
#include "transport/simulator/family.hpp"

namespace {

namespace rdv = rudivedava;
namespace engine = rdv::engine;
using rdv::json::Value;

// Accepts writes and removals and forgets them, and answers a read with success and no value. The
// engine thus sees a working store that holds no login, and the tests touch none of the machine's
// own.
class NoStore final : public rdv::logins::Store {
 public:
  rdv::Result<std::optional<std::string>> read(std::string_view) override { return std::optional<std::string>(); }
  rdv::Result<std::monostate> write(std::string_view, std::string_view) override { return std::monostate{}; }
  rdv::Result<std::monostate> remove(std::string_view) override { return std::monostate{}; }
};

// "banks:" cameras over one shared register map.
class BankFamily final : public rdv::camera::SourceFamily {
 public:
  // Each camera this family hands out works on this one map, so register values outlast a
  // disconnect, and a test holding the same pointer can inspect or disturb them behind the
  // engine's back.
  explicit BankFamily(std::shared_ptr<bank_camera::Registers> regs) : regs_(std::move(regs)) {}
  rdv::camera::Claim claims(std::string_view selector, rdv::camera::Step) const override {
    return selector.starts_with("banks:") ? rdv::camera::Claim::own : rdv::camera::Claim::none;
  }
  // Builds a complete connection, with a new backend over the shared registers, and leaves nothing
  // for open to do, which therefore throws. It does not look at the prefix itself; claims does
  // that.
  std::optional<rdv::camera::Connection> identify(const rdv::camera::OpenRequest& request) const override {
    rdv::types::CameraInfo info;
    info.id = std::string(request.selector);
    info.transport = rdv::types::Transport::of("gig_e");
    info.vendor = "Test";
    info.model = "Banks";
    info.serial = "7";
    return rdv::camera::Connection{info, std::make_unique<bank_camera::Backend>(bank_camera::description(), regs_)};
  }
  rdv::camera::Claim owns(const rdv::types::CameraInfo& record) const override {
    return record.id.starts_with("banks:") ? rdv::camera::Claim::own : rdv::camera::Claim::none;
  }
  rdv::camera::Connection open(const rdv::types::CameraInfo&, const rdv::camera::OpenRequest&) const override {
    throw rdv::Error("bank cameras open by identification");
  }

 private:
  std::shared_ptr<bank_camera::Registers> regs_;
};

class History : public testing::Test {
 protected:
  History() : handle(make()) {}
  ~History() override { handle.shutdown(); }

  engine::WorkerHandle make() {
    bank_camera::Rig rig;  // the registers at their power-on values
    // The rig ends with make(); the shared pointer keeps its registers alive for the camera family
    // and the tests.
    regs = rig.regs;
    // The bank camera and the simulator only: a connect discovers first,
    // and no other family may search the network from a test.
    rdv::camera::SourceFamilies families(std::vector<std::shared_ptr<const rdv::camera::SourceFamily>>{
        std::make_shared<const BankFamily>(regs), rdv::transport::simulator::family(nullptr)});
    return engine::WorkerHandle::create(nullptr, rdv::logins::Logins(dir.path(), std::make_shared<NoStore>()),
                                        std::move(families), rdv_fixtures::settings(), rdv_fixtures::ledgers(), nullptr,
                                        rdv_fixtures::accelerators());
  }
  // Submits one JSON command and returns its reply. An error is thrown together with the command,
  // so the test ends there and no later check runs on a missing reply. fails is the mirror image:
  // it returns the error text and throws when the command succeeds.
  Value ok(const std::string& op) {
    auto r = rdv_fixtures::submit_checked(handle, rdv::session::SessionCommand::from_json_slice(op));
    if (!r) throw std::runtime_error(op + " failed: " + r.error().text());
    return *r;
  }
  std::string fails(const std::string& op) {
    auto r = rdv_fixtures::submit_checked(handle, rdv::session::SessionCommand::from_json_slice(op));
    if (r) throw std::runtime_error(op + " succeeded: " + rdv::json::dump(*r));
    return r.error().text();
  }
  // Reads through the engine, in the bank the selector stands on now. To see another bank the
  // tests read regs directly, which moves no selector.
  Value get(const std::string& feature) { return ok(R"({"op":"get","feature":")" + feature + "\"}")["value"]; }
  void connect(const std::string& camera = "banks:1") {
    ok(R"({"op":"connect","camera":")" + camera + R"(","timeout_ms":100})");
  }

  rdv_fixtures::TempDir dir{"rdv-history"};
  std::shared_ptr<bank_camera::Registers> regs;
  // Must stay declared after dir and regs: members are built in declaration order, and make(),
  // which builds this one, uses dir and assigns regs.
  engine::WorkerHandle handle;
};

TEST_F(History, ASetIsRecordedUndoneAndRedone) {
  connect();
  EXPECT_EQ(fails(R"({"op":"undo"})"), "nothing to undo on this camera");
  auto set = ok(R"({"op":"set","feature":"Width","value":"320"})");
  ASSERT_TRUE(set.contains("camera_change")) << rdv::json::dump(set);
  EXPECT_EQ(set["camera_change"]["label"], "Set Width");
  EXPECT_EQ(set["camera_change"]["camera"], "banks:1");
  EXPECT_EQ(set["history"]["undo"], "Set Width");
  EXPECT_EQ(set["history"]["entries"][0]["setting_changes"], 1u);
  EXPECT_EQ(fails(R"({"op":"redo"})"), "nothing to redo on this camera");

  auto undone = ok(R"({"op":"undo"})");
  EXPECT_EQ(undone["undone"], "Set Width");
  EXPECT_EQ(undone["camera"], "banks:1");
  EXPECT_EQ(undone["history"]["redo"], "Set Width");
  EXPECT_EQ(get("Width"), 640u);
  EXPECT_EQ(ok(R"({"op":"redo"})")["redone"], "Set Width");
  EXPECT_EQ(get("Width"), 320u);
  EXPECT_EQ(ok(R"({"op":"undo"})")["undone"], "Set Width");
  EXPECT_EQ(get("Width"), 640u);
  EXPECT_EQ(engine::read_shared(handle).history.redo, "Set Width");

  // A new change drops the undone one.
  ok(R"({"op":"set","feature":"Width","value":"400"})");
  EXPECT_EQ(fails(R"({"op":"redo"})"), "nothing to redo on this camera");
  // The undone change to 320 is gone and only the change to 400 is left.
  EXPECT_EQ(engine::read_shared(handle).history.entries.size(), 1u);
}

TEST_F(History, UnchangedValuesRecordNothingAndSetManyLabelsItsFeatures) {
  connect();
  EXPECT_FALSE(ok(R"({"op":"set","feature":"Width","value":"640"})").contains("camera_change"));
  // A feature given twice appears once in the label, so three values give "Set Width,
  // ExposureTime", while four features give their number. The second case continues from the
  // camera state the first one left, so its values must differ from 328 and 2000 to count as
  // changes.
  struct Case {
    std::string values, label;
  } cases[] = {
      {R"([["Width","324"],["Width","328"],["ExposureTime","2000"]])", "Set Width, ExposureTime"},
      {R"([["Width","332"],["ExposureTime","3000"],["LineDebounce","5"],["PatternUnlock","1"]])", "Set 4 features"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ok(R"({"op":"set_many","values":)" + c.values + "}")["camera_change"]["label"], c.label);
  }
}

TEST_F(History, AFailedSetManyPutsItsEarlierValuesBack) {
  connect();
  // The third value is not a number, so the command fails with two good ones ahead of it. It is
  // all or nothing: both features must read as before and no entry may remain.
  EXPECT_FALSE(fails(R"({"op":"set_many","values":[["Width","320"],["ExposureTime","2000"],["Width","oops"]]})")
                   .empty());
  EXPECT_EQ(get("Width"), 640u);
  EXPECT_EQ(get("ExposureTime"), 1000.0);
  EXPECT_TRUE(engine::read_shared(handle).history.entries.empty());
}

TEST_F(History, ABankedValueIsUndoneInItsBank) {
  connect();
  // This test makes three entries: the selector from All to Red, Gain in Red from 2.0 to 9.5, and
  // the selector from Red back to All.
  ok(R"({"op":"set","feature":"GainSelector","value":"Red"})");
  ok(R"({"op":"set","feature":"Gain","value":"9.5"})");
  ok(R"({"op":"set","feature":"GainSelector","value":"All"})");
  // Undo the selector move, then the gain: Red's bank gets its old value.
  ok(R"({"op":"undo"})");
  EXPECT_EQ(ok(R"({"op":"undo"})")["undone"], "Set Gain");
  // Gain holds one 8-byte value per bank, so + 8 is Red, the bank after All. The selector stays on
  // Red because the entry that moved it there has not been undone.
  EXPECT_EQ(regs->f64(bank_camera::kGain + 8), 2.0);
  EXPECT_EQ(get("GainSelector"), "Red");
}

TEST_F(History, AChangeMadeOutsideTheHistoryIsNeverOverwritten) {
  connect();
  ok(R"({"op":"set","feature":"Width","value":"320"})");
  // Raw memory writes are not recorded: the camera now differs from the entry.
  auto raw = ok(R"({"op":"write_memory","address":24,"data":[0,2,0,0]})");
  // The four bytes are 512 in little-endian order, 2 times 256, and land on Width. The reply says
  // that the history does not cover this write.
  EXPECT_TRUE(raw.contains("history_unavailable"));
  // Cleared after the raw write, so the zero below speaks for the undo alone: it finds 512 where
  // its entry left 320 and refuses before writing.
  regs->clear_counts();
  EXPECT_EQ(fails(R"({"op":"undo"})"), "Width changed outside this history; undo/redo would overwrite it");
  EXPECT_EQ(regs->writes, 0u);
  EXPECT_EQ(get("Width"), 512u);
}

TEST_F(History, AFailedUndoRollsBackAndKeepsTheEntry) {
  connect();
  ok(R"({"op":"set","feature":"Width","value":"320"})");
  // From here the device rejects writes to Width, so the undo fails at its write. The camera must
  // stay at 320 and the entry must stay next in line, so that the same undo succeeds once the
  // refusal is lifted.
  regs->refuse.insert(bank_camera::kWidth);
  EXPECT_THAT(fails(R"({"op":"undo"})"),
              testing::StartsWith("undo/redo failed; previous camera state restored: could not restore camera values: "
                                  "Width: "));
  regs->refuse.clear();
  EXPECT_EQ(get("Width"), 320u);
  EXPECT_EQ(engine::read_shared(handle).history.undo, "Set Width");
  EXPECT_EQ(ok(R"({"op":"undo"})")["undone"], "Set Width");
}

TEST_F(History, ReplayChecksDirectionAndConnection) {
  connect();
  // The token names this one entry. A replay also states its direction, and asking for the state
  // the change is already in is an error, not a silent success.
  auto token = ok(R"({"op":"set","feature":"Width","value":"320"})")["camera_change"]["token"].get<std::string>();
  auto replay = [&](const std::string& t, bool undo) {
    return R"({"op":"replay_camera_change","token":")" + t + R"(","undo":)" + (undo ? "true" : "false") + "}";
  };
  EXPECT_EQ(fails(replay(token, false)), "this camera change was already redone");
  EXPECT_EQ(ok(replay(token, true))["undone"], "Set Width");
  EXPECT_EQ(fails(replay(token, true)), "this camera change was already undone");
  // The reconnect finds the same id and the same registers, yet the journal starts empty and the
  // old token is void: entries belong to a connection, not to a camera.
  ok(R"({"op":"disconnect"})");
  connect();
  EXPECT_EQ(fails(replay(token, false)), "camera history checkpoint expired or belongs to a previous connection");
  EXPECT_TRUE(engine::read_shared(handle).history.entries.empty());
}

TEST_F(History, StreamEntriesAndAStreamLockedUndoWhileStreaming) {
  connect();
  ok(R"({"op":"set","feature":"Width","value":"320"})");
  auto started = ok(R"({"op":"start"})");
  EXPECT_EQ(started["camera_change"]["label"], "Start stream");
  EXPECT_EQ(started["history"]["entries"][1]["setting_changes"], 0u);
  // Undo the start while the camera streams, then the width with the
  // stream stopped and started around the write.
  EXPECT_EQ(ok(R"({"op":"undo"})")["streaming"], false);
  ok(R"({"op":"start"})");  // a new change: the undone start leaves
  auto undone = ok(R"({"op":"undo"})");
  EXPECT_EQ(undone["undone"], "Start stream");
  ok(R"({"op":"redo"})");
  ASSERT_TRUE(engine::read_shared(handle).streaming);
  // Entry 0 is the oldest, the Width change, while a plain undo would take the newest, the stream
  // start. The token reaches past it, and the stream must be running again when the reply comes.
  auto width = ok(R"({"op":"replay_camera_change","token":")" +
                  engine::read_shared(handle).history.entries[0].token + R"(","undo":true})");
  EXPECT_EQ(width["undone"], "Set Width");
  EXPECT_EQ(width["streaming"], true);
  EXPECT_EQ(get("Width"), 640u);
}

TEST_F(History, ReadSetupReturnsTheReadingAndChangesNothing) {
  connect();
  ok(R"({"op":"set","feature":"GainSelector","value":"Red"})");
  regs->clear_counts();
  auto reading = ok(R"({"op":"read_setup"})");
  EXPECT_EQ(reading["camera"]["model"], "Banks");
  EXPECT_TRUE(reading["auto"].is_null());
  std::size_t gains = 0;
  for (const auto& v : reading["values"]) gains += v["feature"] == "Gain";
  EXPECT_EQ(gains, 3u) << "every bank where Gain is available";
  EXPECT_EQ(get("GainSelector"), "Red");
  // The one entry is the GainSelector change made before the reading. The reading switches banks
  // as well, but that is not recorded.
  EXPECT_EQ(engine::read_shared(handle).history.entries.size(), 1u) << "a reading records nothing";
}

TEST_F(History, TheSimulatorRoundTripsASetting) {
  connect("sim:mono");
  // The simulator has to start at a width other than 320: setting a value it already has records
  // nothing, and the undo would then fail.
  const Value before = get("Width");
  ok(R"({"op":"set","feature":"Width","value":"320"})");
  ok(R"({"op":"undo"})");
  EXPECT_EQ(get("Width"), before);
  ok(R"({"op":"redo"})");
  EXPECT_EQ(get("Width"), 320u);
}

// A setup from a reading of the camera as it is now.
rdv::setup::Setup setup_now(const Value& reading, std::string name = "lab") {
  // Parses the reply back into a Reading, so the tests also cover the JSON form. Skipped values
  // are not taken over into the setup.
  rdv::setup::Reading r = rdv::setup::Reading::read(rdv::json::In(reading));
  rdv::setup::Setup s;
  s.name = std::move(name);
  s.saved_at = "2026-12-27T06:00:00Z";
  s.camera = r.camera;
  s.auto_ = r.auto_;
  s.values = r.values;
  return s;
}

// With strict, a single value that cannot be applied refuses the whole setup. The confirmed list
// has two empty states: no list at all lets disruptive changes through unchecked, while a list
// without entries means that none was confirmed, so a disruptive change refuses the setup.
rdv::session::SessionCommand apply_op(rdv::setup::Setup s, bool strict = false,
                                      std::optional<std::vector<rdv::setup::Confirmed>> confirmed = std::nullopt) {
  rdv::session::ApplySetup a;
  a.setup = std::move(s);
  a.strict = strict;
  a.confirmed_disruptive = std::move(confirmed);
  return rdv::session::SessionCommand(std::move(a));
}
rdv::session::SessionCommand diff_op(rdv::setup::Setup s) {
  rdv::session::SetupDiff d;
  d.setup = std::move(s);
  return rdv::session::SessionCommand(std::move(d));
}

TEST_F(History, ASetupReadDiffedAndAppliedRoundTripsAndUndoes) {
  connect();
  auto saved = setup_now(ok(R"({"op":"read_setup"})"));
  // The selector moves inside the list send 9.5 to Red's bank and end on All again; the
  // LineDebounce steps below do the same for Line2. So exactly three values differ from the saved
  // ones: Width, Gain at Red and LineDebounce at Line2.
  ok(R"({"op":"set_many","values":[["Width","320"],["GainSelector","Red"],["Gain","9.5"],["GainSelector","All"]]})");
  ok(R"({"op":"set","feature":"LineSelector","value":"Line2"})");
  ok(R"({"op":"set","feature":"LineDebounce","value":"7"})");
  ok(R"({"op":"set","feature":"LineSelector","value":"Line0"})");

  auto diff = rdv_fixtures::submit_checked(handle, diff_op(saved));
  ASSERT_TRUE(diff) << diff.error().text();
  EXPECT_EQ((*diff)["changes"].size(), 3u) << rdv::json::dump((*diff)["changes"]);
  EXPECT_EQ((*diff)["risk"], "disruptive") << "LineDebounce is outside the image-quality list";

  auto applied = rdv_fixtures::submit_checked(handle, apply_op(saved));
  ASSERT_TRUE(applied) << applied.error().text();
  EXPECT_EQ((*applied)["applied"], 3u);
  EXPECT_EQ((*applied)["camera_change"]["label"], "Restore setup lab");
  EXPECT_EQ((*applied)["auto"], nullptr);
  EXPECT_EQ(get("Width"), 640u);
  EXPECT_EQ(regs->f64(bank_camera::kGain + 8), 2.0);
  // The debounce banks lie 4 bytes apart, so + 8 is Line2, which held 30 when the setup was read.
  EXPECT_EQ(regs->u32(bank_camera::kDebounce + 8), 30u);
  EXPECT_EQ(get("LineSelector"), "Line0");
  auto again = rdv_fixtures::submit_checked(handle, diff_op(saved));
  EXPECT_TRUE((*again)["changes"].empty());

  // The restore is one entry, so a single undo brings back Width and a gain in a bank that is not
  // selected.
  EXPECT_EQ(ok(R"({"op":"undo"})")["undone"], "Restore setup lab");
  EXPECT_EQ(get("Width"), 320u);
  EXPECT_EQ(regs->f64(bank_camera::kGain + 8), 9.5);
}

TEST_F(History, RefusalsComeBeforeAnyWrite) {
  connect();
  auto saved = setup_now(ok(R"({"op":"read_setup"})"));
  // Gives the setup one value the camera does not have. LineDebounce below then differs too, 7
  // against the saved 10, and is the one disruptive change.
  saved.values.push_back({"Missing", rdv::setup::Scalar{std::uint64_t{1}}, {}});
  ok(R"({"op":"set","feature":"LineDebounce","value":"7"})");
  regs->clear_counts();

  auto strict = rdv_fixtures::submit_checked(handle, apply_op(saved, true));
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().category(), rdv::Category::unsupported);
  EXPECT_EQ(strict.error().text(),
            "Setup lab cannot be applied strictly; nothing changed. Not applicable: Missing (not on this camera)");

  auto unconfirmed = rdv_fixtures::submit_checked(handle, apply_op(saved, false, std::vector<rdv::setup::Confirmed>{}));
  ASSERT_FALSE(unconfirmed);
  EXPECT_EQ(unconfirmed.error().category(), rdv::Category::usage);
  EXPECT_EQ(unconfirmed.error().text(),
            "Restoring lab now also changes LineDebounce (LineSelector = Line0), which was not confirmed; the camera "
            "changed after the preview. Nothing changed; preview it again.");

  auto other = saved;
  other.camera.model = "Other";
  auto refused = rdv_fixtures::submit_checked(handle, apply_op(other));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().category(), rdv::Category::unsupported);
  // Covers all three refusals, because the record of writes was last cleared before the first.
  // Comparing banks moves the selectors, so their registers may appear; any other address would
  // mean that a value was written.
  for (auto address : regs->written) {
    EXPECT_TRUE(address == bank_camera::kGainSelector || address == bank_camera::kLineSelector)
        << "only selectors are moved, and put back: " << address;
  }

  // Confirms the very feature and bank that the refusal named. Without strict, Missing is then
  // only reported and the rest is written.
  rdv::setup::ConfirmedAt at{"LineDebounce", {{"LineSelector", "Line0"}}};
  auto confirmed = rdv_fixtures::submit_checked(handle, apply_op(saved, false, std::vector<rdv::setup::Confirmed>{{at}}));
  ASSERT_TRUE(confirmed) << confirmed.error().text();
  EXPECT_EQ((*confirmed)["not_applied"][0]["feature"], "Missing");
  EXPECT_EQ(regs->u32(bank_camera::kDebounce), 10u);
}

TEST_F(History, AValueEnabledByAnotherWriteOfTheSetupLandsInALaterPass) {
  connect();
  // Special is accepted only while PatternUnlock is 1, so the unlock is set first here, and
  // further down TestPattern leaves Special before the unlock is taken away.
  ok(R"({"op":"set","feature":"PatternUnlock","value":"1"})");
  ok(R"({"op":"set","feature":"TestPattern","value":"Special"})");
  auto saved = setup_now(ok(R"({"op":"read_setup"})"));
  ok(R"({"op":"set","feature":"TestPattern","value":"Off"})");
  ok(R"({"op":"set","feature":"PatternUnlock","value":"0"})");
  // At this point Special cannot be written: the restore has to set PatternUnlock to 1 before
  // TestPattern can follow. Both count, hence 2 applied.
  auto applied = rdv_fixtures::submit_checked(handle, apply_op(saved));
  ASSERT_TRUE(applied) << applied.error().text();
  EXPECT_EQ(get("TestPattern"), "Special");
  EXPECT_EQ((*applied)["applied"], 2u);
}

TEST_F(History, ASetupThatCannotHoldIsPutBackWhole) {
  connect();
  auto saved = setup_now(ok(R"({"op":"read_setup"})"));
  // This and the next line make the state to return to: the failed restore must end at 320 and
  // 2000, not at the 640 and 1000 of the first reading.
  ok(R"({"op":"set","feature":"Width","value":"320"})");
  ok(R"({"op":"set","feature":"ExposureTime","value":"2000"})");
  for (auto& v : saved.values) {
    if (v.feature == "ExposureTime") v.value = rdv::setup::Scalar{1234.0};  // the device keeps 1230
  }
  // Reading back 1230 after writing 1234 is far more than rounding noise, so the value counts as
  // not kept and the whole restore fails.
  auto failed = rdv_fixtures::submit_checked(handle, apply_op(saved));
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().text(), testing::StartsWith("Restoring setup lab failed; every value was put back: "
                                                         "could not restore setup values: ExposureTime: "));
  EXPECT_EQ(get("Width"), 320u);
  EXPECT_EQ(get("ExposureTime"), 2000.0);
}

TEST_F(History, TheSimulatorRoundTripsASetup) {
  connect("sim:mono");
  // The same round trip on the simulator's own features. strict is off, so a value that cannot be
  // applied would be left out, and only Width is checked afterwards.
  auto saved = setup_now(ok(R"({"op":"read_setup"})"));
  const Value width = get("Width");
  ok(R"({"op":"set","feature":"Width","value":"320"})");
  auto applied = rdv_fixtures::submit_checked(handle, apply_op(saved));
  ASSERT_TRUE(applied) << applied.error().text();
  EXPECT_EQ(get("Width"), width);
}

TEST_F(History, ApplyingASetupLeavesOrEntersAutomaticControlAsTheSetupSays) {
  connect();
  auto manual = setup_now(ok(R"({"op":"read_setup"})"), "manual");
  // Both setups hold the same values and differ only in automatic control, so the restores below
  // exercise that switch.
  auto automatic = manual;
  automatic.name = "automatic";
  automatic.auto_ = rdv::setup::SavedAuto{0.5};
  auto last_log = [&] { return engine::read_shared(handle).logs.back().message; };
  auto logged = [&](const std::string& message) {
    for (const auto& l : engine::read_shared(handle).logs) {
      if (l.message == message) return true;
    }
    return false;
  };

  // Running automatic control and a setup without it: left before writing.
  ok(R"({"op":"auto","balance":0.25})");
  auto off = rdv_fixtures::submit_checked(handle, apply_op(manual));
  ASSERT_TRUE(off) << off.error().text();
  EXPECT_TRUE(logged("Switched to manual mode to restore setup manual"));
  // auto_changed says that this restore switched automatic control; auto gives the state
  // afterwards, null when it is off and an object when it runs.
  EXPECT_EQ((*off)["auto_changed"], true);
  EXPECT_EQ((*off)["auto"], nullptr);
  EXPECT_THAT(last_log(), testing::EndsWith("; auto exposure off (manual)"));
  EXPECT_FALSE(engine::read_shared(handle).auto_);

  // Automatic control off and a setup with it: entered at the end.
  auto on = rdv_fixtures::submit_checked(handle, apply_op(automatic));
  ASSERT_TRUE(on) << on.error().text();
  EXPECT_EQ((*on)["auto_changed"], true);
  EXPECT_TRUE((*on)["auto"].is_object()) << rdv::json::dump((*on)["auto"]);
  EXPECT_THAT(last_log(), testing::EndsWith("; auto exposure on (balance 0.50)"));
  ASSERT_TRUE(engine::read_shared(handle).auto_);

  // Undoing the restore puts the camera back in manual mode.
  EXPECT_EQ(ok(R"({"op":"undo"})")["undone"], "Restore setup automatic");
  EXPECT_FALSE(engine::read_shared(handle).auto_);
}

TEST_F(History, AValueThatCannotBeReadStopsAChangeOfMany) {
  connect();
  // set_many reads the values it will replace before its first write, so that it can undo them.
  // LineDebounce comes second in the list, and still Width, which comes first, is not written.
  regs->unanswered.insert(bank_camera::kDebounce);  // LineDebounce at Line0, the current bank
  regs->clear_counts();
  auto r = rdv_fixtures::submit_checked(handle, rdv::session::SessionCommand::from_json_slice(
      R"({"op":"set_many","values":[["Width","320"],["LineDebounce","5"]]})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "set_many changed nothing: the values it would replace could not be read: read LineDebounce for undo: "
            "no answer from the device");
  EXPECT_EQ(r.error().category(), rdv::Category::timeout);
  for (auto address : regs->written) {
    EXPECT_TRUE(address == bank_camera::kGainSelector || address == bank_camera::kLineSelector)
        << "only selectors are moved, and put back: " << address;
  }
  EXPECT_EQ(get("Width"), 640u);
  EXPECT_TRUE(engine::read_shared(handle).history.entries.empty());
}

TEST_F(History, APendingCaptureJobHoldsBackStreamAndStreamLockedMoves) {
  // The job's storage state stays in this test's own directory.
  struct StateDir {
    // Set before the job is scheduled and removed when the test body ends, so later tests in the
    // same process do not see it.
    explicit StateDir(const std::filesystem::path& p) { ::setenv("RUDIVEDAVA_SESSION_DIR", p.c_str(), 1); }
    ~StateDir() { ::unsetenv("RUDIVEDAVA_SESSION_DIR"); }
  } state(dir.path() / "state");
  connect();
  const auto width = ok(R"({"op":"set","feature":"Width","value":"320"})")["camera_change"]["token"].get<std::string>();
  ok(R"({"op":"set","feature":"ExposureTime","value":"2000"})");
  ok(R"({"op":"start"})");
  // The first capture lies 3,600,000 ms ahead, one hour, so the job stays pending for the whole
  // test.
  ok(R"({"op":"schedule","output":")" + (dir.path() / "jobs").string() +
     R"(/","count":2,"timeout_ms":1000,"format":"png","first_at_ms":)" +
     std::to_string(rdv::scheduling::now_ms() + 3'600'000) + R"(,"interval_ms":1000})");
  // The newest entry is the stream start, so a plain undo would stop the stream while the job is
  // pending. The next check asks for Width by token and is refused because the stream locks it.
  EXPECT_EQ(fails(R"({"op":"undo"})"), "cannot replay stream history while capture jobs or forwarding are active");
  EXPECT_EQ(fails(R"({"op":"replay_camera_change","token":")" + width + R"(","undo":true})"),
            "cannot restore Width while recording, forwarding or scheduled captures are active");
  EXPECT_EQ(get("Width"), 320u);
  // A value the stream does not lock still moves.
  const auto exposure = engine::read_shared(handle).history.entries[1].token;
  EXPECT_EQ(ok(R"({"op":"replay_camera_change","token":")" + exposure + R"(","undo":true})")["undone"],
            "Set ExposureTime");
}

}  // namespace
