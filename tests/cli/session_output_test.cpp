// The texts people read after session and camera commands.

#include <gtest/gtest.h>

#include <limits>

#include "cli/bad_replies.hpp"
#include "cli/cli_parse.hpp"
#include "cli/command_output.hpp"
#include "cli/rows.hpp"
#include "cli/session_output.hpp"
#include "fixtures/error_of.hpp"
#include "json/codecs.hpp"
#include "json/json.hpp"
#include "fixtures/owner.hpp"

namespace rudivedava::cli {
namespace {

json::Value parse(std::string_view text) { return json::parse(text); }

// The record of a reply that carries the keys a case names, every other
// key at its default.
template <class R>
R record(const json::Value& given) {
  json::Value v = json::value_of(R{});
  for (auto it = given.begin(); it != given.end(); ++it) v[it.key()] = *it;
  return json::read_value<R>(v);
}

std::vector<scheduling::CaptureJob> job_list(std::string_view text) {
  std::vector<scheduling::CaptureJob> jobs;
  for (const auto& j : parse(text)) jobs.push_back(record<scheduling::CaptureJob>(j));
  return jobs;
}

session::CameraSnapshot camera_state(std::string id) {
  session::CameraSnapshot c;
  c.info.id = std::move(id);
  return c;
}

session::StatusReply two_cameras() {
  session::StatusReply s;
  s.active_camera = "sim:1";
  s.cameras = {camera_state("sim:0"), camera_state("sim:1")};
  s.cameras[0].fps = 30;
  s.cameras[0].forwarding = "rtsp://h/s";
  s.cameras[1].streaming = true;
  s.cameras[1].fps = 29.97;
  s.cameras[1].frames = 7;
  s.cameras[1].last_error = "lost link";
  return s;
}

TEST(StatusText, SeveralCamerasOneAskedForAndNone) {
  EXPECT_EQ(human::status_text(session::StatusReply{}, std::nullopt),
            "Session temporary\n"
            "CAMERA                       STATE           FPS     FRAMES OUTPUT\n"
            "No cameras connected. Use rudivedava connect ID, or add --camera ID to capture/record commands.\n"
            "Use status --json for full state, jobs for captures, and history for undo/redo.\n");
  EXPECT_EQ(human::status_text(two_cameras(), "bench"),
            "Session bench\n"
            "CAMERA                       STATE           FPS     FRAMES OUTPUT\n"
            "sim:0                        idle           30.0          0 rtsp://h/s\n"
            "sim:1                        streaming      30.0          7  (session default)\n"
            "  Last error: lost link\n"
            "Use status --json for full state, jobs for captures, and history for undo/redo.\n");
  // A status of one camera, as the session writes it, lists that camera only.
  session::StatusReply one = two_cameras();
  one.target_camera = "sim:0";
  const auto written = session::read_reply<session::Status>(one.to_value());
  ASSERT_EQ(written.target_camera, "sim:0");
  EXPECT_EQ(human::status_text(written, "bench").find("sim:1"), std::string::npos);
  EXPECT_NE(human::status_text(written, "bench").find("sim:0 "), std::string::npos);
}

TEST(StatusText, ALastErrorSaysWhenAndFromWhichRequest) {
  // Logged on 2025-01-02 at 10:20:30 local time (UTC+1); the date shows
  // because that day is long past.
  const auto result = [&](std::optional<std::string> failed_on, std::string_view logged_as) {
    session::StatusReply s;
    s.cameras = {camera_state("sim:0")};
    s.cameras[0].last_error = "unknown GenICam feature X";
    if (failed_on) {
      session::activity::SessionActivity failed;
      failed.camera = *failed_on;
      failed.state = session::activity::ActivityState::failed;
      failed.label = "Execute X";
      failed.detail = "unknown GenICam feature X";
      s.activity = {failed};
    }
    s.logs = std::vector<session::log::LogEntry>{{{1735809630000, 3600}, "error", std::string(logged_as)}};
    return s;
  };
  const struct {
    session::StatusReply result;
    std::string line;
  } cases[] = {
      {result("sim:0", "[sim:0] unknown GenICam feature X"),
       "  Last error (Execute X, 2025-01-02 10:20:30): unknown GenICam feature X\n"},
      // A fault of the stream has no request behind it.
      {result(std::nullopt, "[sim:0] unknown GenICam feature X"),
       "  Last error (2025-01-02 10:20:30): unknown GenICam feature X\n"},
      // Another camera's request and log entry say nothing of this one.
      {result("sim:1", "[sim:1] unknown GenICam feature X"), "  Last error: unknown GenICam feature X\n"},
  };
  for (const auto& c : cases) {
    const std::string text = human::status_text(c.result, "bench");
    EXPECT_NE(text.find(" \n" + c.line), std::string::npos) << text;
  }
}

TEST(ConnectText, RedactsTheAddressAndShowsOnlyANewSerial) {
  const session::ConnectReply media{
      .connected = types::CameraInfo{.id = "rtsp://admin:secret@cam/live", .serial = "rtsp://admin:secret@cam/live"}};
  EXPECT_EQ(*human::connect_text(media, std::nullopt),
            "Connected camera (rtsp://<redacted>@cam/live).\n"
            "Next: rudivedava --camera 'rtsp://<redacted>@cam/live' capture -o 'shot-{seq}.png'   (or start live acquisition: "
            "rudivedava --camera 'rtsp://<redacted>@cam/live' start)\n");
  const session::ConnectReply gige{.connected = types::CameraInfo{.id = "gige:1", .model = "Blackfly", .serial = "S9"}};
  EXPECT_EQ(*human::connect_text(gige, "lab bench"),
            "Connected Blackfly (gige:1, S/N S9) in session lab bench.\n"
            "Next: rudivedava --session 'lab bench' --camera gige:1 capture -o 'shot-{seq}.png'   (or start live acquisition: "
            "rudivedava --session 'lab bench' --camera gige:1 start)\n");
  EXPECT_FALSE(human::connect_text(session::ConnectReply{}, std::nullopt));
  EXPECT_EQ(human::select_text(session::SelectReply{}), "CLI calls without --camera now use no camera.\n");
  EXPECT_EQ(human::select_text(session::SelectReply{"rtsp://u:p@cam/live"}),
            "CLI calls without --camera now use rtsp://<redacted>@cam/live.\n");
  EXPECT_EQ(human::cancel_text(record<replies::CancelReply>(parse(R"({"cancelled":3})"))), "Cancelled capture job 3.\n");
}

TEST(FeaturesText, CameraLineThenOneLinePerFeature) {
  types::CameraInfo camera{.id = "sim:0", .transport = types::Transport::of("simulator"), .vendor = " ", .model = "Pattern"};
  camera.profile.kind = camera_profile::CameraKind::area_scan;
  camera.profile.capabilities = {camera_profile::CameraCapability::exposure, camera_profile::CameraCapability::gain};
  const std::vector<genicam::FeatureInfo> features{
      {.name = "ExposureTime", .value = json::Value(5000)},
      {.name = "AcquisitionStart"},
      {.name = "Width", .value = json::Value("x"), .error = "locked"},
  };
  EXPECT_EQ(human::info_text(rdv_fixtures::families(), camera, features),
            "sim:0 · Pattern · Simulator · area_scan\n"
            "Capabilities: exposure, gain\n"
            "ExposureTime                       5000\n"
            "AcquisitionStart                   null\n"
            "Width                              x  (locked)\n");
  EXPECT_EQ(human::info_text(rdv_fixtures::families(), std::nullopt, {}), "");
  EXPECT_EQ(human::features_text(parse(R"({"features":[{"name":"Gain","value":2.5}]})")),
            "Gain                               2.5\n");
  // Entries read loosely: a null value prints as null, an absent one as
  // nothing, and an entry or member of another shape as an empty one.
  const struct {
    const char* list;
    const char* text;
  } loose[] = {
      {R"([{"name":"A","value":null},{"name":"B","error":"gone"}])",
       "A                                  null\nB                                    (gone)\n"},
      {R"([3,{"name":7,"value":"x","error":false}])",
       "                                   \n                                   x\n"},
      {R"({"name":"A"})", ""},
  };
  for (const auto& c : loose) {
    EXPECT_EQ(human::features_text(parse(std::string(R"({"features":)") + c.list + "}")), c.text) << c.list;
  }
  EXPECT_FALSE(print_feature_list(parsed({"get", "Gain"}), parse(R"({"features":{"name":"A"}})")));
  EXPECT_TRUE(feature_name_matches("gain", "DigitalGain"));
  EXPECT_FALSE(feature_name_matches("gain", "ExposureTime"));
}

TEST(JournalText, UndoRedoAndHistoryDefaults) {
  EXPECT_EQ(human::undo_text(session::ReplayReply{}, false), "Undid change\n");
  EXPECT_EQ(human::undo_text(session::ReplayReply{.redone = "Set Gain"}, true), "Redid Set Gain\n");
  EXPECT_EQ(human::history_text("sim:0", replies::CameraHistoryStatus{}),
            "Camera sim:0\nUndo: Nothing to undo\nRedo: Nothing to redo\n");
}

TEST(ActivityText, EntriesWithTheirDefaultsAndDetailLines) {
  EXPECT_EQ(human::activity_text(session::ActivityReply{}), "Session activity · revision 0\n");
  session::activity::SessionActivity capture;
  capture.id = 42;
  capture.actor = {"cli:1", "alice"};
  capture.camera = "sim:0";
  capture.state = session::activity::ActivityState::running;
  capture.job = session::activity::ActivityJob{.status = scheduling::JobStatus::pending};
  capture.label = "Capture";
  capture.detail = "first\r\n\r\nthird\n";
  session::activity::SessionActivity of_session;
  of_session.id = 43;
  of_session.actor = {"cli:2", "bob"};
  of_session.state = session::activity::ActivityState::succeeded;
  of_session.label = "Discover";
  EXPECT_EQ(human::activity_text(session::ActivityReply{9, {capture, of_session}}),
            "Session activity · revision 9\n"
            "#42 · alice · sim:0 · pending · Capture\n"
            "  first\n"
            "  \n"
            "  third\n"
            "#43 · bob · session · succeeded · Discover\n");
}

TEST(CameraControlText, StreamAutoAndMemoryReplies) {
  const replies::ChangeSummary change{.camera = "sim:0", .label = "Start stream"};
  const replies::CameraHistoryStatus history{.undo = "Start stream"};
  EXPECT_EQ(human::stream_text(session::StreamReply{}), "Streaming: no\n");
  EXPECT_EQ(human::stream_text(session::StreamReply{.streaming = true, .camera_change = change, .history = history}),
            "Camera:    sim:0\nStreaming: yes\nNext undo: Start stream\n");

  EXPECT_EQ(human::auto_text(session::AutoReply{}, true, false), "Auto mode: off (it was not on; nothing changed)\n");
  EXPECT_EQ(human::auto_text(session::AutoReply{.camera_change = change}, true, true),
            "Camera:    sim:0\nAuto mode: off (the values from before automatic control are back)\n");
  // A range open at one end is no limit worth naming.
  const auto_::AutoStatus on{.strategy = "software", .state = "converging", .exposure_us = 900, .gain_db = 3,
                             .exposure_limits_us = auto_::Limits{10, 20000},
                             .gain_limits_db = auto_::Limits{0, std::numeric_limits<double>::infinity()},
                             .brightness = 0.4, .managed = {"ExposureTime", "Gain"}, .notes = {"n"}};
  EXPECT_EQ(human::auto_text(session::AutoReply{.auto_ = on}, false, false),
            "Auto mode:  converging (software)\n"
            "Manages:    ExposureTime, Gain\n"
            "Exposure:   900.0 µs, limits 10.0 to 20000.0 µs\n"
            "Gain:       3.0 dB\n"
            "Balance:    0.50 (0 favours image quality, 1 frame rate)\n"
            "Brightness: 0.400\n"
            "Note:       n\n");

  std::vector<std::uint8_t> bytes(18);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 15);
  EXPECT_EQ(human::memory_read_text(session::MemoryReadReply{.address = 16, .data = bytes}),
            "0x00000010  00 0f 1e 2d 3c 4b 5a 69 78 87 96 a5 b4 c3 d2 e1\n"
            "0x00000020  f0 ff\n");
  EXPECT_EQ(human::memory_read_text(session::MemoryReadReply{.address = 16}), "No bytes read at 0x00000010.\n");
  EXPECT_EQ(human::memory_write_text(session::MemoryWriteReply{.address = 4096, .written = 1, .history_unavailable = "raw"}),
            "Wrote 1 byte at 0x00001000.\nNot undoable: raw\n");
}

TEST(JobsTable, EmptyListsJobsAndErrors) {
  EXPECT_EQ(summary::jobs({}, std::nullopt, 0),
            "No capture jobs. Schedule one with: rudivedava --camera ID capture -n 10 --interval 1s -o 'frame-{seq}.png'\n");
  EXPECT_EQ(summary::jobs({}, "lab bench", 0),
            "No capture jobs in session 'lab bench'. Schedule one with: rudivedava --session 'lab bench' --camera ID capture -n 10 "
            "--interval 1s -o 'frame-{seq}.png'\n");
  const auto jobs = job_list(R"([{"id":1,"status":"pending","count":0,"captured":5,"next_at_ms":500,"output":"f/"},
      {"id":2,"status":"complete","count":3,"captured":3,"output":"a.png","error":"disk"}])");
  EXPECT_EQ(summary::jobs(jobs, std::nullopt, 1000),
            "ID    STATUS     PROGRESS   NEXT      OUTPUT\n"
            "1     pending    5/∞        now       f/\n"
            "2     complete   3/3        -         a.png\n"
            "      Error: disk\n"
            "pending and running jobs are active: pending waits for its next shot, running is taking one.\n");
  // Only finished jobs: nothing to explain.
  EXPECT_EQ(summary::jobs(job_list(R"([{"id":2,"status":"cancelled","count":3,"captured":1,"output":"a/"}])"), std::nullopt, 0),
            "ID    STATUS     PROGRESS   NEXT      OUTPUT\n"
            "2     cancelled  1/3        -         a/\n");
}

TEST(DiscoveryHints, SuggestARealCameraAndSayWhenNoneAnswered) {
  const auto& families = rdv_fixtures::families();
  const auto camera = [](std::string id, types::Transport transport) {
    return human::device_of(types::CameraInfo{.id = std::move(id), .transport = transport});
  };
  const human::Device sim = camera("sim:0", types::Transport::of("simulator"));
  const std::vector<human::Device> mixed = {sim, human::Device{.id = "v4l2:/dev/video0", .model = "Capture screen 1"},
                                            camera("gige:1", types::Transport::of("gig_e"))};
  EXPECT_EQ(human::discovery(families, mixed, human::SourceKind::cameras),
            std::vector<std::string>{"Next: rudivedava --camera gige:1 capture -o 'shot-{seq}.png'   (or open the desktop app: rudivedava)"});
  const std::vector<human::Device> sims = {sim};
  EXPECT_EQ(human::discovery(families, sims, human::SourceKind::cameras).size(), 2u);
  EXPECT_EQ(human::discovery(families, sims, human::SourceKind::host_cameras).size(), 1u);
  EXPECT_EQ(human::discovery(families, {human::device_of(onvif::OnvifDevice{.endpoint = "http://u:p@h/onvif"})},
                             human::SourceKind::onvif),
            std::vector<std::string>{
                "Next: rudivedava onvif resolve 'http://<redacted>@h/onvif' --username USER --password PASS"});
  EXPECT_TRUE(human::discovery(families, {}, human::SourceKind::scanners).empty());
}

TEST(SmallReaders, SessionFlag) {
  EXPECT_EQ(session_flag("bench"), "--session bench ");
  EXPECT_EQ(session_flag("lab bench"), "--session 'lab bench' ");
}

// The rows of commands whose reply has a record print from the record: a
// reply that does not read as it fails naming the operation, and prints
// nothing.
TEST(TypedReplies, ARowsPrinterReadsItsOperationsRecord) {
  for (const auto& c : kBadReplies) {
    const Invocation cli = parsed(c.args);
    const std::string error = rdv_fixtures::error_of([&] { row_of(*cli.command).print(cli, parse(c.reply)); });
    EXPECT_TRUE(error.starts_with(std::string("the session answered ") + c.word + " with a reply this program cannot read"))
        << c.reply << ": " << error;
  }

  // The replies no row prints, read as their records where the command line
  // shows them (`rpc`, `xml`).
  const struct {
    std::string (*read)(const json::Value&);
    const char* reply;
    const char* word;
  } unprinted[] = {
      {[](const json::Value& r) {
         return rdv_fixtures::error_of([&] { (void)session::read_reply<session::SetMany>(r); });
       },
       R"({"values":[{"value":1}]})", "set_many"},
      {[](const json::Value& r) {
         return rdv_fixtures::error_of([&] { (void)session::read_reply<session::Execute>(r); });
       },
       R"({"executed":"UserSetLoad","history_unavailable":false})", "execute"},
      {[](const json::Value& r) {
         return rdv_fixtures::error_of([&] { (void)session::read_reply<session::OptimizeNetwork>(r); });
       },
       R"({"tuning":{"packet_size":"jumbo"}})", "optimize_network"},
      {[](const json::Value& r) { return rdv_fixtures::error_of([&] { (void)session::read_reply<session::Xml>(r); }); },
       R"({"xml":null})", "xml"},
  };
  for (const auto& c : unprinted) {
    const std::string error = c.read(parse(c.reply));
    EXPECT_TRUE(error.starts_with(std::string("the session answered ") + c.word + " with a reply this program cannot read"))
        << c.reply << ": " << error;
  }
}

}  // namespace
}  // namespace rudivedava::cli
