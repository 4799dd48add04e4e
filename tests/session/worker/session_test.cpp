// A session with simulator cameras, each in a worker process of its own.

#include <sys/stat.h>

#include <csignal>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/threads_started.hpp"
#include "fixtures/wait_for.hpp"
#include "session/coordinator.hpp"
#include "session/handle.hpp"
#include "runtime/settings.hpp"
#include "session/process.hpp"
#include "scheduling/time.hpp"

namespace rudivedava::session {
namespace {

using rdv_fixtures::error_of;
using rdv_fixtures::ScopedEnv;

SessionCommand op(std::string_view text) { return SessionCommand::from_json_slice(text); }

struct Env {
  Env() { ::chmod(dir.path().c_str(), 0700); }
  rdv_fixtures::TempDir dir{"rdv-session"};
  ScopedEnv session{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  ScopedEnv frames{"RUDIVEDAVA_FRAME_BYTES", "1048576"};
  ScopedEnv exe{"RUDIVEDAVA_EXECUTABLE", RDV_EXECUTABLE};
};

TEST(SessionWithWorkers, ACameraNeverPublishedIsListedWhileItsWorkerIsBusy) {
  Env env;
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  auto [id, process] = s.worker_for(std::string("sim:0"));
  std::optional<CameraSnapshot> record;
  {
    std::lock_guard lock(process->mutex);
    record = process->camera_snapshot();
  }
  ASSERT_TRUE(record);
  {
    // As if the connect had not been published yet.
    std::unique_lock lock(s.coordinator->snapshot_lock);
    s.coordinator->snapshot.cameras.clear();
  }
  {
    // The refresh thread holds the worker while the connect publishes.
    std::lock_guard busy(process->mutex);
    s.publish(std::move(record));
  }
  const auto cameras = s.stored().cameras;
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].info.id, "sim:0");
  s.shutdown();
}

TEST(SessionWithWorkers, TheSnapshotRevisionMovesWhenAWorkerIsBusyAndWhenItIsFreeAgain) {
  Env env;
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  const std::uint64_t before = s.built_view(std::nullopt).revision;
  s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  const auto free = s.built_view(std::nullopt);
  ASSERT_EQ(free.cameras.size(), 1u);
  EXPECT_NE(free.revision, before);
  auto [id, process] = s.worker_for(std::string("sim:0"));
  std::uint64_t busy = 0;
  {
    std::lock_guard hold(process->mutex);
    const auto carried = s.built_view(std::nullopt);
    ASSERT_EQ(carried.cameras.size(), 1u);
    EXPECT_TRUE(carried.cameras[0].carried_over);
    busy = carried.revision;
  }
  EXPECT_NE(busy, free.revision);
  // The freed worker's own record replaces the carried copy: a quiet
  // tick's check sees that before any build.
  EXPECT_FALSE(s.unchanged_since(busy));
  // The refresh thread may hold the worker for a moment of its own, and a
  // build then carries the copy again; once it lets go the record shows.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::uint64_t after = s.built_view(std::nullopt).revision;
  while (after == busy && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    after = s.built_view(std::nullopt).revision;
  }
  EXPECT_NE(after, busy);
  s.shutdown();
}

TEST(SessionWithWorkers, TwoSimulatorCamerasEndToEnd) {
  Env env;
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  auto a = s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  EXPECT_EQ(a["connected"]["id"], "sim:0");
  EXPECT_GT(a["worker_pid"].get<std::uint64_t>(), 0u);
  auto b = s.request(op(R"({"op":"connect","camera":"sim:1","timeout_ms":5000})"));
  EXPECT_NE(a["worker_pid"], b["worker_pid"]);
  EXPECT_EQ(s.active_camera(), "sim:1");

  // Connecting a connected camera reuses its worker.
  auto again = s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  EXPECT_EQ(again["worker_pid"], a["worker_pid"]);
  EXPECT_EQ(s.active_camera(), "sim:0");

  auto status = s.request(op(R"({"op":"status"})"));
  ASSERT_EQ(status["cameras"].size(), 2u);
  EXPECT_EQ(status["connected"]["id"], "sim:0");
  auto width = s.request_to_as("sim:1", op(R"({"op":"get","feature":"Width"})"), ActivityOrigin::client,
                               SessionActor::process(ProcessRole::command_line));
  EXPECT_FALSE(width.is_null());
  auto targeted = s.request_to_as("sim:1", op(R"({"op":"status"})"), ActivityOrigin::client,
                                  SessionActor::process(ProcessRole::command_line));
  EXPECT_EQ(targeted["target_camera"], "sim:1");
  EXPECT_EQ(targeted["active_camera"], "sim:0");
  EXPECT_EQ(targeted["connected"]["id"], "sim:1");

  EXPECT_EQ(error_of([&] {
              s.request_to_as("sim:9", op(R"({"op":"get","feature":"Width"})"), ActivityOrigin::client,
                              SessionActor::process(ProcessRole::command_line));
            }),
            "camera 'sim:9' not connected in this session");

  s.request(op(R"({"op":"disconnect"})"));
  EXPECT_EQ(s.active_camera(), "sim:1");
  EXPECT_EQ(s.stored().cameras.size(), 1u);
  auto records = s.coordinator->activity->list().first;
  EXPECT_EQ(records.back().operation, session::op_of<session::Disconnect>);
  EXPECT_EQ(records.back().state, activity::ActivityState::succeeded);
  s.shutdown();
  EXPECT_TRUE(s.snapshot().cameras.empty() || s.worker_list().empty());
}

TEST(SessionWithWorkers, TheRefreshThreadKeepsTheStoredSnapshotCurrent) {
  Env env;
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  s.request(op(R"({"op":"start"})"));
  std::uint64_t frames = 0;
  for (int i = 0; i < 200 && frames == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto stored = s.stored();
    if (!stored.cameras.empty()) frames = stored.cameras[0].frames;
  }
  EXPECT_GT(frames, 0u);
  EXPECT_TRUE(s.stored().streaming);

  // Frames come through the ring: the tag moves with the frame.
  auto first = s.latest_frame_tagged("sim:0");
  ASSERT_TRUE(first);
  EXPECT_GT(first->second->width, 0u);
  EXPECT_EQ(first->first >> 32, s.stored().cameras[0].worker_pid);
  auto fresh = s.fresh_frame_for("sim:0", std::chrono::seconds(5));
  ASSERT_TRUE(fresh);
  auto later = s.latest_frame_tagged("sim:0");
  EXPECT_NE(later->first, first->first);
  EXPECT_GT(s.frame_sequence_of({"sim:0", "sim:9"}), 0u);
  // A window's watcher sleeps until the camera's next frame instead of looking.
  const std::uint64_t seen = s.frame_sequence_of({"sim:0"});
  EXPECT_NE(s.wait_frame_sequence_of("sim:0", seen, std::chrono::seconds(5), {}), seen);
  EXPECT_FALSE(s.wait_frame_sequence_of("sim:9", seen, std::chrono::seconds(5), {}));
  EXPECT_FALSE(s.latest_frame_tagged("sim:9"));
  s.shutdown();
}

TEST(SessionWithWorkers, CameraLimit) {
  Env env;
  ScopedEnv one("RUDIVEDAVA_MAX_CAMERAS", "1");
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  EXPECT_EQ(error_of([&] { s.request(op(R"({"op":"connect","camera":"sim:1","timeout_ms":5000})")); }),
            "camera limit reached (1); disconnect a camera or increase RUDIVEDAVA_MAX_CAMERAS");
  s.shutdown();
}

TEST(SessionWithWorkers, CapturedFrameIsTheCapturingCamerasWholeFrame) {
  Env env;
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  EXPECT_EQ(error_of([&] { s.captured_frame(); }), "capture returned no frame");
  s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  const std::string dir = env.dir.path().string();
  s.request(op(R"({"op":"capture","output":")" + dir + R"(/a.png","count":1,"timeout_ms":2000,"format":"png"})"));
  auto frame = s.captured_frame();
  ASSERT_TRUE(frame);
  const auto width = s.request(op(R"({"op":"get","feature":"Width"})"));
  EXPECT_EQ(frame->width, width["value"].get<std::uint64_t>());
  EXPECT_EQ(s.captured_frame("sim:0")->frame_id, frame->frame_id);
  EXPECT_EQ(error_of([&] { s.captured_frame("sim:5"); }), "capture returned no frame");
  s.shutdown();

  // A frame larger than a ring slot reaches the session only as a preview,
  // which is not the captured image.
  ScopedEnv small("RUDIVEDAVA_FRAME_BYTES", "4096");
  auto t = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  t.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  t.request(op(R"({"op":"capture","output":")" + dir + R"(/b.png","count":1,"timeout_ms":2000,"format":"png"})"));
  EXPECT_EQ(error_of([&] { t.captured_frame(); }),
            "the frame is larger than the 4.0 KiB shared frame buffer; save it to a file, or raise "
            "RUDIVEDAVA_FRAME_BYTES");
  t.shutdown();
}

TEST(SessionWithWorkers, DiscoveryFillsTheDevicesThatConnectAndStatusName) {
  Env env;
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  auto found = s.request(op(R"({"op":"discover","timeout_ms":300,"simulated":true})"));
  ASSERT_TRUE(found["warnings"].is_array());
  ASSERT_GE(found["devices"].size(), 1u);
  const auto first = found["devices"][0];
  EXPECT_EQ(first["transport"], "simulator");
  EXPECT_EQ(s.stored().devices.size(), found["devices"].size());
  const std::string id = first["id"].get<std::string>();
  auto c = s.request(op(fmt::format(R"({{"op":"connect","camera":"{}","timeout_ms":5000}})", id)));
  EXPECT_EQ(c["connected"]["id"], id);
  // A connected camera is also found by the serial discovery reported.
  auto status = s.request_to_as(first["serial"].get<std::string>(), op(R"({"op":"status"})"), ActivityOrigin::client,
                                SessionActor::process(ProcessRole::command_line));
  EXPECT_EQ(status["target_camera"], id);
  EXPECT_EQ(status["devices"].size(), found["devices"].size());
  s.shutdown();
}

TEST(SessionWithWorkers, FrameInspectionGrabsAnIdleCameraAndReadsAStreamingOne) {
  Env env;
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  const auto records = s.coordinator->activity->list().first.size();

  auto grabbed = s.request(op(R"({"op":"frame","timeout_ms":5000,"max_dimension":64,"format":"png"})"));
  EXPECT_EQ(grabbed["camera"], "sim:0");
  EXPECT_EQ(grabbed["frame"]["source"], "grab");
  EXPECT_GE(grabbed["frame"]["waited_frames"].get<std::uint64_t>(), 1u);
  EXPECT_EQ(grabbed["frame"]["waited_frames"], grabbed["frame"]["seq"]);  // the ring counts from 0
  EXPECT_GT(grabbed["frame"]["width"].get<std::uint64_t>(), 0u);
  ASSERT_TRUE(grabbed["image"].is_object());
  EXPECT_EQ(grabbed["image"]["mime"], "image/png");
  EXPECT_LE(std::max(grabbed["image"]["width"].get<std::uint64_t>(), grabbed["image"]["height"].get<std::uint64_t>()),
            64u);
  const auto b64 = grabbed["image"]["base64"].get<std::string>();
  EXPECT_EQ(b64.size(), 4 * ((grabbed["image"]["bytes"].get<std::uint64_t>() + 2) / 3));
  EXPECT_EQ(b64.substr(0, 8), "iVBORw0K");  // the PNG signature
  EXPECT_EQ(grabbed["exposure"]["histogram16"].size(), 16u);
  EXPECT_EQ(grabbed["region"]["normalized"].size(), 4u);
  // Inspections leave no activity record.
  EXPECT_EQ(s.coordinator->activity->list().first.size(), records);

  s.request(op(R"({"op":"start"})"));
  auto live = s.request(op(R"({"op":"frame","fresh":0,"timeout_ms":5000,"max_dimension":0})"));
  EXPECT_EQ(live["frame"]["source"], "live");
  EXPECT_TRUE(live["image"].is_null());
  auto fresh = s.request(op(R"({"op":"frame","fresh":2,"timeout_ms":5000,"max_dimension":0})"));
  EXPECT_GE(fresh["frame"]["waited_frames"].get<std::uint64_t>(), 2u);
  EXPECT_GT(fresh["frame"]["seq"].get<std::uint64_t>(), live["frame"]["seq"].get<std::uint64_t>());
  s.shutdown();
}

// A stand-in worker whose camera is the given identity (forwarding when
// asked): it connects, never delivers a frame, refuses to disconnect and
// answers every other line with success; with `slow_status` it takes half
// a second over each status, as a camera on a slow link would.
std::string stand_in(const Env& env, std::string_view name, std::string_view info_text, bool forwarding = false,
                     bool slow_status = false) {
  SessionSnapshot status;
  status.connected = types::CameraInfo::from_slice(info_text);
  if (forwarding) status.forwarding = "udp://127.0.0.1:5004";
  const std::string info = status.connected->to_value().dump();
  const std::string snapshot = status.to_value().dump();
  auto path = env.dir.path() / std::string(name);
  std::ofstream(path) << "#!/bin/sh\nread line\n"
                      << "echo '{\"ok\":true,\"result\":{\"connected\":" << info << "},\"snapshot\":" << snapshot << "}'\n"
                      << "while read line; do case \"$line\" in *shutdown*) exit 0;;\n"
                      << (slow_status ? "*'\"status\"'*) sleep 0.5; echo '{\"ok\":true}';;\n" : "")
                      << "*grab*) echo '{\"ok\":false,\"error\":\"frame timeout\",\"codes\":[\"engine.frame_wait\"]}';;\n"
                      << "*disconnect*) echo '{\"ok\":false,\"error\":\"camera refused\"}';;\n"
                      << "*) echo '{\"ok\":true}';; esac; done\n";
  ::chmod(path.c_str(), 0700);
  return path.string();
}

TEST(SessionWithWorkers, FrameInspectionRefusalsAndTimeOutsNameTheCameraWithoutItsSignIn) {
  Env env;
  struct Case {
    std::string_view name, info, message;
  } cases[] = {
      {"rtsp",
       R"({"id":"rtsp://user:secret@127.0.0.1:1/live","transport":"media","vendor":"","model":"","serial":"R1","profile":{"kind":"unknown","source":"unknown","evidence":[],"capabilities":[]}})",
       "no new frame from rtsp://<redacted>@127.0.0.1:1/live within 700 ms (timed out); a triggered camera needs "
       "TriggerSoftware"},
      {"scanner", R"({"id":"scanner:sane:test","transport":"scanner","vendor":"","model":"","serial":"S1","profile":{"kind":"document_scanner","source":"transport","evidence":[],"capabilities":[]}})",
       "a document scanner cannot be inspected without scanning a page"},
  };
  for (const auto& c : cases) {
    ScopedEnv exe("RUDIVEDAVA_EXECUTABLE", stand_in(env, c.name, c.info));
    auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
    s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
    EXPECT_EQ(error_of([&] { s.request(op(R"({"op":"frame","timeout_ms":700})")); }), c.message) << c.name;
    // A failed inspection is not the session's last error.
    EXPECT_FALSE(s.stored().last_error) << c.name;
    s.shutdown();
  }
}

// The process's thread limit holds for the picture of an inspection: with
// one thread allowed the frame is converted on the calling thread, without
// a limit a large Bayer frame is spread over several.
TEST(SessionWithWorkers, FrameInspectionKeepsToTheProcessThreadLimit) {
  Env env;
  auto started = [&](std::optional<std::uint32_t> limit) {
    runtime::Settings settings(efficiency::HostFacts{.memory_total = std::uint64_t{16} << 30,
                                                     .memory_available = std::uint64_t{8} << 30,
                                                     .cpu_cores = 8},
                               std::nullopt);
    settings.set_cpu_threads(limit);
    auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), settings,
                                   rdv_fixtures::resources(), rdv_fixtures::ledgers());
    s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
    for (const char* set : {R"({"op":"set","feature":"Width","value":"1280"})",
                            R"({"op":"set","feature":"Height","value":"720"})",
                            R"({"op":"set","feature":"PixelFormat","value":"BayerRG8"})"}) {
      s.request(op(set));
    }
    const std::uint64_t n = rdv_fixtures::threads_started_by(
        [&] { s.request(op(R"({"op":"frame","timeout_ms":5000,"max_dimension":640})")); });
    s.shutdown();
    return n;
  };
  const std::uint64_t one = started(1), any = started(std::nullopt);
  // The session may start a thread or two of its own for a request; the
  // conversion alone starts seven on eight processors.
  EXPECT_GE(any, one + 6) << "one thread allowed: " << one << ", no limit: " << any;
}

std::string identity(std::string_view id, std::string_view serial) {
  return fmt::format(R"({{"id":"{}","transport":"media","vendor":"","model":"","serial":"{}","profile":{{"kind":"unknown",)"
                     R"("source":"unknown","evidence":[],"capabilities":[]}}}})",
                     id, serial);
}

TEST(SessionWithWorkers, TheSameCameraUnderAnotherNameNeverReplacesABusyWorker) {
  Env env;
  for (bool busy : {true, false}) {
    auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
    {
      // An idle worker answers its status slowly, so the session's own
      // refresh is likely to hold it when the second name connects; that
      // refresh is no operation of the camera's.
      ScopedEnv exe("RUDIVEDAVA_EXECUTABLE", stand_in(env, busy ? "busy" : "idle", identity("sim:7", "S7"), busy, !busy));
      s.request(op(R"({"op":"connect","camera":"sim:5","timeout_ms":5000})"));
    }
    const auto first = s.worker_list().at(0).second->pid();
    ScopedEnv exe("RUDIVEDAVA_EXECUTABLE", stand_in(env, "second", identity("sim:7", "S7")));
    const auto again = [&] { return s.request(op(R"({"op":"connect","camera":"sim:6","timeout_ms":5000})")); };
    if (busy) {
      EXPECT_EQ(error_of(again),
                "sim:7 is already connected and busy; let its operation, recording or capture jobs finish, or "
                "disconnect it, before connecting it as 'sim:6'");
      EXPECT_EQ(s.worker_list().at(0).second->pid(), first);
    } else {
      EXPECT_NE(again()["worker_pid"].get<std::uint32_t>(), first);  // an idle one is replaced
    }
    EXPECT_EQ(s.worker_list().size(), 1u);
    s.shutdown();
  }
}

TEST(SessionWithWorkers, CameraIdsLeaveTheSessionWithoutTheirSignInAndStillNameTheirCamera) {
  Env env;
  const std::string id = "rtsp://user:secret@127.0.0.1:1/live";
  const std::string shown = "rtsp://<redacted>@127.0.0.1:1/live";
  ScopedEnv exe("RUDIVEDAVA_EXECUTABLE", stand_in(env, "rtsp", identity(id, "R1")));
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  auto c = s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  EXPECT_EQ(c["connected"]["id"], shown);
  EXPECT_EQ(s.worker_list().at(0).first, id);  // the session's own key is the full id

  for (const auto& snap : {s.snapshot(), s.stored()}) {
    ASSERT_EQ(snap.cameras.size(), 1u);
    EXPECT_EQ(snap.cameras[0].info.id, shown);
    EXPECT_EQ(snap.connected->id, shown);
    EXPECT_EQ(snap.active_camera, shown);
  }
  auto status = s.request(op(R"({"op":"status"})"));
  EXPECT_EQ(status.dump().find("secret"), std::string::npos);
  // The id as shown names the camera.
  auto targeted = s.request_to_as(shown, op(R"({"op":"status"})"), ActivityOrigin::client,
                                  SessionActor::process(ProcessRole::command_line));
  EXPECT_EQ(targeted["target_camera"], shown);
  EXPECT_EQ(targeted.dump().find("secret"), std::string::npos);
  auto selected = s.request(op(fmt::format(R"({{"op":"select","camera":"{}"}})", shown)));
  EXPECT_EQ(selected["active_camera"], shown);
  EXPECT_EQ(error_of([&] {
              s.request_to_as("rtsp://other:pw@127.0.0.2/x", op(R"({"op":"status"})"), ActivityOrigin::client,
                              SessionActor::process(ProcessRole::command_line));
            }),
            "camera 'rtsp://<redacted>@127.0.0.2/x' not connected in this session");
  s.shutdown();
}

TEST(SessionWithWorkers, ConnectMatchesADiscoveredCameraByNameAndRefusesASignInItCannotUse) {
  Env env;
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  auto found = s.request(op(R"({"op":"discover","timeout_ms":300,"simulated":true})"));
  const std::string model = found["devices"][0]["model"].get<std::string>();
  std::string typed = model;
  for (auto& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  auto c = s.request(op(fmt::format(R"({{"op":"connect","camera":"{}","timeout_ms":5000}})", typed)));
  EXPECT_EQ(c["connected"]["id"], "sim:0");
  const auto logs = s.snapshot().logs;
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [&](const log::LogEntry& e) {
    return e.level == "info" && e.message == fmt::format("Using sim:0 for '{}' (matched its model)", typed);
  }));

  // A sign-in for a camera that takes none is refused before any worker starts.
  EXPECT_EQ(error_of([&] {
              s.request(op(R"({"op":"connect","camera":"sim:1","timeout_ms":5000,"login":{"user":"u","password":"p"}})"));
            }),
            "sign-in is supported for rtsp://, rtsps:// and onvif: cameras");
  EXPECT_EQ(s.worker_list().size(), 1u);
  s.shutdown();
}

TEST(SessionWithWorkers, ARefusedDisconnectKeepsTheCameraAndAnEndedWorkerStillLeaves) {
  Env env;
  ScopedEnv exe("RUDIVEDAVA_EXECUTABLE", stand_in(env, "stubborn", identity("sim:7", "S7")));
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  s.request(op(R"({"op":"connect","camera":"sim:7","timeout_ms":5000})"));
  EXPECT_EQ(error_of([&] { s.request(op(R"({"op":"disconnect"})")); }), "camera refused");
  EXPECT_EQ(s.worker_list().size(), 1u);
  EXPECT_EQ(s.active_camera(), "sim:7");
  const auto pid = static_cast<pid_t>(s.worker_list().at(0).second->pid());
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(rdv_fixtures::wait_for_exit(pid));
  EXPECT_NO_THROW(s.request(op(R"({"op":"disconnect"})")));  // an ended worker cannot refuse
  EXPECT_TRUE(s.worker_list().empty());
  EXPECT_FALSE(s.active_camera());
  s.shutdown();
}

TEST(SessionWithWorkers, WorkersFollowTheEfficiencyDecisionAtTheNextRefresh) {
  Env env;
  // A process whose environment asks for the efficient mode.
  runtime::Settings settings(efficiency::HostFacts{std::uint64_t{16} << 30, std::uint64_t{8} << 30, 8, false, false},
                             efficiency::Mode::Efficient);
  efficiency::State& state = settings.efficiency();
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), settings,
                                 rdv_fixtures::resources(), rdv_fixtures::ledgers());
  s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  auto mode = [&] {
    auto process = s.worker_list().at(0).second;
    std::lock_guard lock(process->mutex);
    return process->mode();
  };
  EXPECT_EQ(mode(), efficiency::Mode::Efficient);  // started in the mode in force
  state.configure(efficiency::Mode::Smooth);
  for (int i = 0; i < 100 && mode() != efficiency::Mode::Smooth; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(mode(), efficiency::Mode::Smooth);
  // The worker took the refresh line and still answers.
  EXPECT_FALSE(s.request(op(R"({"op":"get","feature":"Width"})")).is_null());
  s.shutdown();
}

TEST(SessionWithWorkers, ANamedSetupIsLoadedBeforeItReachesTheWorker) {
  Env env;
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  for (const char* line : {R"({"op":"setup_diff","name":"nosuch"})", R"({"op":"apply_setup","name":"nosuch"})"}) {
    const std::string message = error_of([&] { s.request(op(line)); });
    EXPECT_NE(message.find("nosuch"), std::string::npos) << message;
  }
  EXPECT_FALSE(s.request(op(R"({"op":"get","feature":"Width"})")).is_null());  // the worker is unharmed
  s.shutdown();
}

// A worker killed while its camera streams and runs a schedule: as soon as
// the session notices, the camera's record, its job, the activity record
// and the session log all say the worker has gone, as the jobs operation does.
TEST(SessionWithWorkers, AKilledWorkerIsShownAsGoneInStatusActivityAndLog) {
  Env env;
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"));
  s.request(op(R"({"op":"start"})"));
  s.request(op(R"({"op":"schedule","output":")" + (env.dir.path() / "jobs").string() +
               R"(/","count":100,"timeout_ms":1000,"format":"png","first_at_ms":)" +
               std::to_string(scheduling::now_ms() + 3'600'000) + R"(,"interval_ms":1000})"));
  ASSERT_TRUE(rdv_fixtures::wait_for([&] {
    const auto cameras = s.snapshot().cameras;
    return cameras.size() == 1 && cameras[0].streaming && cameras[0].jobs.size() == 1;
  }));
  const auto pid = static_cast<pid_t>(s.worker_list().at(0).second->pid());
  ASSERT_EQ(::kill(pid, SIGKILL), 0);

  // The refresh pass notices within a few passes.
  SessionSnapshot seen;
  ASSERT_TRUE(rdv_fixtures::wait_for([&] {
    seen = s.snapshot();
    return seen.cameras.size() == 1 && seen.cameras[0].last_error;
  }, std::chrono::seconds(10)));
  const CameraSnapshot& camera = seen.cameras[0];
  EXPECT_EQ(camera.last_error, "camera worker exited; disconnect and reconnect");
  EXPECT_FALSE(camera.streaming);
  EXPECT_FALSE(seen.streaming);
  ASSERT_EQ(camera.jobs.size(), 1u);
  EXPECT_EQ(camera.jobs[0].status, scheduling::JobStatus::cancelled);
  EXPECT_EQ(camera.jobs[0].error, "camera worker exited before schedule completed");
  const auto job = std::find_if(seen.activity.begin(), seen.activity.end(),
                                [](const activity::SessionActivity& a) { return a.job.has_value(); });
  ASSERT_NE(job, seen.activity.end());
  EXPECT_EQ(job->job->status, scheduling::JobStatus::cancelled);
  EXPECT_EQ(job->job->error, "camera worker exited before schedule completed");
  const std::string logged = "[sim:0] camera worker exited (signal: 9); disconnect and reconnect";
  EXPECT_EQ(std::count_if(seen.logs.begin(), seen.logs.end(),
                          [&](const log::LogEntry& e) { return e.level == "error" && e.message == logged; }),
            1);
  EXPECT_EQ(error_of([&] { s.request(op(R"({"op":"jobs"})")); }), "camera worker exited; disconnect and reconnect");
  s.shutdown();
}

}  // namespace
}  // namespace rudivedava::session
