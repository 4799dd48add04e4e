// Recordings and streams: the shared video settings, the size limit a
// recording always carries, stream URLs without secrets, and stopping.

#include <gtest/gtest.h>

#include "fixtures/tool_checks.hpp"
#include "fixtures/tool_context.hpp"

namespace rudivedava::tools::capture {
namespace {

using rdv_fixtures::camera_info;
using rdv_fixtures::check_step;
using rdv_fixtures::check_steps;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::fact;
using rdv_fixtures::issue_texts;
using rdv_fixtures::ops;
using rdv_fixtures::SnapshotBuilder;
using rdv_fixtures::tool_call;

ToolCall recording(const rdv_fixtures::Args& with) {
  ToolCall call = tool_call(
      "start_recording", R"({"camera":"cam-1","duration":null,"codec":null,"fps":null,"bitrate":null,"file_name":null,)"
                         R"("destination":null,"tags":null})");
  return rdv_fixtures::with_args(std::move(call), with);
}

ToolCall stream(std::string_view url, const rdv_fixtures::Args& with = {}) {
  ToolCall call = tool_call("stream_to_url",
                            R"({"camera":"cam-1","url":"","duration":null,"codec":null,"fps":null,"bitrate":null})");
  call.args["url"] = std::string(url);
  return rdv_fixtures::with_args(std::move(call), with);
}

ToolCall stop(std::string_view camera = "cam-1") {
  return tool_call("stop_recording", fmt::format(R"({{"camera":"{}"}})", camera));
}

context::Context one_camera() {
  SnapshotBuilder s;
  s.camera("cam-1");
  s.camera(camera_info("scan-1", types::Transport::of("scanner"), "Feeder"));
  return ContextBuilder().snapshot(s).build();
}

TEST(RecordingCheck, StopsWithinTheRecordingLimitWithoutADuration) {
  const auto ctx = one_camera();
  exec::PlanState state(ctx, exec::Audience::person);
  const auto checked = check_step(ctx, state, recording({{"bitrate", "4M"}}));
  EXPECT_EQ(issue_texts(checked),
            (std::vector<std::string>{
                "duration: Without a duration this recording stops after about 13 minutes. Set a duration to "
                "record longer.",
                "-: Keep Rudivedava open and this computer awake until 06:13. Photos missed during sleep are "
                "taken together on wake."}));
  EXPECT_EQ(fact(checked, "Stops after"), "≈ 13m (512 MiB limit)");
  EXPECT_EQ(checked.summary, "Record cam-1 for 13m.");
  const json::Value op = ops(checked).at(0)["command"];
  EXPECT_EQ(op["op"], "forward");
  EXPECT_EQ(op["duration_ms"], 780000);
  EXPECT_EQ(op["max_file_bytes"], 536870912);
  EXPECT_EQ(op["encoder"], "auto");
  EXPECT_EQ(op["codec"], "h264");
  EXPECT_TRUE(state.forwarding.contains("cam-1"));

  const auto minute = check_step(ctx, state, recording({{"camera", "scan-1"}, {"bitrate", "4M"}, {"duration", "1m"}}));
  EXPECT_EQ(ops(minute).at(0)["command"]["max_file_bytes"], 54525952);
  EXPECT_EQ(issue_texts(minute),
            std::vector<std::string>{"camera: Choose a video camera; a document scanner cannot record video."});

  const auto fast = check_step(ctx, state, recording({{"camera", "scan-1"}, {"bitrate", "100M"}}));
  EXPECT_EQ(
      issue_texts(fast).back(),
      "bitrate: Lower the bitrate so at least one minute fits in the 512 MiB recording limit, or set a duration.");
  EXPECT_TRUE(fast.commands.empty());
}

TEST(RecordingCheck, ChecksCodecRateAndBitrate) {
  auto ctx = one_camera();
  ctx.snapshot.cameras[0].fps = 28;
  ctx.media = context::MediaInfo::from_names(std::vector<std::string>{"libx264", "libx265"});
  struct Case {
    rdv_fixtures::Args args;
    std::vector<std::string> issues;
  };
  const std::vector<Case> cases{
      {{{"codec", "h265"}, {"fps", 30.8}, {"duration", "1m"}}, {}},
      {{{"fps", 31}, {"duration", "1m"}},
       {"fps: Simulator delivers about 28 fps; at 31 fps frames repeat and the video is not smoother."}},
      {{{"fps", 240.5}, {"duration", "1m"}},
       {"fps: Enter a frame rate from 0.1 to 240.",
        "fps: Simulator delivers about 28 fps; at 240.5 fps frames repeat and the video is not smoother."}},
      {{{"fps", 0.05}, {"duration", "1m"}}, {"fps: Enter a frame rate from 0.1 to 240."}},
      {{{"codec", "av1"}, {"duration", "1m"}},
       {"codec: Choose a codec with an available FFmpeg encoder; av1 has none."}},
      {{{"bitrate", "fast"}, {"duration", "1m"}},
       {"bitrate: Invalid forwarding bitrate; use a number with an optional k, M or G suffix (for example 4M).",
        "duration: Invalid forwarding bitrate; use a number with an optional k, M or G suffix (for example 4M)."}},
  };
  for (const auto& c : cases) {
    exec::PlanState state(ctx, exec::Audience::person);
    const auto checked = check_step(ctx, state, recording(c.args));
    EXPECT_EQ(issue_texts(checked), c.issues) << ::testing::PrintToString(checked.call.args.dump());
  }
  exec::PlanState state(ctx, exec::Audience::person);
  const auto hevc = check_step(ctx, state, recording({{"codec", "h265"}, {"duration", "1m"}}));
  EXPECT_EQ(hevc.call.args["codec"], "hevc");
  EXPECT_EQ(hevc.call.args["file_name"], "{camera}-{datetime}.mp4");

  auto no_ffmpeg = one_camera();
  no_ffmpeg.media = context::MediaInfo::unavailable("ffmpeg was not found");
  exec::PlanState without(no_ffmpeg, exec::Audience::person);
  EXPECT_EQ(issue_texts(check_step(no_ffmpeg, without, recording({{"duration", "1m"}}))).at(0),
            "codec: Install FFmpeg before recording or streaming video.");
}

TEST(RecordingCheck, RefusesASecondRecordingUntilAStop) {
  const auto ctx = one_camera();
  exec::PlanState state(ctx, exec::Audience::person);
  const auto steps =
      check_steps(ctx, state,
                  {recording({{"duration", "1m"}}), recording({{"duration", "1m"}}), stop(),
                   recording({{"duration", "1m"}, {"file_name", "bad/name.mp4"}}), recording({{"duration", "1m"}})});
  EXPECT_TRUE(steps[0].passes());
  EXPECT_EQ(issue_texts(steps[1]).at(0), "camera: cam-1 is already recording or streaming. Add a stop step first.");
  // A recording this plan starts is stopped by the id it gets when it runs.
  EXPECT_TRUE(steps[2].issues.empty());
  EXPECT_EQ(ops(steps[2]), json::parse(R"([{"op":"stop_forward_if","camera":"cam-1","forwarding_id":null}])"));
  EXPECT_FALSE(steps[3].passes());
  EXPECT_TRUE(steps[4].passes());
}

TEST(StopRecording, StopsWhatTheSessionReports) {
  const auto ctx = ContextBuilder()
                       .snapshot(SnapshotBuilder()
                                     .camera("cam-1")
                                     .camera("cam-2")
                                     .forwarding("rtsp://h/x", "f-7")
                                     .camera("cam-3")
                                     .forwarding("/rec/a.mp4"))
                       .build();
  exec::PlanState state(ctx, exec::Audience::person);
  const auto steps = check_steps(ctx, state, {stop("cam-1"), stop("cam-2"), stop("cam-3"), stop("sim:9")});
  EXPECT_EQ(steps[0].summary, "No recording or stream is active on cam-1.");
  EXPECT_TRUE(steps[0].commands.empty());
  EXPECT_EQ(ops(steps[1]), json::parse(R"([{"op":"stop_forward_if","camera":"cam-2","forwarding_id":"f-7"}])"));
  EXPECT_EQ(steps[1].summary, "Stop recording or streaming on cam-2.");
  EXPECT_FALSE(state.forwarding.contains("cam-2"));
  EXPECT_EQ(issue_texts(steps[2]),
            std::vector<std::string>{
                "camera: This camera worker did not identify its recording. Stop it in the camera inspector."});
  EXPECT_EQ(steps[2].commands.size(), 1u);
  EXPECT_EQ(issue_texts(steps[3]),
            std::vector<std::string>{"camera: Connect the camera first; propose connect_camera."});
}

TEST(StreamCheck, SendsVideoOnlyToURLsWithoutSecrets) {
  const auto ctx = one_camera();
  struct Case {
    std::string url;
    std::string written;  // back into the arguments
    std::vector<std::string> issues;
    bool planned;
  };
  const std::vector<Case> cases{
      {"  RTSP://MediaHost:8554/Live  ",
       "rtsp://MediaHost:8554/Live",
       {"url: Sends video to MediaHost:8554. Unencrypted."},
       true},
      {"rtsps://mediahost/live", "rtsps://mediahost/live", {"url: Sends video to mediahost."}, true},
      {"rtmps://mediahost/app", "rtmps://mediahost/app", {"url: Sends video to mediahost."}, true},
      {"srt://mediahost:9000", "srt://mediahost:9000", {"url: Sends video to mediahost:9000. Unencrypted."}, true},
      {"rtsp://viewer@mediahost/live",
       "rtsp://viewer@mediahost/live",
       {"url: Sends video to mediahost. Unencrypted."},
       true},
      {"rtsp://u:p@host/x",
       "rtsp://<redacted>@host/x",
       {"url: Remove the password from the URL and enter it in Stream password.",
        "url: Sends video to host. Unencrypted."},
       false},
      {"rtsp://host/x?token=abc123",
       "rtsp://host/x?token=<redacted>",
       {"url: Remove the password from the URL and enter it in Stream password.",
        "url: Sends video to host. Unencrypted."},
       false},
      {"udp://mediahost:1234",
       "udp://mediahost:1234",
       {"url: Enter an RTSP, RTMP or SRT destination URL.", "url: Sends video to mediahost:1234."},
       true},
      // A listener serves whoever reaches its port, not one host.
      {"SRT://0.0.0.0:9000?mode=listener",
       "srt://0.0.0.0:9000?mode=listener",
       {"url: Serves video to anyone who can reach port 9000 of this computer. Unencrypted."},
       true},
      {"srt://192.168.10.5:9000?latency=20&mode=listener",
       "srt://192.168.10.5:9000?latency=20&mode=listener",
       {"url: Serves video to anyone who can reach port 9000 of this computer. Unencrypted."},
       true},
      {"tcp://0.0.0.0:9000?listen",
       "tcp://0.0.0.0:9000?listen",
       {"url: Enter an RTSP, RTMP or SRT destination URL.",
        "url: Serves video to anyone who can reach port 9000 of this computer."},
       true},
  };
  for (const auto& c : cases) {
    exec::PlanState state(ctx, exec::Audience::person);
    const auto checked = check_step(ctx, state, stream(c.url));
    EXPECT_EQ(checked.call.args["url"], c.written) << c.url;
    std::vector<std::string> issues = issue_texts(checked);
    // What the URL syntax check adds beyond these is its own.
    issues.erase(std::remove_if(issues.begin(), issues.end(),
                                [](const std::string& s) { return s.starts_with("url: Stream URL"); }),
                 issues.end());
    EXPECT_EQ(issues, c.issues) << c.url;
    EXPECT_EQ(!checked.commands.empty(), c.planned) << c.url;
    EXPECT_TRUE(checked.leaves_computer);
    EXPECT_EQ(state.forwarding.contains("cam-1"), c.planned && checked.passes()) << c.url;
  }
  // Sent to this computer's own address, the video stays here.
  for (const char* local : {"rtsp://127.0.0.1:8554/live", "rtsp://LOCALHOST/live", "srt://[::1]:9000",
                            "rtmp://viewer@127.10.0.2/app"}) {
    exec::PlanState here(ctx, exec::Audience::person);
    EXPECT_FALSE(check_step(ctx, here, stream(local)).leaves_computer) << local;
  }
  for (const char* away : {"rtsp://128.0.0.1/live", "rtsp://localhost.example.com/live", "srt://[::2]:9000",
                           "rtsp://127.0.0.1@mediahost/live"}) {
    exec::PlanState there(ctx, exec::Audience::person);
    EXPECT_TRUE(check_step(ctx, there, stream(away)).leaves_computer) << away;
  }
  for (const auto& [url, summary] : std::vector<std::pair<std::string, std::string>>{
           {"srt://:9000?mode=listener", "Serves cam-1 to anyone who can reach port 9000 of this computer."},
           {"srt://127.0.0.1:9000?mode=listener", "Stream cam-1 to 127.0.0.1:9000."}}) {
    exec::PlanState served(ctx, exec::Audience::person);
    EXPECT_EQ(check_step(ctx, served, stream(url)).summary, summary) << url;
  }
  exec::PlanState state(ctx, exec::Audience::person);
  const auto first = check_step(ctx, state, stream("rtsp://mediahost/live", {{"duration", "10m"}}));
  EXPECT_EQ(first.summary, "Stream cam-1 to mediahost.");
  const json::Value op = ops(first).at(0)["command"];
  EXPECT_EQ(op["output"], "rtsp://mediahost/live");
  EXPECT_EQ(op["duration_ms"], 600000);
  EXPECT_EQ(op["max_file_bytes"], 536870912);
  // Debug output never shows the password the person typed.
  const auto secret = check_step(ctx, state, stream("rtsp://u:hunter2@host/x"));
  EXPECT_EQ(exec::debug_text(secret).find("hunter2"), std::string::npos);

  const auto scanner = check_step(ctx, state, stream("rtsp://mediahost/live", {{"camera", "scan-1"}}));
  EXPECT_EQ(issue_texts(scanner).at(0), "camera: Choose a video camera; a document scanner cannot stream video.");
  EXPECT_EQ(scanner.summary, "Stream scan-1 to mediahost.");
  const auto short_one =
      check_step(ctx, state, stream("rtsp://mediahost/live", {{"camera", "scan-1"}, {"duration", "500ms"}}));
  EXPECT_EQ(issue_texts(short_one).at(1), "duration: Choose a duration of at least 1s.");
  EXPECT_FALSE(ops(short_one).at(0)["command"].contains("duration_ms") &&
               !ops(short_one).at(0)["command"]["duration_ms"].is_null());

  // The stream this plan starts is stopped without an id.
  exec::PlanState fresh(ctx, exec::Audience::person);
  const auto steps = check_steps(ctx, fresh, {stream("rtsp://mediahost/live"), stop()});
  EXPECT_EQ(ops(steps[1]), json::parse(R"([{"op":"stop_forward_if","camera":"cam-1","forwarding_id":null}])"));
  EXPECT_TRUE(steps[1].issues.empty());
}

}  // namespace
}  // namespace rudivedava::tools::capture
