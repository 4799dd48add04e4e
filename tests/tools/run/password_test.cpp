// Stream passwords: merged into the stream address only when the step
// runs, and never seen again in what comes back.

#include <gtest/gtest.h>

#include "exec_fixtures.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/planned.hpp"

namespace rudivedava::tools::exec {
namespace {

using rdv_fixtures::error_of;

TEST(StreamPassword, MergesIntoEachSchemesPlace) {
  struct Row {
    std::string url;
    std::string password;
    std::string merged;  // or the refusal
  };
  const Row rows[] = {
      {"rtsp://user@cam.local:8554/x", "p w", "rtsp://user:p%20w@cam.local:8554/x"},
      {"rtsp://cam.local/x?a=1", "s", "rtsp://:s@cam.local/x?a=1"},
      {"rtsps://cam.local", "a@b:c/d%", "rtsps://:a%40b%3Ac%2Fd%25@cam.local"},
      {"rtmp://live.example/app/", "key", "rtmp://live.example/app/key"},
      {"rtmp://live.example/app", "key", "rtmp://:key@live.example/app"},
      {"srt://h:9000?latency=20#tag", "pass", "srt://h:9000?latency=20&passphrase=pass#tag"},
      {"srt://h:9000#", "pass", "srt://h:9000?passphrase=pass"},
      {"rtsp://cam.local/x", "", "rtsp://:@cam.local/x"},
      {"cam.local/x", "p", "Enter a complete stream URL."},
      {"rtsp:///x", "p", "Use a stream URL with a host."},
      {"rtsp://u:old@cam.local/x", "p", "Remove the password from the URL and enter it in Stream password."},
      {"RTSP://cam.local/x", "p", "Use RTSP, RTMP or SRT for a stream password."},
      {"http://cam.local/x", "p", "Use RTSP, RTMP or SRT for a stream password."},
  };
  for (const Row& r : rows) {
    std::string got;
    const std::string refused = error_of([&] { got = merge_stream_password(r.url, r.password); }, "");
    EXPECT_EQ(refused.empty() ? got : refused, r.merged) << r.url;
  }
}

TEST(StreamPassword, RedactsThePlainAndTheEncodedForm) {
  EXPECT_EQ(redact_password("a p@ss b p%40ss", "p@ss"), "a <redacted> b <redacted>");
  EXPECT_EQ(redact_password("short pw", "pw"), "short <redacted>");
  EXPECT_EQ(redact_password("unchanged", ""), "unchanged");
  json::Value v{{"pw", "x"}, {"list", json::Value::array({"has x", 1})}};
  redact_password_in_value(v, "x");
  EXPECT_EQ(v, json::parse(R"({"list":["has <redacted>",1],"pw":"<redacted>"})"));
}

struct StreamBench {
  std::shared_ptr<rdv_fixtures::ScriptedHost> script = std::make_shared<rdv_fixtures::ScriptedHost>();
  std::shared_ptr<rdv_fixtures::HookedHost> host = std::make_shared<rdv_fixtures::HookedHost>(script);
  rdv_fixtures::FakeSources sources;
  rdv_fixtures::TestClock clock;
  std::shared_ptr<rdv_fixtures::OneSecret> secret = std::make_shared<rdv_fixtures::OneSecret>(7, "s3cr:t pw");
  Executor executor{host, secret, sources, clock.clock()};

  StreamBench() {
    script->set_snapshot(rdv_fixtures::camera_with_features().build());
    host->after = [this](const std::string&) {
      auto s = rdv_fixtures::camera_with_features();
      s.forwarding("rtsp://cam", "0123456789abcdef0123456789abcdef");
      script->set_snapshot(s.build());
    };
  }
  Checked step(std::string url) {
    Checked c(7, ToolCall{"stream_to_url", json::Value{{"camera", "cam-1"}}});
    c.commands = {Op::StreamCommand{{CameraTarget::connected, "cam-1"},
                                    rdv_fixtures::planned(rdv_fixtures::forward(std::move(url)))}};
    return c;
  }
};

TEST(StreamPassword, ReachesOnlyTheForwardAndNeverComesBack) {
  StreamBench b;
  b.script->reply("forward", json::Value{{"forwarding", "rtsp://u:s3cr%3At%20pw@cam/x"},
                                         {"forwarding_id", "0123456789abcdef0123456789abcdef"},
                                         {"since_ms", 1}, {"echo", "s3cr:t pw"}});
  const StepResult r = b.executor.run_step(b.step("rtsp://u@cam/x"), rdv_fixtures::no_stop());
  EXPECT_EQ(b.secret->asked, (std::vector<std::pair<StepId, std::string>>{{7, "password"}}));
  EXPECT_EQ(b.script->sent().at(0).command["output"], "rtsp://u:s3cr%3At%20pw@cam/x");
  const std::string shown = json::dump(r.to_json());
  EXPECT_EQ(shown.find("s3cr"), std::string::npos) << shown;
}

TEST(StreamPassword, ErrorsLoseThePasswordInBothForms) {
  StreamBench b;
  b.script->fail("forward", Error("ffmpeg refused rtsp://u:s3cr%3At%20pw@cam/x with s3cr:t pw"));
  const std::string text = error_of([&] { b.executor.run_step(b.step("rtsp://u@cam/x"), rdv_fixtures::no_stop()); });
  EXPECT_EQ(text.find("s3cr"), std::string::npos) << text;
  EXPECT_NE(text.find("ffmpeg refused"), std::string::npos) << text;

  StreamBench refused;
  EXPECT_EQ(error_of([&] { refused.executor.run_step(refused.step("rtsp://u:p@cam/x"), rdv_fixtures::no_stop()); }),
            "Remove the password from the URL and enter it in Stream password.");
  EXPECT_TRUE(refused.script->sent().empty());
}

TEST(StreamPassword, WithoutOneTheAddressGoesAsGiven) {
  StreamBench b;
  Checked c = b.step("rtsp://cam/x");
  c.id = 8;  // the source has no secret for this step
  b.script->reply("forward", json::Value{{"forwarding", "rtsp://cam/x"}, {"forwarding_id", "0123456789abcdef0123456789abcdef"}, {"since_ms", 1}});
  b.executor.run_step(c, rdv_fixtures::no_stop());
  EXPECT_EQ(b.script->sent().at(0).command["output"], "rtsp://cam/x");
}

}  // namespace
}  // namespace rudivedava::tools::exec
