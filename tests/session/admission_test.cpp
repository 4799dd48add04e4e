#include "fixtures/owner.hpp"
#include "session/handle.hpp"

#include "session/coordinator.hpp"
#include "session/local_client.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "camera/failures.hpp"
#include "engine/capture.hpp"
#include "error/error.hpp"
#include "fixtures/error_of.hpp"
#include "session_protocol/client.hpp"

namespace rudivedava::session {
namespace {

using namespace std::chrono_literals;
using rdv_fixtures::error_of;

SessionCommand op(std::string_view text) { return SessionCommand::from_json_slice(text); }
// The same as a front end hands it to admission: checked once.
CheckedCommand checked_op(std::string_view text) { return CheckedCommand::check(op(text), rdv_fixtures::families()).value(); }
SessionActor agent() { return {"agent:1", "Agent rtsp://u:p@h/x", ActorKind::agent}; }

// A stub camera layer: operations block while the gate is closed and note
// the order in which they started and ended.
struct Stub {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = true;
  std::vector<std::string> events;
  std::atomic<int> running{0};
  std::atomic<int> overlap{0};
  std::vector<const EarlyStop*> stops;  // what each operation was given

  Executor executor() {
    return [this](const SessionHandle& h, const std::optional<std::string>& camera, const SessionCommand& c,
                  ActivityOrigin o, const SessionActor& a, EarlyStop* stop) -> json::Value {
      if (c.is<Status>() || c.is<Activity>()) return execute_default(h, camera, c, o, a);
      std::string name = std::string(op_word(c.op())) + "@" + camera.value_or("-");
      int now = ++running;
      if (now > 1) overlap = std::max(overlap.load(), now);
      std::unique_lock lock(mutex);
      events.push_back("start " + name);
      stops.push_back(stop);
      changed.wait(lock, [&] { return open; });
      events.push_back("end " + name);
      --running;
      if (c.is<Set>() && c.as<Set>().feature == "Fail") throw Error("cause rtsp://u:p@h/x").context("set failed");
      if (c.is<Get>()) throw camera::absent_feature(c.as<Get>().feature);
      if (c.is<Frame>()) throw Error("no frame");
      return json::Value{{"ok", true}};
    };
  }
  void set_open(bool o) {
    {
      std::lock_guard lock(mutex);
      open = o;
    }
    changed.notify_all();
  }
  void wait_events(std::size_t n) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(mutex);
        if (events.size() >= n) return;
      }
      std::this_thread::sleep_for(5ms);
    }
  }
};

TEST(Admission, LimitsAndRefusals) {
  Stub stub;
  stub.set_open(false);
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers(), stub.executor());
  std::vector<std::future<json::Value>> replies;
  for (int i = 0; i < 32; ++i) replies.push_back(s.submit_target("sim:a", checked_op(R"({"op":"start"})"), ActivityOrigin::client, agent()));
  EXPECT_EQ(error_of([&] { s.submit_target("sim:a", checked_op(R"({"op":"start"})"), ActivityOrigin::client, agent()); }),
            "camera command queue is full");
  for (int i = 0; i < 8; ++i) replies.push_back(s.submit_target("sim:b", checked_op(R"({"op":"frame"})"), ActivityOrigin::client, agent()));
  EXPECT_EQ(error_of([&] { s.submit_target("sim:b", checked_op(R"({"op":"frame"})"), ActivityOrigin::client, agent()); }),
            "too many frame inspections are waiting; retry when one returns");
  EXPECT_EQ(error_of([&] { s.submit_target(std::nullopt, checked_op(R"({"op":"grab","timeout_ms":5})"), ActivityOrigin::client, agent()); }),
            "grab is reserved for camera workers; use frame to inspect a camera");
  EXPECT_EQ(error_of([&] { s.submit_target(std::nullopt, checked_op(R"({"op":"status"})"), ActivityOrigin::client, {"bad id", "n"}); }),
            "actor id must use 1..128 letters, digits, '-', '_', '.' or ':'");
  // status and activity run at once, beside a full queue, and leave no record.
  auto before = s.activity_revision();
  EXPECT_TRUE(s.request(op(R"({"op":"status"})")).is_object());
  EXPECT_EQ(s.request(op(R"({"op":"activity"})"))["revision"], before);
  EXPECT_EQ(s.coordinator->activity->list().first.size(), 32u);  // starts only; frames have no record
  stub.set_open(true);
  for (auto& r : replies) {
    try {
      wait_reply(r);
    } catch (const Error&) {
    }
  }
  // Units came back: a new operation is admitted.
  auto again = s.submit_target("sim:a", checked_op(R"({"op":"start"})"), ActivityOrigin::client, agent());
  EXPECT_TRUE(wait_reply(again)["ok"]);
  s.shutdown();
}

TEST(Admission, PerCameraOrderSharedByEverySelector) {
  Stub stub;
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers(), stub.executor());
  {
    std::unique_lock lock(s.coordinator->snapshot_lock);
    CameraSnapshot cam;
    cam.info.id = "sim:a";
    cam.info.serial = "SER-A";
    s.coordinator->snapshot.cameras.push_back(cam);
  }
  stub.set_open(false);
  auto a1 = s.submit_target("sim:a", checked_op(R"({"op":"start"})"), ActivityOrigin::client, agent());
  auto a2 = s.submit_target("SER-A", checked_op(R"({"op":"stop"})"), ActivityOrigin::client, agent());
  auto b1 = s.submit_target("sim:b", checked_op(R"({"op":"start"})"), ActivityOrigin::client, agent());
  auto d1 = s.submit_target(std::nullopt, checked_op(R"({"op":"dataset_close"})"), ActivityOrigin::client, agent());
  stub.wait_events(3);
  {
    std::lock_guard lock(stub.mutex);
    // sim:a's second operation waits for the first; sim:b and the dataset run beside it.
    EXPECT_EQ(stub.events.size(), 3u);
    EXPECT_EQ(std::count(stub.events.begin(), stub.events.end(), "start stop@sim:a"), 0);
  }
  stub.set_open(true);
  for (auto* r : {&a1, &a2, &b1, &d1}) wait_reply(*r);
  std::lock_guard lock(stub.mutex);
  auto pos = [&](std::string_view e) { return std::find(stub.events.begin(), stub.events.end(), e) - stub.events.begin(); };
  EXPECT_LT(pos("end start@sim:a"), pos("start stop@sim:a"));
  EXPECT_GE(stub.overlap.load(), 2);
}

// Two clients' captures on one camera: the stop of the one still waiting
// ends it at once, and the running one never sees it.
TEST(Admission, AStopEndsItsOwnCaptureOnly) {
  Stub stub;
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(),
                                 rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers(), stub.executor());
  stub.set_open(false);
  const CheckedCommand capture = checked_op(R"({"op":"capture","output":"a.png","count":5,"timeout_ms":10,"format":"png"})");
  auto first_stop = std::make_shared<EarlyStop>(), second_stop = std::make_shared<EarlyStop>();
  auto first = s.submit_target("sim:a", capture, ActivityOrigin::client, agent(), first_stop);
  auto second = s.submit_target("sim:a", capture, ActivityOrigin::client, agent(), second_stop);
  stub.wait_events(1);
  second_stop->request();
  try {
    wait_reply(second);
    ADD_FAILURE() << "the waiting capture ran";
  } catch (const Error& e) {
    EXPECT_TRUE(e.has(engine::capture_interrupted_code)) << e.text();
  }
  EXPECT_FALSE(first_stop->requested());
  stub.set_open(true);
  EXPECT_TRUE(wait_reply(first)["ok"]);
  std::lock_guard lock(stub.mutex);
  EXPECT_EQ(stub.events, (std::vector<std::string>{"start capture@sim:a", "end capture@sim:a"}));
  EXPECT_EQ(stub.stops, (std::vector<const EarlyStop*>{first_stop.get()}));
}

TEST(Admission, LabelsAndRecordedFields) {
  struct Case {
    std::string_view command, label, operation;
  } cases[] = {
      {R"({"op":"discover","timeout_ms":100,"simulated":true})", "Discover cameras (including simulators)", "discover"},
      {R"({"op":"set_many","values":[{"feature":"A","value":"1"},{"feature":"B","value":"2"},{"feature":"C","value":"x"}]})",
       "Set A = 1, B = 2, C = x", "set_many"},
      {R"({"op":"set_many","values":[{"feature":"A","value":"1"},{"feature":"B","value":"2"},{"feature":"C","value":"3"},{"feature":"D","value":"4"}]})",
       "Set 4 feature values", "set_many"},
      {R"({"op":"forward","output":"out.mkv","codec":"h264","encoder":"auto","fps":30,"bitrate":"4M","duration_ms":5000})",
       "Record h264 for 5 s → out.mkv", "forward"},
      {R"({"op":"forward","output":"file:///tmp/a.mkv","codec":"h264","encoder":"auto","fps":30,"bitrate":"4M"})",
       "Record h264 → file:///tmp/a.mkv", "forward"},
      {R"({"op":"forward","output":"rtsp://bob:pw@srv/live","codec":"h264","encoder":"auto","fps":30,"bitrate":"4M"})",
       "Forward h264 → rtsp://<redacted>@srv/live", "forward"},
      {R"({"op":"auto","balance":1.0})", "Enable auto mode (balance 1)", "auto"},
      {R"({"op":"replay_camera_change","token":"t","undo":false})", "Redo camera change", "replay_camera_change"},
      {R"({"op":"write_memory","address":4096,"data":[1,2,3]})", "Write 3 bytes at 0x1000", "write_memory"},
      {R"({"op":"dataset_open","path":"/data/run/one.duckdb"})", "Open dataset one.duckdb", "dataset_open"},
  };
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers(), [](auto&&...) { return json::Value::object(); });
  for (const auto& c : cases) {
    auto cmd = checked_op(c.command);
    auto label = cmd->label();
    ASSERT_TRUE(label) << c.command;
    EXPECT_EQ(op_word(label->operation), c.operation);
    auto r = s.submit_target(std::nullopt, cmd, ActivityOrigin::gui, agent());
    wait_reply(r);
    auto records = s.coordinator->activity->list().first;
    EXPECT_EQ(records.back().label, c.label) << c.command;
    EXPECT_EQ(records.back().actor.name, "Agent rtsp://<redacted>@h/x");
  }
  EXPECT_FALSE(op(R"({"op":"get","feature":"Width"})").label());
}

TEST(Admission, FailuresReachLastErrorAndLogButInspectionsDoNot) {
  Stub stub;
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers(), stub.executor());
  auto f = s.submit_target("sim:a", checked_op(R"({"op":"frame"})"), ActivityOrigin::client, agent());
  EXPECT_EQ(error_of([&] { wait_reply(f); }), "no frame");
  EXPECT_FALSE(s.stored().last_error);
  // Nor does a request for a feature the camera lacks: no fault of the camera.
  auto g = s.submit_target("sim:a", checked_op(R"({"op":"get","feature":"GevSCPSPacketSize"})"), ActivityOrigin::client, agent());
  EXPECT_EQ(error_of([&] { wait_reply(g); }), "unknown GenICam feature GevSCPSPacketSize");
  EXPECT_FALSE(s.stored().last_error);
  auto r = s.submit_target("sim:a", checked_op(R"({"op":"set","feature":"Fail","value":"1"})"), ActivityOrigin::client, agent());
  EXPECT_EQ(error_of([&] { wait_reply(r); }), "set failed: cause rtsp://u:p@h/x");
  EXPECT_EQ(s.stored().last_error, "set failed: cause rtsp://<redacted>@h/x");
  auto snap = s.snapshot();
  ASSERT_EQ(snap.logs.size(), 1u);
  EXPECT_EQ(snap.logs[0].level, "error");
  const auto& rec = snap.activity.back();
  EXPECT_EQ(rec.state, activity::ActivityState::failed);
  EXPECT_EQ(rec.feature, "Fail");
  EXPECT_EQ(rec.camera, "sim:a");
  EXPECT_TRUE(rec.started_at_ms);
  // Only a later success of the same operation on the same camera clears it.
  for (const auto& [command, camera, cleared] :
       {std::tuple{R"({"op":"set","feature":"Gain","value":"1"})", "sim:b", false},
        std::tuple{R"({"op":"start"})", "sim:a", false},
        std::tuple{R"({"op":"set","feature":"Gain","value":"1"})", "sim:a", true}}) {
    auto done = s.submit_target(camera, checked_op(command), ActivityOrigin::client, agent());
    wait_reply(done);
    EXPECT_EQ(s.stored().last_error.has_value(), !cleared) << command << " on " << camera;
  }
  const auto logs = s.snapshot().logs;
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const auto& e) { return e.level == "error"; }))
      << "the log keeps the failure";
  // Without a target or an active camera a camera operation runs without one.
  auto plain = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  auto c = plain.submit_target(std::nullopt, checked_op(R"({"op":"capture","output":"a.png","count":1,"timeout_ms":5,"format":"png"})"),
                               ActivityOrigin::client, agent());
  EXPECT_EQ(error_of([&] { wait_reply(c); }), "no camera connected; use connect");
}

TEST(Admission, ShutdownFailsWaitingOperationsAndRefusesNewOnes) {
  Stub stub;
  stub.set_open(false);
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers(), stub.executor());
  auto first = s.submit_target("sim:a", checked_op(R"({"op":"start"})"), ActivityOrigin::client, agent());
  auto second = s.submit_target("sim:a", checked_op(R"({"op":"stop"})"), ActivityOrigin::client, agent());
  stub.wait_events(1);
  std::thread other([&] { s.shutdown(); });
  s.shutdown();
  other.join();
  EXPECT_EQ(error_of([&] { s.submit_target("sim:a", checked_op(R"({"op":"start"})"), ActivityOrigin::client, agent()); }),
            "session is shutting down");
  stub.set_open(true);
  wait_reply(first);
  EXPECT_EQ(error_of([&] { wait_reply(second); }), "session is shutting down");
  EXPECT_TRUE(s.snapshot().cameras.empty());
  // Closed: an activity long poll returns at once.
  auto start = std::chrono::steady_clock::now();
  s.coordinator->activity->wait_newer(s.activity_revision(), 20s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(SessionHelpers, CameraErrorLoggedMs) {
  std::vector<log::LogEntry> entries{
      log::stamp_entry(10, 0, "error", "[sim:a] broke"),  log::stamp_entry(30, 0, "warning", "[sim:a] w"),
      log::stamp_entry(40, 0, "Error", "[sim:a] e"),      log::stamp_entry(50, 0, "error", "[sim:ab] other"),
      log::stamp_entry(20, 0, "error", "[sim:a] later"),  log::stamp_entry(-5, 0, "error", "[sim:neg] x"),
  };
  EXPECT_EQ(camera_error_logged_ms(entries, "sim:a"), 20u);
  EXPECT_EQ(camera_error_logged_ms(entries, "sim:neg"), 0u);
  EXPECT_FALSE(camera_error_logged_ms(entries, "sim:z"));
}

}  // namespace
}  // namespace rudivedava::session

namespace rudivedava::session {
namespace {

// Command threads wait for the next command once theirs has ended, and run
// several at once when they must; a finished command keeps nothing of its
// session alive while its thread waits.
// A reply handed to its caller's function instead of a future: given once,
// from the thread that carried the operation out; a refusal is thrown and
// gives nothing; an operation dropped by the shut-down says so; through the
// client, nothing once the caller's threads have stopped.
TEST(Admission, AReplyHandedOverIsGivenOnceAndNeverAfterItsThreadsStopped) {
  struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, std::thread::id>> replies;
    std::function<void(Result<json::Value>)> note() {
      return [this](Result<json::Value> r) {
        {
          std::lock_guard lock(mutex);
          replies.emplace_back(r ? json::dump(*r) : r.error().text(), std::this_thread::get_id());
        }
        changed.notify_all();
      };
    }
    bool wait(std::size_t n) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, 10s, [&] { return replies.size() >= n; });
    }
  };
  Stub stub;
  stub.set_open(false);
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(),
                                 rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers(), stub.executor());
  Heard heard;
  s.submit_target_then("sim:a", checked_op(R"({"op":"start"})"), ActivityOrigin::client, agent(), heard.note());
  EXPECT_EQ(error_of([&] {
              s.submit_target_then(std::nullopt, checked_op(R"({"op":"grab","timeout_ms":5})"), ActivityOrigin::client, agent(),
                                   heard.note());
            }),
            "grab is reserved for camera workers; use frame to inspect a camera");
  stub.wait_events(1);
  stub.set_open(true);
  ASSERT_TRUE(heard.wait(1));
  EXPECT_EQ(heard.replies[0].first, R"({"ok":true})");
  EXPECT_NE(heard.replies[0].second, std::this_thread::get_id());

  LocalClient client(s);
  auto threads = std::make_shared<runtime::Threads>(2s);
  client.submit_then(SessionCommand(Activity{std::nullopt, 0}), {}, threads, heard.note());
  ASSERT_TRUE(heard.wait(2));
  threads->stop();
  client.submit_then(SessionCommand(Activity{std::nullopt, 0}), {}, threads, heard.note());

  stub.set_open(false);
  s.submit_target_then("sim:a", checked_op(R"({"op":"start"})"), ActivityOrigin::client, agent(), heard.note());
  s.submit_target_then("sim:a", checked_op(R"({"op":"stop"})"), ActivityOrigin::client, agent(), heard.note());
  stub.wait_events(3);
  s.shutdown();
  stub.set_open(true);
  ASSERT_TRUE(heard.wait(4));
  std::this_thread::sleep_for(50ms);
  std::lock_guard lock(heard.mutex);
  ASSERT_EQ(heard.replies.size(), 4u) << "a reply given twice, or after its threads stopped";
  std::vector<std::string> last{heard.replies[2].first, heard.replies[3].first};
  std::sort(last.begin(), last.end());
  EXPECT_EQ(last, (std::vector<std::string>{"session is shutting down", R"({"ok":true})"}));
}

TEST(Admission, CommandThreadsAreReusedWithoutHoldingTheirSessions) {
  Stub stub;
  std::weak_ptr<Coordinator> gone;
  {
    auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers(), stub.executor());
    gone = s.coordinator;
    for (int round = 0; round < 3; ++round) {
      stub.set_open(false);
      auto a = s.submit_target("sim:a", checked_op(R"({"op":"start"})"), ActivityOrigin::client, agent());
      auto b = s.submit_target("sim:b", checked_op(R"({"op":"start"})"), ActivityOrigin::client, agent());
      stub.wait_events(4 * round + 2);  // both running at once, each on a thread of its own
      stub.set_open(true);
      EXPECT_TRUE(wait_reply(a)["ok"]);
      EXPECT_TRUE(wait_reply(b)["ok"]);
    }
    s.shutdown();
  }
  // The waiting threads held the last commands; the session must go anyway.
  for (int i = 0; i < 200 && !gone.expired(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(gone.expired());
}

// A window skips its upkeep while the revision stays: it must move with
// every kind of change a snapshot shows, and only then.
TEST(SnapshotRevision, MovesWithEachChangeASnapshotShowsAndStaysOtherwise) {
  Stub stub;
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers(), stub.executor());
  const auto revision = [&] { return s.built_view(std::nullopt).revision; };
  std::uint64_t seen = revision();
  EXPECT_NE(seen, 0u);
  EXPECT_EQ(revision(), seen);
  // The check a quiet tick makes instead of a build sees each change too,
  // before any build has numbered it.
  EXPECT_TRUE(s.unchanged_since(seen));
  EXPECT_FALSE(s.unchanged_since(0));
  EXPECT_FALSE(s.unchanged_since(seen + 1));
  const auto moved = [&](const char* what) {
    EXPECT_FALSE(s.unchanged_since(seen)) << what << ", checked before a build";
    const std::uint64_t now = revision();
    EXPECT_NE(now, seen) << what;
    EXPECT_EQ(revision(), now) << what << ", read again";
    EXPECT_TRUE(s.unchanged_since(now)) << what << ", checked after its build";
    seen = now;
  };
  auto started = s.submit_target("sim:a", checked_op(R"({"op":"start"})"), ActivityOrigin::client, agent());
  wait_reply(started);
  moved("an operation's activity record");
  s.record_failure(Error("the cable came loose"), "start", "sim:a");
  moved("a failure's last error and log entry");
  {
    std::lock_guard lock(s.coordinator->log_mutex);
    s.coordinator->log.append_own("warn", "USB discovery: access denied");
  }
  moved("a log entry alone");
  {
    std::unique_lock lock(s.coordinator->snapshot_lock);
    s.coordinator->snapshot.devices.push_back(types::CameraInfo{});
    s.coordinator->changes->fetch_add(1);
  }
  moved("the devices, counted after their change");
  // Through the in-process client: none while the record stays, the view a
  // snapshot read gives once it moved.
  LocalClient client(s);
  EXPECT_FALSE(client.snapshot_since(SnapshotRead::quiet, seen).has_value());
  EXPECT_FALSE(client.snapshot_since(SnapshotRead::client_read, seen).has_value());
  s.record_failure(Error("the lens cap is on"), "start", "sim:a");
  const auto fresh = client.snapshot_since(SnapshotRead::quiet, seen);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_NE(fresh->revision, seen);
  EXPECT_EQ(fresh->last_error, client.snapshot(SnapshotRead::quiet).last_error);
  EXPECT_EQ(fresh->revision, client.snapshot(SnapshotRead::quiet).revision);
  // The stored copy is changed after its build: its revision is unknown.
  EXPECT_EQ(s.stored().revision, 0u);
  s.shutdown();
}

}  // namespace
}  // namespace rudivedava::session
