// The texts people read after a capture, a recording and serve's start.

#include "cli/capture_summary.hpp"

#include <gtest/gtest.h>

#include "cli/cli_parse.hpp"
#include "cli/command_output.hpp"
#include "cli/rows.hpp"
#include "fixtures/error_of.hpp"
#include "json/codecs.hpp"
#include "json/json.hpp"
#include "replies/capture.hpp"
#include "replies/forward.hpp"
#include "scheduling/jobs.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::cli::summary {
namespace {

json::Value doc(const std::string& text) { return json::parse(text); }

// The record of a reply that carries the keys a case names, every other
// key at its default.
template <class R>
R record(const json::Value& given) {
  json::Value v = json::value_of(R{});
  for (auto it = given.begin(); it != given.end(); ++it) v[it.key()] = *it;
  return json::read_value<R>(v);
}

scheduling::CaptureJob job(const std::string& text) { return record<scheduling::CaptureJob>(doc(text)); }
replies::ForwardReply started(const std::string& text) { return record<replies::ForwardReply>(doc(text)); }

replies::CaptureReply saved_value(json::Value v) {
  if (auto frames = v.find("frames"); frames != v.end()) {
    for (auto& frame : *frames) frame = json::value_of(record<replies::CapturedFrame>(frame));
  }
  return record<replies::CaptureReply>(v);
}
replies::CaptureReply saved(const std::string& text) { return saved_value(doc(text)); }

// A recording this command started (the reply's keys) and saw end ("stopped").
std::pair<std::string, std::vector<std::string>> recorded(const std::string& text, std::uint64_t now_ms) {
  const json::Value v = doc(text);
  const replies::ForwardReply reply = record<replies::ForwardReply>(v);
  return recording("out.mp4", &reply, json::read_value<ForwardEnd>(*v.find("stopped")), now_ms);
}

TEST(CaptureSummaries, FinishedAndScheduledJobs) {
  EXPECT_EQ(capture(job(R"({"captured":0,"count":5,"error":"camera gone"})")), "Saved 0 frames.\n");
  EXPECT_EQ(
      capture(job(R"({"captured":10,"count":10,"last_file":"/captures/day/shot-000010.png","skipped":1,"retries":0})")),
      "Captured 10 of 10 frames → /captures/day/ (last: shot-000010.png) · 1 skipped\n");
  EXPECT_EQ(capture(job(R"({"captured":2,"count":3,"retries":2,"error":"timed out"})")),
            "Captured 2 of 3 frames · 2 retried\nError: timed out\n");
  EXPECT_EQ(capture(job(R"({"status":"cancelled","captured":8,"count":20,"last_file":"/tl/frame-000008.png"})")),
            "Cancelled after 8 of 20 frames → /tl/ (last: frame-000008.png)\n");
  EXPECT_EQ(capture(job(R"({"status":"cancelled","captured":0,"count":20})")),
            "Cancelled before any frame was saved.\n");

  EXPECT_EQ(schedule(job(R"({"id":7,"count":1,"interval_ms":1500,"output":"frames/"})"), std::string("cam 1"), "lab"),
            "Scheduled job 7 on cam 1: 1 frame every 1500ms → frames/\n"
            "Watch: rudivedava --session lab --camera 'cam 1' jobs   Cancel: rudivedava --session lab --camera 'cam 1' "
            "cancel 7\n");
  EXPECT_EQ(schedule(job(R"({"id":8,"count":0,"interval_ms":2000,"output":"x/"})"), std::nullopt, "lab bench"),
            "Scheduled job 8: until cancelled every 2s → x/\n"
            "Watch: rudivedava --session 'lab bench' jobs   Cancel: rudivedava --session 'lab bench' cancel 8\n");
}

// A camera selected by an address with a password: the commands printed for
// copying carry the redacted id, which still selects the camera.
TEST(CaptureSummaries, CameraAddressesArePrintedRedacted) {
  const std::optional<std::string> camera = "rtsp://u:pw123@127.0.0.1/x";
  EXPECT_EQ(schedule(job(R"({"id":3,"count":2,"interval_ms":1000,"output":"f/"})"), camera, "lab"),
            "Scheduled job 3 on rtsp://<redacted>@127.0.0.1/x: 2 frames every 1s → f/\n"
            "Watch: rudivedava --session lab --camera 'rtsp://<redacted>@127.0.0.1/x' jobs   Cancel: rudivedava "
            "--session lab --camera 'rtsp://<redacted>@127.0.0.1/x' cancel 3\n");
  EXPECT_EQ(forwarding("run.mkv", started(R"({"path":"/rec/run.mkv"})"), "lab", camera),
            "Recording to /rec/run.mkv in session lab. Stop it with: rudivedava --session lab --camera "
            "'rtsp://<redacted>@127.0.0.1/x' stop-forward\n");
}

TEST(CaptureSummaries, SavedFiles) {
  EXPECT_EQ(saved_files(saved(R"({"files":["/data/cam/a.png"],"frames":[{"width":1920,"height":1080,
                                 "pixel_format_name":"Mono8","file_bytes":2516582}]})")),
            "Saved /data/cam/a.png · 1920×1080 Mono8 · 2.4 MiB\n");
  // No format name or code leaves the size alone; a size the result does
  // not carry and the file system cannot give drops the size piece.
  EXPECT_EQ(saved_files(saved(R"({"files":["/nonexistent/rdv/a.png"],"frames":[{"width":1920,"height":1080}]})")),
            "Saved /nonexistent/rdv/a.png · 1920×1080\n");

  json::Value twelve = doc(R"({"files":[],"frames":[]})");
  for (int i = 1; i <= 12; ++i) {
    twelve["files"].push_back("/data/cam/f" + std::to_string(i) + ".png");
    twelve["frames"].push_back(json::Value{{"file_bytes", 1024u}});
  }
  EXPECT_EQ(saved_files(saved_value(twelve)),
            "Saved 12 PNG frames · 12 KiB → /data/cam/\n  f1.png\n  f2.png\n  f3.png\n  … 8 more\n  f12.png\n");
  EXPECT_EQ(saved_files(saved(R"({"files":["/d/a.png","/d/sub/b.jpg"],"frames":[{"file_bytes":1},{"file_bytes":1}]})")),
            "Saved 2 frames · 2 B → /d/\n  a.png\n  sub/b.jpg\n");
  EXPECT_TRUE(saved_files(saved(R"({"files":["/d/a.jpg","/d/b.JPEG"],"frames":[{"file_bytes":1},{"file_bytes":1}]})"))
                  .starts_with("Saved 2 JPEG frames"));
  EXPECT_EQ(
      saved_files(saved(R"({"files":["/d/a.png","/d/b.png"],"frames":[{"file_bytes":1},{"file_bytes":1}],"count":300,
                                 "interrupted":true})")),
      "Saved 2 PNG frames · 2 B → /d/\n  a.png\n  b.png\nInterrupted after 2 of 300 frames.\n");
  EXPECT_EQ(saved_files(saved(R"({"files":[],"frames":[],"count":5,"interrupted":true})")),
            "Saved no files.\nInterrupted after 0 of 5 frames.\n");
  EXPECT_EQ(saved_files(saved(R"({"files":[],"destination":"lab","context":{"site":"north","run":"7"}})")),
            "Saved no files.\nDestination: lab\nTags: run=7 site=north\n");
}

TEST(CaptureSummaries, ForwardingAndRecordings) {
  EXPECT_EQ(forwarding("run.mkv", started(R"({"path":"/rec/run.mkv"})"), "lab", std::nullopt),
            "Recording to /rec/run.mkv in session lab. Stop it with: rudivedava --session lab stop-forward\n");
  EXPECT_EQ(forwarding("run.mkv", started(R"({"path":"/rec/run.mkv"})"), "lab", std::string("cam 1")),
            "Recording to /rec/run.mkv in session lab. Stop it with: rudivedava --session lab --camera 'cam 1' stop-forward\n");
  const std::string streamed = forwarding("rtsp://me:secret@host/live", started(R"({})"), "lab", std::nullopt);
  EXPECT_TRUE(streamed.starts_with("Streaming to ")) << streamed;
  EXPECT_EQ(streamed.find("secret"), std::string::npos) << streamed;

  auto [line, warnings] = recorded(R"({"since_ms":1000000,"until_ms":1030000,"path":"/v/out.mp4",
      "stopped":{"by":"duration","forwarding":null,"stats":{"written":900,"dropped":3,"late":1,"stalled":false}}})",
                                   2000000);
  EXPECT_EQ(line, "Recorded 30.0 s · 900 frames written (3 dropped, 1 late) → /v/out.mp4\n");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("3 frame(s) were dropped (1 because the encoder was still busy)")) << warnings[0];

  std::tie(line, warnings) = recorded(R"({"since_ms":1000,"stopped":{"forwarding":null,
      "stats":{"stalled":true,"error":"encoder exited","recording":{"path":"/v/r.mp4","bytes":2516582,
      "started_ms":5000,"ended_ms":17345}}}})",
                                      9000);
  EXPECT_EQ(line, "Recorded 12.3 s · 2.4 MiB → /v/r.mp4\n");
  EXPECT_EQ(warnings, std::vector<std::string>{"encoder exited"});

  // A stop someone asked for says who asked.
  const auto stopped = [](const std::string& request) {
    return recorded(R"({"path":"/v/r.mp4","stopped":{"by":"request","forwarding":null)" + request +
                        R"(,"stats":{"recording":{"path":"/v/r.mp4","started_ms":0,"ended_ms":4000}}}})",
                    0)
        .first;
  };
  EXPECT_EQ(stopped(R"(,"request":{"operation":"stop_forward","actor":"CLI 9"})"),
            "Recorded 4.0 s → /v/r.mp4\nStopped before its duration ended by stop-forward from CLI 9.\n");
  EXPECT_EQ(stopped(""), "Recorded 4.0 s → /v/r.mp4\nStopped before its duration ended.\n");
}

TEST(CaptureSummaries, ServeBanner) {
  EXPECT_EQ(serve_banner("bench", json::read_value<ServeReady>(doc(R"({"pid":42,"ready":true,"session":"bench"})"))),
            "Session bench is ready (pid 42). Try: rudivedava --session bench discover\nCtrl-C stops the session.\n");
  EXPECT_EQ(serve_banner("bench", json::read_value<ServeReady>(doc(R"({"pid":42,"remote_url":"http://127.0.0.1:8787/#access=x"})"))),
            "Session bench is ready (pid 42). Try: rudivedava --session bench discover\n"
            "Browser: http://127.0.0.1:8787/#access=x\nCtrl-C stops the session.\n");
}

// A reply that does not read as its operation's record is the session's
// fault: the printer prints nothing and names the operation it answered.
TEST(CaptureSummaries, RepliesThatDoNotReadAsTheirRecordFailNamingTheOperation) {
  const Invocation capture = parsed({"capture", "-o", "shot.png"});
  const Invocation forward = parsed({"forward", "-o", "run.mkv"});
  const struct {
    const Invocation& cli;
    bool (*print)(const Invocation&, const json::Value&);
    const char* reply;
    const char* word;
  } cases[] = {
      {capture, print_capture, R"({"files":[1],"frames":[],"count":1})", "capture"},
      {capture, print_capture, R"({"files":[],"frames":[]})", "capture"},
      {capture, print_capture, R"({"job":{"id":"seven"}})", "schedule"},
      {forward, print_forward, R"({"forwarding":3})", "forward"},
      {forward, print_forward, R"({"since_ms":1,"stopped":{"by":"duration"}})", "forward"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(rdv_fixtures::error_of([&] { c.print(c.cli, doc(c.reply)); })
                    .starts_with(std::string("the session answered ") + c.word + " with a reply this program cannot read"))
        << c.reply;
  }
  // A result without a capture's shape is left to the printer of shapes.
  EXPECT_FALSE(print_capture(capture, doc(R"({"job":3})")));
  EXPECT_FALSE(print_saved_files(doc(R"({"files":[{"path":"captures.csv"}]})")));
}

// Only a list of files or a job object makes a result a capture's reply.
TEST(CaptureSummaries, ResultsWithoutACapturesShapeAreLeftToOthers) {
  const Invocation capture = parsed({"capture", "-o", "shot.png"});
  for (const char* result : {R"({"files":"shot.png","frames":[],"count":1})", R"({"files":null,"job":[1]})",
                             R"({"files":{},"job":"seven"})", R"([{"files":[]}])", "null"}) {
    EXPECT_FALSE(print_capture(capture, doc(result))) << result;
    EXPECT_FALSE(print_saved_files(doc(result))) << result;
  }
}

// A stop's reply: nothing ran, a recording and its file, or a stream whose
// address the reply leaves out, with its counters and warnings.
TEST(CaptureSummaries, StopForwardSaysWhatEnded) {
  const auto stopped = [](const char* stats) {
    return human::stop_forward_text(
        session::read_reply<session::StopForward>(doc(std::string(R"({"forwarding":null,"stats":)") + stats + "}")), 0);
  };
  EXPECT_EQ(stopped("null"),
            (std::pair<std::string, std::vector<std::string>>{"Nothing was streaming or recording.\n", {}}));
  EXPECT_EQ(stopped(R"({"written":60,"dropped":0,"late":0,"stalled":false,"error":null,"encoder":"libx264",
                       "recording":{"path":"/v/a.mp4","bytes":2516582,"started_ms":1000,"ended_ms":3000}})")
                .first,
            "Recorded 2.0 s · 60 frames written (0 dropped, 0 late) · 2.4 MiB → /v/a.mp4\n");
  auto [text, warnings] = stopped(R"({"written":30,"dropped":2,"late":1,"stalled":true,"error":"encoder exited"})");
  EXPECT_EQ(text, "Stopped the stream · 30 frames sent (2 dropped, 1 late).\n");
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_TRUE(warnings[0].starts_with("2 frame(s) were dropped (1 because")) << warnings[0];
  EXPECT_EQ(warnings[1], "the camera sent no new frame for 2 s or more");
  EXPECT_EQ(warnings[2], "encoder exited");
}

// The end of a forwarding, whether the command line noted it beside a
// forward's reply or a stop's reply carries it, reads as its record: one
// with a member of the wrong type fails naming the operation, and the
// reader's words say what that member had to be.
TEST(CaptureSummaries, EndsThatDoNotReadFailNamingTheOperation) {
  const Invocation forward = parsed({"forward", "-o", "run.mkv"});
  const Invocation stop = parsed({"stop-forward"});
  const std::string started = R"("forwarding_id":"A","since_ms":1)";
  const struct {
    const Invocation& cli;
    std::string reply;
    const char* word;
    const char* fault;  // what the member's reader expected
  } cases[] = {
      {forward, "{" + started + R"(,"stopped":[1]})", "forward", "expected struct ForwardEnd"},
      {forward, "{" + started + R"(,"stopped":{"by":3}})", "forward", "expected a string"},
      {forward, "{" + started + R"(,"stopped":{"request":{"actor":7}}})", "forward", "expected a string"},
      {forward, "{" + started + R"(,"stopped":{"stats":{"written":"900"}}})", "forward", "expected u64"},
      {forward, "{" + started + R"(,"stopped":{"stats":{"stalled":1}}})", "forward", "expected a boolean"},
      {forward, "{" + started + R"(,"stopped":{"stats":{"recording":{"bytes":-1}}}})", "forward", "expected u64"},
      {stop, R"({"forwarding":null,"stats":7})", "stop_forward", "stats: invalid type: integer `7`"},
      {stop, R"({"forwarding":null,"stats":{"error":false}})", "stop_forward", "stats: invalid type: boolean"},
      {stop, R"({"forwarding":null,"stats":{"recording":{"path":5}}})", "stop_forward", "stats: invalid type: integer"},
      {stop, R"({"forwarding":null,"stats":{"recording":{"ended_ms":"soon"}}})", "stop_forward", "expected u64"},
  };
  for (const auto& c : cases) {
    const std::string error = rdv_fixtures::error_of([&] { row_of(*c.cli.command).print(c.cli, doc(c.reply)); });
    EXPECT_TRUE(
        error.starts_with(std::string("the session answered ") + c.word + " with a reply this program cannot read"))
        << c.reply << ": " << error;
    EXPECT_NE(error.find(c.fault), std::string::npos) << c.reply << ": " << error;
  }
}

}  // namespace
}  // namespace rudivedava::cli::summary
