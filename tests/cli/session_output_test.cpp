// The texts people read after session and camera commands.

#include <gtest/gtest.h>

#include "cli/cli_parse.hpp"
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

TEST(StatusText, OneCameraSeveralCamerasAndNone) {
  EXPECT_EQ(human::status_text(json::Value::object(), std::nullopt),
            "Session temporary\nUse status --json for full state, jobs for captures, and history for undo/redo.\n");
  EXPECT_EQ(human::status_text(parse(R"({"connected":{"id":"sim:0"},"streaming":true,"fps":29.97,"frames":12})"), "bench"),
            "Session bench\nCamera sim:0: streaming, 30.0 fps, 12 frames\n"
            "Use status --json for full state, jobs for captures, and history for undo/redo.\n");
  EXPECT_EQ(human::status_text(parse(R"({"cameras":[]})"), "bench"),
            "Session bench\n"
            "CAMERA                       STATE           FPS     FRAMES OUTPUT\n"
            "No cameras connected. Use rudivedava connect ID, or add --camera ID to capture/record commands.\n"
            "Use status --json for full state, jobs for captures, and history for undo/redo.\n");
  const auto two = parse(R"({"active_camera":"sim:1","cameras":[
      {"info":{"id":"sim:0"},"fps":30,"frames":12.0,"forwarding":"rtsp://h/s"},
      {"info":{"id":"sim:1"},"streaming":true,"fps":29.97,"frames":7,"last_error":"lost link"}]})");
  EXPECT_EQ(human::status_text(two, "bench"),
            "Session bench\n"
            "CAMERA                       STATE           FPS     FRAMES OUTPUT\n"
            "sim:0                        idle           30.0          0 rtsp://h/s\n"
            "sim:1                        streaming      30.0          7  (session default)\n"
            "  Last error: lost link\n"
            "Use status --json for full state, jobs for captures, and history for undo/redo.\n");
  json::Value one = two;
  one["target_camera"] = "sim:0";
  EXPECT_EQ(human::status_text(one, "bench").find("sim:1"), std::string::npos);
}

TEST(StatusText, ALastErrorSaysWhenAndFromWhichRequest) {
  // Logged on 2025-01-02 at 10:20:30 local time (UTC+1); the date shows
  // because that day is long past.
  const std::string stamp = R"({"unix_ms":1735809630000,"utc_offset_seconds":3600})";
  const auto result = [&](std::string_view activity, std::string_view message) {
    return parse(std::string(R"({"cameras":[{"info":{"id":"sim:0"},"last_error":"unknown GenICam feature X"}],"activity":[)") +
                 std::string(activity) + R"(],"logs":[{"level":"error","message":")" + std::string(message) +
                 R"(","timestamp":)" + stamp + "}]}");
  };
  const std::string failed =
      R"({"camera":"sim:0","state":"failed","label":"Execute X","detail":"unknown GenICam feature X"})";
  const struct {
    json::Value result;
    std::string line;
  } cases[] = {
      {result(failed, "[sim:0] unknown GenICam feature X"),
       "  Last error (Execute X, 2025-01-02 10:20:30): unknown GenICam feature X\n"},
      // A fault of the stream has no request behind it.
      {result("", "[sim:0] unknown GenICam feature X"), "  Last error (2025-01-02 10:20:30): unknown GenICam feature X\n"},
      // Another camera's request and log entry say nothing of this one.
      {result(R"({"camera":"sim:1","state":"failed","label":"Execute X","detail":"unknown GenICam feature X"})",
              "[sim:1] unknown GenICam feature X"),
       "  Last error: unknown GenICam feature X\n"},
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
  EXPECT_EQ(human::select_text(json::Value::object()), "CLI calls without --camera now use no camera.\n");
  EXPECT_EQ(human::cancel_text(record<replies::CancelReply>(parse(R"({"cancelled":3})"))), "Cancelled capture job 3.\n");
}

TEST(FeaturesText, CameraLineThenOneLinePerFeature) {
  const auto result = parse(R"({"camera":{"id":"sim:0","vendor":" ","model":"Pattern","serial":"","transport":"simulator",
      "profile":{"kind":"area_scan","capabilities":["exposure",3,"gain"]}},
      "features":[{"name":"ExposureTime","value":5000},{"name":"Gain"},{"name":"Width","value":"x","error":"locked"}]})");
  EXPECT_EQ(human::features_text(rdv_fixtures::families(), result),
            "sim:0 · Pattern · Simulator · area_scan\n"
            "Capabilities: exposure, gain\n"
            "ExposureTime                       5000\n"
            "Gain                               \n"
            "Width                              x  (locked)\n");
  EXPECT_TRUE(feature_name_matches("gain", parse(R"({"name":"DigitalGain"})")));
  EXPECT_FALSE(feature_name_matches("gain", parse(R"({"name":"ExposureTime"})")));
}

TEST(JournalText, UndoRedoAndHistoryDefaults) {
  EXPECT_EQ(human::undo_text(session::ReplayReply{}, false), "Undid change\n");
  EXPECT_EQ(human::undo_text(session::ReplayReply{.redone = "Set Gain"}, true), "Redid Set Gain\n");
  EXPECT_EQ(human::history_text(parse(R"({"camera":"sim:0","history":{"undo":null}})")),
            "Camera sim:0\nUndo: Nothing to undo\nRedo: Nothing to redo\n");
}

TEST(ActivityText, EntriesWithTheirDefaultsAndDetailLines) {
  EXPECT_EQ(human::activity_text(json::Value::object()), "Session activity · revision null\n");
  const auto result = parse(R"({"revision":9,"activity":[
      {"id":42,"actor":{"name":"alice"},"camera":"sim:0","state":"running","job":{"status":"pending"},"label":"Capture",
       "detail":"first\r\n\r\nthird\n"},
      {"state":7}]})");
  EXPECT_EQ(human::activity_text(result),
            "Session activity · revision 9\n"
            "#42 · alice · sim:0 · pending · Capture\n"
            "  first\n"
            "  \n"
            "  third\n"
            "#null · Participant · session · updated · \n");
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
  const auto mixed = parse(R"([{"id":"sim:0","transport":"simulator"},{"id":"v4l2:/dev/video0","model":"Capture screen 1"},
      {"id":"gige:1","transport":"gig_e"}])");
  EXPECT_EQ(human::discovery(families, mixed, human::SourceKind::cameras),
            std::vector<std::string>{"Next: rudivedava --camera gige:1 capture -o 'shot-{seq}.png'   (or open the desktop app: rudivedava)"});
  const auto sims = parse(R"([{"id":"sim:0","transport":"simulator"}])");
  EXPECT_EQ(human::discovery(families, sims, human::SourceKind::cameras).size(), 2u);
  EXPECT_EQ(human::discovery(families, sims, human::SourceKind::host_cameras).size(), 1u);
  EXPECT_EQ(human::discovery(families, parse(R"([{"endpoint":"http://u:p@h/onvif"}])"), human::SourceKind::onvif),
            std::vector<std::string>{"Next: rudivedava onvif resolve 'http://<redacted>@h/onvif' --username USER --password PASS"});
  EXPECT_TRUE(human::discovery(families, json::Value::array(), human::SourceKind::scanners).empty());
}

TEST(SmallReaders, StatusOrStateAndSessionFlag) {
  EXPECT_EQ(status_or_state(std::nullopt, parse(R"({"state":"failed"})")), "failed");
  EXPECT_EQ(session_flag("bench"), "--session bench ");
  EXPECT_EQ(session_flag("lab bench"), "--session 'lab bench' ");
}

// The rows of commands whose reply has a record print from the record: a
// reply that does not read as it fails naming the operation, and prints
// nothing.
TEST(TypedReplies, ARowsPrinterReadsItsOperationsRecord) {
  const struct {
    std::vector<std::string> args;
    const char* reply;
    const char* word;
  } cases[] = {
      {{"jobs"}, R"({"jobs":[{"id":"seven"}]})", "jobs"},
      {{"jobs"}, R"({})", "jobs"},
      {{"cancel", "3"}, R"({"cancelled":"3"})", "cancel_job"},
      {{"undo"}, R"({"undone":"Set Gain"})", "undo"},
      {{"redo"}, R"({"redone":5})", "redo"},
      {{"stop-forward"}, R"({"stats":null})", "stop_forward"},
      {{"connect", "sim:0"}, R"({"connected":{"id":5},"worker_pid":7})", "connect"},
      {{"network-scan"}, R"({"network_scan":[]})", "network_scan"},
      {{"features"}, R"({"features":[{"name":"Gain"}]})", "features"},
  };
  for (const auto& c : cases) {
    const Invocation cli = parsed(c.args);
    const std::string error = rdv_fixtures::error_of([&] { row_of(*cli.command).print(cli, parse(c.reply)); });
    EXPECT_TRUE(error.starts_with(std::string("the session answered ") + c.word + " with a reply this program cannot read"))
        << c.reply << ": " << error;
  }
}

}  // namespace
}  // namespace rudivedava::cli
