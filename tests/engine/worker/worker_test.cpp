// The engine thread as the worker's command loop sees it: operations in,
// outcomes and snapshots out, against the built-in simulator camera.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/worker/fixture.hpp"
#include "fixtures/wait_for.hpp"

namespace {

using namespace engine_fixture;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Tests compare this text in full, both with replies and with the snapshot's last error, so a
// change to the engine's wording has to be made here too.
constexpr const char* kNoCamera = "no camera connected; select --camera or use connect in a session";

// The engine thread of this process is asleep, which without a camera is
// its wait for the next request.
bool engine_asleep() {
  // Linux gives each thread of the process a directory here, with its name in comm and its
  // scheduler state in stat. The first thread with the engine's name decides the answer, so the
  // result is only clear while one worker is alive.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "rdv-camera") continue;
    std::ifstream stat(task.path() / "stat");
    std::string fields;
    std::getline(stat, fields);
    // Searching from the end keeps a name that itself holds spaces or brackets from shifting the
    // fields. In "4711 (rdv-camera) S 1" the bracket is at index 16 and the state at 18, which is
    // name_end + 2. If the thread has gone and the line is empty, rfind finds nothing and the
    // answer is false.
    const auto name_end = fields.rfind(')');  // the state follows the name
    return name_end != std::string::npos && name_end + 2 < fields.size() && fields[name_end + 2] == 'S';
  }
  // No thread has the name, as when the engine has not started yet; false lets a polling caller
  // try again.
  return false;
}

TEST(EngineWorker, IdleWorkerAnswersAtOnceAndReportsNoCamera) {
  Worker w;
  // The request arrives while the engine waits idle.
  ASSERT_TRUE(rdv_fixtures::wait_for(engine_asleep));
  // The clock starts only once the engine sleeps, so the bound below covers waking it for a
  // request and not the start of its thread.
  auto began = Clock::now();
  EXPECT_EQ(w.fails(R"({"op":"get","feature":"Width"})"), kNoCamera);
  EXPECT_LT(Clock::now() - began, milliseconds(500));
  // A failed get leaves an error entry; the snapshot shows no camera.
  auto s = w.snapshot();
  EXPECT_FALSE(s.connected);
  ASSERT_FALSE(s.logs.empty());
  EXPECT_EQ(s.logs.back().level, "error");
  // The comparison also fails when there is no last error, so this checks that one is present as
  // well as its wording.
  EXPECT_EQ(s.last_error, kNoCamera);
}

TEST(EngineWorker, RefusalsAndChecksHoldWithAndWithoutCamera) {
  // These requests have to be refused before the engine looks for a camera, or the round without
  // one would answer kNoCamera instead. Lengths 0 and 65537 lie just outside the two ends of the
  // allowed range. /dev/null exists but is no directory, so the capture fails on its parent
  // without leaving anything on disk.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"op":"network_scan","timeout_ms":100})", "network scan belongs to the coordinator"},
      {R"({"op":"select","camera":"sim:0"})", "selection belongs to the coordinator"},
      {R"({"op":"frame"})", "frames belong to the coordinator"},
      {R"({"op":"activity","timeout_ms":10})", "activity belongs to the coordinator"},
      {R"({"op":"dataset_status"})", "datasets belong to the coordinator"},
      {R"({"op":"dataset_close"})", "datasets belong to the coordinator"},
      {R"({"op":"read_memory","address":0,"length":0})", "memory length must be 1..65536"},
      {R"({"op":"read_memory","address":0,"length":65537})", "memory length must be 1..65536"},
      {R"({"op":"setup_diff","name":"lab"})", "setup names are resolved by the session coordinator"},
      {R"({"op":"apply_setup","name":"lab"})", "setup names are resolved by the session coordinator"},
      {R"({"op":"capture","output":"/dev/null/x.png","count":1,"timeout_ms":1000,"format":"png"})",
       "capture output parent is not a directory: /dev/null"},
      {R"({"op":"undo"})", "nothing to undo on this camera"},
  };
  Worker w;
  // The order matters: the same worker serves both rounds and is never disconnected, so the round
  // without a camera has to come first.
  for (bool connected : {false, true}) {
    if (connected) w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})");
    for (const auto& [op, message] : cases) EXPECT_EQ(w.fails(op), message) << op << " connected=" << connected;
  }
  // None of the refusals in the second round may have cost the worker its connection.
  EXPECT_TRUE(w.snapshot().connected);
}

// One worker goes through a whole session, and later steps rest on earlier ones: the width written
// through raw memory is the one the grabbed frame must have, and the last connect works only
// because of the disconnect before it.
TEST(EngineWorker, ConnectedSimulatorAnswersTheCameraOperations) {
  Worker w;
  auto connected = w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})");
  EXPECT_EQ(connected["connected"]["id"], "sim:0");
  EXPECT_EQ(w.fails(R"({"op":"connect","camera":"sim:1","timeout_ms":100})"),
            "a camera is already connected; disconnect first");

  auto width = w.ok(R"({"op":"get","feature":"Width"})");
  EXPECT_EQ(width["name"], "Width");
  // The width is read as an unsigned integer further down, so its type is settled here first.
  ASSERT_TRUE(width["value"].is_number_unsigned());

  auto features = w.ok(R"({"op":"features"})")["features"];
  ASSERT_TRUE(features.is_array());
  bool has_width = false;
  for (const auto& f : features) has_width = has_width || f["name"] == "Width";
  EXPECT_TRUE(has_width);
  // RegisterDescription is the root element of a GenICam description, so finding it shows that the
  // reply carries the document itself.
  EXPECT_NE(w.ok(R"({"op":"xml"})")["xml"].get<std::string>().find("RegisterDescription"), std::string::npos);

  // Raw memory: the width register holds the width the node map reads.
  auto memory = w.ok(R"({"op":"read_memory","address":256,"length":4})");
  EXPECT_EQ(memory["address"], 256u);
  ASSERT_EQ(memory["data"].size(), 4u);
  // The register is little-endian, and its two low bytes are enough for widths up to 65535. The
  // shift binds tighter than the OR: bytes 64 and 1 give 64 | 256 = 320.
  auto w0 = memory["data"][0].get<std::uint32_t>() | memory["data"][1].get<std::uint32_t>() << 8;
  EXPECT_EQ(w0, width["value"].get<std::uint32_t>());
  auto written = w.ok(R"({"op":"write_memory","address":256,"data":[64,1,0,0]})");
  EXPECT_EQ(written["written"], 4u);
  // The bytes 64, 1, 0, 0 are 64 + 1 * 256 = 320. The get must see a write that went around the
  // node map, so a width remembered from the earlier get would fail here.
  EXPECT_EQ(w.ok(R"({"op":"get","feature":"Width"})")["value"], 320u);

  // grab on a stopped camera starts the stream for the wait only.
  auto grab = w.ok(R"({"op":"grab","timeout_ms":5000})");
  EXPECT_EQ(grab["frame"]["width"], 320u);
  EXPECT_FALSE(grab.contains("auto_settled"));
  EXPECT_FALSE(w.snapshot().streaming);
  EXPECT_GE(w.snapshot().frames, 1u);
  // ... and leaves a running stream alone.
  EXPECT_EQ(w.ok(R"({"op":"start"})")["streaming"], true);
  w.ok(R"({"op":"grab","timeout_ms":5000})");
  EXPECT_TRUE(w.snapshot().streaming);
  EXPECT_EQ(w.ok(R"({"op":"stop"})")["streaming"], false);

  auto status = w.ok(R"({"op":"status"})");
  EXPECT_EQ(status["connected"]["id"], "sim:0");
  EXPECT_EQ(status["streaming"], false);
  EXPECT_TRUE(status["logs"].is_array());
  EXPECT_TRUE(status["devices"].is_array());
  // The session reads the worker's status back as its own record.
  auto back = rudivedava::session::SessionSnapshot::deserialize(status);
  ASSERT_TRUE(back.connected);
  EXPECT_EQ(back.connected->id, "sim:0");
  // The counts agree only if nothing is logged between the status reply and this snapshot.
  EXPECT_EQ(back.logs.size(), w.snapshot().logs.size());

  EXPECT_EQ(w.ok(R"({"op":"disconnect"})")["connected"], nullptr);
  auto s = w.snapshot();
  EXPECT_FALSE(s.connected);
  // The feature list is reached through a pointer that must stay valid without a camera:
  // disconnecting leaves an empty list, not a null one.
  EXPECT_TRUE(s.features->empty());
  EXPECT_EQ(w.log_messages("info").back(), "Disconnected");
  // A new connect is accepted again.
  w.ok(R"({"op":"connect","camera":"sim:1","timeout_ms":2000})");
}

TEST(EngineWorker, MemoryAndTimeoutBoundsComeBeforeTheCamera) {
  Worker w;
  EXPECT_EQ(w.fails(R"({"op":"write_memory","address":0,"data":[]})"), "memory length must be 1..65536");
  // Lengths 1 and 65536 are the ends of the allowed range. They pass the length check and fail
  // only for want of a camera, which shows the order of the two checks.
  EXPECT_EQ(w.fails(R"({"op":"read_memory","address":0,"length":1})"), kNoCamera);
  EXPECT_EQ(w.fails(R"({"op":"read_memory","address":0,"length":65536})"), kNoCamera);
  w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})");
  // The simulator's register block is smaller than the largest read.
  EXPECT_NE(w.fails(R"({"op":"read_memory","address":0,"length":65536})"), "memory length must be 1..65536");
}

TEST(EngineWorker, GrabFailureIsNotLoggedAsAnError) {
  Worker w;
  w.ok(R"({"op":"connect","camera":"script:a","timeout_ms":100})");
  auto errors_before = w.log_messages("error").size();
  // The script was given no steps, so no frame arrives and the wait of 50 ms runs out.
  EXPECT_EQ(w.fails(R"({"op":"grab","timeout_ms":50})"), "frame timeout");
  EXPECT_EQ(w.log_messages("error").size(), errors_before);
}

// A request naming a feature the camera's description lacks fails for its
// caller; the camera is not at fault, so neither its log nor its last error
// says so (a later window would show it over the picture).
TEST(EngineWorker, AFeatureTheCameraLacksIsNoErrorOfTheCamera) {
  Worker w;
  w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})");
  const auto errors_before = w.log_messages("error").size();
  // The four operations each have to find the feature by name, so each could log the miss on its
  // own. This set_many names its fields, while the settings test below sends pairs; both forms are
  // accepted.
  for (const char* op : {R"({"op":"get","feature":"GevSCPSPacketSize"})",
                         R"({"op":"set","feature":"GevSCPSPacketSize","value":"1500"})",
                         R"({"op":"set_many","values":[{"feature":"GevSCPSPacketSize","value":"1500"}]})",
                         R"({"op":"execute","feature":"GevSCPSPacketSize"})"}) {
    EXPECT_EQ(w.fails(op), "unknown GenICam feature GevSCPSPacketSize") << op;
  }
  EXPECT_EQ(w.log_messages("error").size(), errors_before);
  // The message dereferences the optional only when the check fails, which is just when it holds a
  // value.
  EXPECT_FALSE(w.snapshot().last_error) << *w.snapshot().last_error;
}

TEST(EngineWorker, StatusWithoutCameraShowsNotStreaming) {
  Worker w;
  auto status = w.ok(R"({"op":"status"})");
  EXPECT_EQ(status["streaming"], false);
  EXPECT_EQ(status["connected"], nullptr);
  // Without a camera the features are an empty array and not null, so a reader can loop over them
  // without a special case.
  EXPECT_EQ(status["features"], Value::array());
}

TEST(EngineWorker, InterruptEndsTheEngineWithinOneCycle) {
  Worker w;
  w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})");
  w.ok(R"({"op":"start"})");
  auto began = Clock::now();
  // The camera is streaming at this point, so a wait for a frame must not hold up the shutdown
  // beyond the bound.
  w.handle.shutdown();
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(2));
  // A request sent after the shutdown still gets an answer instead of waiting for an engine that
  // has ended.
  EXPECT_EQ(w.fails(R"({"op":"status"})"), "session is shutting down");
}

TEST(EngineWorker, StreamingPublishesFramesAndMeasuresTheRate) {
  Worker w;
  w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})");
  w.ok(R"({"op":"start"})");
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return w.snapshot().fps > 0; }, std::chrono::seconds(5)));
  auto s = w.snapshot();
  EXPECT_GT(s.frames, 0u);
  EXPECT_GT(s.received_bytes, 0u);
  // The engine may replace the latest frame while the stream runs, so it is read under the shared
  // lock. This worker was given no ring; with one, frames go there and this slot stays empty.
  std::shared_lock lock(w.handle->latest_lock);
  EXPECT_TRUE(w.handle->latest_frame);
}

TEST(EngineWorker, DiscoverRemembersDevicesAndLogsTheCount) {
  Worker w;
  auto found = w.ok(R"({"op":"discover","timeout_ms":200,"simulated":true})");
  ASSERT_TRUE(found["devices"].is_array());
  bool sim = false;
  // Only the simulator is looked for by name, since cameras on the machine or its network may be
  // listed too. The counts below are therefore taken from the reply and not fixed.
  for (const auto& d : found["devices"]) sim = sim || d["id"] == "sim:0";
  EXPECT_TRUE(sim);
  EXPECT_EQ(w.snapshot().devices.size(), found["devices"].size());
  EXPECT_EQ(w.log_messages("info").back(), "Discovered " + std::to_string(found["devices"].size()) + " camera(s)");
}

}  // namespace

namespace {

using namespace engine_fixture;

TEST(EngineWorker, SettingsAreWrittenReadBackAndLogged) {
  Worker w;
  w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})");
  auto set = w.ok(R"({"op":"set","feature":"Width","value":"320"})");
  // The value is sent as text and comes back as the number the feature holds.
  EXPECT_EQ(set["value"], 320u);
  EXPECT_FALSE(set.contains("auto"));
  EXPECT_EQ(w.log_messages("info").back(), "Set Width = 320");
  // The reply and the log line keep the order of the request, so index 1 below is the height.
  auto many = w.ok(R"({"op":"set_many","values":[["Width","256"],["Height","200"]]})");
  ASSERT_EQ(many["values"].size(), 2u);
  EXPECT_EQ(many["values"][1]["name"], "Height");
  EXPECT_EQ(many["values"][1]["value"], 200u);
  EXPECT_EQ(w.log_messages("info").back(), "Set Width = 256, Height = 200");
  // The snapshot's features were read again.
  for (const auto& f : *w.snapshot().features) {
    // 256 comes from the list; a snapshot still holding 320 from the single set would fail.
    if (f.name == "Width") {
      EXPECT_EQ(f.value, Value(256u));
    }
  }
  // A refused value fails the list, and the values written before it are put back.
  EXPECT_FALSE(w.fails(R"({"op":"set_many","values":[["Width","128"],["Width","oops"]]})").empty());
  // The list wrote 128 before "oops" was refused. Putting it back means the value from just before
  // the list, 256, and not the 320 set earlier.
  EXPECT_EQ(w.ok(R"({"op":"get","feature":"Width"})")["value"], 256u);
  // Acquisition commands belong to start and stop.
  EXPECT_FALSE(w.fails(R"({"op":"execute","feature":"AcquisitionStart"})").empty());
}

}  // namespace
