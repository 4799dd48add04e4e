// Connecting with saved sign-ins, deciding when to discover, and
// automatic control entered and left from the worker.

#include <gtest/gtest.h>

#include <fstream>

#include "engine/worker/fixture.hpp"
#include "auto/features.hpp"
#include "engine/forward_clock.hpp"
#include "fixtures/checked_submit.hpp"
#include "fixtures/home_assistant_hub.hpp"
#include "fixtures/open_counter.hpp"
#include "hubs/selector/selector.hpp"
#include "logins/store/key.hpp"

namespace {

using namespace engine_fixture;

// A camera address nothing answers on, so that opening fails fast after
// the sign-in was chosen.
constexpr const char* kAddress = "rtsp://127.0.0.1:9/stream";

// The extra text is pasted behind the timeout inside the JSON object, so it has to bring its own
// leading comma, as in ,"saved_login":false.
std::string connect_op(std::string_view extra = "") {
  return std::string(R"({"op":"connect","camera":")") + kAddress + R"(","timeout_ms":500)" + std::string(extra) + "}";
}

// Saves through the same folder and store that the worker was given, so the engine finds the
// sign-in. The read count is reset last, so that reads made while saving don't show up in a test's
// count.
void save_login(Worker& w) {
  rdv::logins::Logins(w.dir.path(), w.store).save(rdv::logins::key(kAddress), rdv::logins::Login{"admin", "s3cret"});
  std::lock_guard lock(w.store->m);
  w.store->reads = 0;
}

TEST(EngineConnect, ExplicitOrRefusedSavedSignInsNeverReadTheStore) {
  for (const char* extra : {R"(,"login":{"user":"op","password":"pw"})", R"(,"saved_login":false)"}) {
    // A new worker for each case starts with its own store and a read count of zero.
    Worker w;
    save_login(w);
    // The connect fails in both cases because nothing answers at the address; what matters is
    // whether the store was read on the way.
    w.fails(connect_op(extra));
    std::lock_guard lock(w.store->m);
    EXPECT_EQ(w.store->reads, 0) << extra;
  }
}

TEST(EngineConnect, SavedSignInIsReadWhenNoneIsGiven) {
  Worker w;
  save_login(w);
  w.fails(connect_op());
  std::lock_guard lock(w.store->m);
  // At least one read, not exactly one: the test doesn't fix how often the engine looks.
  EXPECT_GE(w.store->reads, 1);
}

TEST(EngineConnect, MissingPasswordWarnsAndConnectsWithoutCredentials) {
  Worker w;
  save_login(w);
  {
    // The lock has to be released before the connect. The store's read takes the same mutex on
    // behalf of the engine, and holding it here would leave both waiting for each other.
    std::lock_guard lock(w.store->m);
    // Only the password goes; the folder still lists the sign-in. The store then answers with an
    // empty value rather than an error, which is the case that warns and goes on.
    w.store->items.clear();
  }
  w.fails(connect_op());
  auto warnings = w.log_messages("warn");
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings.front(), "the saved sign-in for " + rdv::logins::short_form(rdv::logins::key(kAddress)) +
                                  " is missing from the OS credential store");
  EXPECT_FALSE(w.snapshot().connected);
}

TEST(EngineConnect, ALockedCredentialStoreEndsTheConnect) {
  Worker w;
  save_login(w);
  {
    std::lock_guard lock(w.store->m);
    // A locked store returns an error from read, unlike a missing entry, and that ends the connect
    // instead of trying the camera without credentials.
    w.store->locked = true;
  }
  EXPECT_NE(w.fails(connect_op()).find("the credential store is locked"), std::string::npos);
}

TEST(EngineConnect, ADamagedSignInFileIsOnlyAWarning) {
  Worker w;
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // connect reads it.
  std::ofstream(w.dir.path() / "camera-logins.json") << "{not json";
  w.fails(connect_op());
  auto warnings = w.log_messages("warn");
  ASSERT_FALSE(warnings.empty());
  const std::string prefix = "ignoring saved camera sign-ins; fix or remove " +
                             (w.dir.path() / "camera-logins.json").string() + ": ";
  // Only the start is compared, as the rest of the message is the parser's own description of the
  // damage.
  EXPECT_EQ(warnings.front().substr(0, prefix.size()), prefix);
}

// The line's check is the only one: the engine runs the checked connect
// without checking its selector again, and a refused operation never
// reaches it.
TEST(EngineConnect, ACheckedCommandIsCheckedOnceAndARefusedOneNotRun) {
  Worker w;
  w.ok(R"({"op":"connect","camera":"script:1","timeout_ms":2000})");
  EXPECT_EQ(w.script->checked.load(), 1);
  EXPECT_EQ(w.script->opened.load(), 1);

  auto refused = w.submit(R"({"op":"connect","camera":"script:2","timeout_ms":0})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "timeout must be 1..60000 milliseconds");
  // The selector of the refused line was still checked, which raises the count from 1 to 2, but
  // the zero timeout kept it from being opened.
  EXPECT_EQ(w.script->checked.load(), 2);
  EXPECT_EQ(w.script->opened.load(), 1);
}

// A hub camera's line as a session sends it, with the saved hub its check
// read: checking the line is the worker's one parse of the selector, and
// the camera opens without reading the saved hubs.
TEST(EngineConnect, AHubCameraFromASessionIsParsedOnceAndOpensFromWhatTheSessionRead) {
  Worker w;
  // Points the session folder at the worker's own folder, where the hub fixture is set up as well.
  rdv_fixtures::ScopedEnv state("RUDIVEDAVA_SESSION_DIR", w.dir.path().string());
  rdv_fixtures::HomeAssistantHub hub(w.dir.path());
  rdv::session::Connect line;
  line.camera = "hub:home/camera.door";
  line.timeout_ms = 5000;
  // The selector is built field by field instead of being parsed from text, so preparing the line
  // adds nothing to the parse count.
  line.checked = rdv::hubs::resolved_value(rdv::hubs::registry::Store(w.dir.path()).get("home"),
                                           rdv::hubs::Selector{.name = "home", .camera = "camera.door"});
  // Starts counting only after the saved hub was read above; created earlier, it would count the
  // test's own read as well.
  rdv_fixtures::OpenCounter reads(w.dir.path(), "hubs.json");
  // The parse count is a running total, so only the difference across the submit says anything.
  const std::uint64_t before = rdv::hubs::parsed_count();
  auto connected = rdv_fixtures::submit_checked(w.handle, rdv::session::SessionCommand(line));
  ASSERT_TRUE(connected) << connected.error().text();
  EXPECT_EQ(rdv::hubs::parsed_count() - before, 1u);
  EXPECT_EQ(reads.opens(), 0);
  EXPECT_EQ(w.snapshot().connected->id, "hub:home/camera.door");
}

TEST(EngineConnect, AFailedOpenLeavesNoCameraAndAcceptsTheNextConnect) {
  Worker w;
  // Opening fails because the replay file doesn't exist. The connect after it shows that the
  // failure left the worker usable.
  EXPECT_FALSE(w.fails(R"({"op":"connect","camera":"sim:replay:/no/such/file.mp4","timeout_ms":500})").empty());
  EXPECT_FALSE(w.snapshot().connected);
  w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})");
  EXPECT_EQ(w.log_messages("info").back(), "Connected to sim:0");
}

TEST(EngineConnect, ConnectResetsCountersAndDisconnectWithoutCameraSucceeds) {
  Worker w;
  EXPECT_EQ(w.ok(R"({"op":"disconnect"})")["connected"], nullptr);
  EXPECT_EQ(w.log_messages("info").back(), "Disconnected");
  // Stands in for frames of an earlier camera. The connect starts no stream, so the zero below can
  // only come from the reset.
  w.handle->counters.frames = 5;
  w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})");
  auto s = w.snapshot();
  EXPECT_EQ(s.frames, 0u);
  EXPECT_FALSE(s.last_error);
  ASSERT_TRUE(s.connected);
  EXPECT_EQ(s.connected->id, "sim:0");
  EXPECT_FALSE(s.features->empty());
}

TEST(EngineAuto, AutoPublishesTheControllerAndManualLeavesIt) {
  Worker w;
  // Without a camera there is nothing to control, and the operation is refused rather than
  // remembered for the next connect.
  EXPECT_EQ(w.fails(R"({"op":"auto"})"), "no camera connected; select --camera or use connect in a session");
  w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})");
  // 0.25 has an exact binary form, so the comparisons with it need no tolerance.
  auto on = w.ok(R"({"op":"auto","balance":0.25})");
  EXPECT_EQ(on["auto"]["balance"], 0.25);
  EXPECT_EQ(w.log_messages("info").back(), "Auto mode, balance 0.25");
  auto s = w.snapshot();
  ASSERT_TRUE(s.auto_);
  // Managed features show the values the controller wrote.
  for (const auto& f : *s.features) {
    for (const auto& name : s.auto_->managed) {
      if (f.name == name) {
        EXPECT_TRUE(f.value) << name;
      }
    }
  }
  // Without a balance the running controller keeps its balance.
  EXPECT_EQ(w.ok(R"({"op":"auto"})")["auto"]["balance"], 0.25);
  EXPECT_EQ(w.ok(R"({"op":"manual","revert":true})")["auto"], nullptr);
  EXPECT_FALSE(w.snapshot().auto_);
  EXPECT_EQ(w.log_messages("info").back(), "Manual mode");
  // Manual without a controller still answers.
  EXPECT_EQ(w.ok(R"({"op":"manual"})")["auto"], nullptr);
}

// The feature's name is taken from the controller's reply, so the test doesn't depend on which
// features the simulator lets it manage.
TEST(EngineAuto, SettingAManagedFeatureSwitchesToManual) {
  Worker w;
  w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})");
  auto on = w.ok(R"({"op":"auto"})");
  // Guards the first element taken on the next line, which an empty list doesn't have.
  ASSERT_FALSE(on["auto"]["managed"].empty());
  std::string feature = on["auto"]["managed"][0];
  auto value = w.ok(R"({"op":"get","feature":")" + feature + R"("})")["value"];
  // Writes back the value just read: setting the feature is enough to leave automatic mode,
  // whether or not its value changes. The JSON value is turned into text first because the
  // operation takes the value as a string.
  auto set = w.ok(R"({"op":"set","feature":")" + feature + R"(","value":")" +
                  rdv::auto_::value_text(value) + R"("})");
  EXPECT_EQ(set["auto"], nullptr);
  EXPECT_FALSE(w.snapshot().auto_);
  auto info = w.log_messages("info");
  // Searches the whole log because the switch need not be the last line; the set itself is logged
  // too.
  EXPECT_NE(std::find(info.begin(), info.end(), "Switched to manual mode because " + feature + " was set"),
            info.end());
  EXPECT_EQ(w.fails(R"({"op":"set","feature":"TLParamsLocked","value":"1"})"),
            "TLParamsLocked follows the stream; start and stop set it");
}

}  // namespace

namespace {

using namespace engine_fixture;

// Takes a new snapshot on each call, so it sees the device list as it is after the operation just
// finished.
bool knows(Worker& w, std::string_view id) {
  for (const auto& d : w.snapshot().devices) {
    if (d.id == id) return true;
  }
  return false;
}

TEST(EngineConnect, OnlySelectorsThatNeedMatchingDiscoverFirst) {
  // Selectors opened directly keep the devices of the last discovery;
  // the others discover again (without simulated cameras) first.
  const std::pair<const char*, bool> cases[] = {
      {"sim:replay:/no/such/file.mp4", false},
      {"gige:10.255.255.1", false},
      {"gige:gige:10.255.255.1", false},
      {"10.255.255.1", false},
      {"no-such-camera", true},
  };
  for (const auto& [selector, discovers] : cases) {
    Worker w;
    // Puts sim:0 into the device list as a marker. A later discovery without simulated cameras
    // replaces the list and removes it.
    w.ok(R"({"op":"discover","timeout_ms":100,"simulated":true})");
    ASSERT_TRUE(knows(w, "sim:0"));
    w.fails(std::string(R"({"op":"connect","camera":")") + selector + R"(","timeout_ms":100})");
    EXPECT_EQ(knows(w, "sim:0"), !discovers) << selector;
  }
}

TEST(EngineForwardClock, NeverRunsBackwardsAndFollowsAWallClockAhead) {
  auto start = std::chrono::steady_clock::now();
  // Anchors wall time 1000 ms to the monotonic start. The calls below build on each other, since
  // the clock remembers when it moved ahead, so their order matters.
  engine::ForwardClock clock{"f1", start, 1000};
  // The wall clock still reads 1000, but 500 ms have passed on the monotonic clock, which gives
  // 1500.
  EXPECT_EQ(clock.now_ms(1000, start + std::chrono::milliseconds(500)), 1500u);
  // The wall clock was set back: time keeps running on the monotonic clock.
  EXPECT_EQ(clock.now_ms(10, start + std::chrono::milliseconds(700)), 1700u);
  // The wall clock jumped ahead: the clock moves to it.
  EXPECT_EQ(clock.now_ms(5000, start + std::chrono::milliseconds(800)), 5000u);
  // Continues from the jump: 5000 at 800 ms plus the 100 ms since then is 5100. With the first
  // anchor it would be 1900.
  EXPECT_EQ(clock.now_ms(0, start + std::chrono::milliseconds(900)), 5100u);
}

}  // namespace

namespace {

using namespace engine_fixture;

TEST(EngineConnect, AnOnvifCameraNamedByItsSerialUsesTheSignInOfItsAddress) {
  Worker w;
  const std::string id = "onvif:http://127.0.0.1:9/onvif/device_service";
  types::CameraInfo camera;
  camera.id = id;
  camera.transport = types::Transport::of("media");
  camera.serial = "CAM-0042";
  {
    std::unique_lock lock(w.handle->snapshot_lock);
    // Writes the device list directly, as a discovery would have left it, so that the serial can
    // be matched without a camera on the network.
    w.handle->snapshot.devices = {camera};
  }
  // The sign-in is filed under the address, while the connect below names only the serial. A read
  // of the store therefore shows that the serial was matched to its record before the sign-in was
  // looked up.
  rdv::logins::Logins(w.dir.path(), w.store).save(rdv::logins::key(id), rdv::logins::Login{"admin", "pw"});
  {
    std::lock_guard lock(w.store->m);
    w.store->reads = 0;
  }
  w.fails(R"({"op":"connect","camera":"CAM-0042","timeout_ms":300})");
  std::lock_guard lock(w.store->m);
  EXPECT_GE(w.store->reads, 1);
}

}  // namespace
