// A GigE Vision camera of another make on a real link: Aravis's fake camera
// in a private network namespace, reached from a session in a second one,
// as a user meets it beside Aravis's own tools.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "executable.hpp"
#include "fixtures/netns_pair.hpp"
#include "fixtures/run.hpp"
#include "fixtures/wait_for.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long the fake camera keeps the privilege of a controller that went
// away (its heartbeat time-out), and a margin.
constexpr auto kPrivilegeLapse = 3500ms;

class AravisCamera : public Executable {
 protected:
  void SetUp() override {
    Executable::SetUp();
    if (rdv_fixtures::run({"arv-fake-gv-camera-0.8", "--help"}).status != 0)
      GTEST_SKIP() << "aravis-tools is not installed (scripts/setup.sh installs it)";
    ns_.emplace("arv");
    if (!ns_->ok()) GTEST_SKIP() << "needs root and `ip netns` to build a private network namespace";
    camera_ = ns_->camera().text();
    start_camera();
  }
  void TearDown() override {
    camera_process_ = process::Child{};
    ns_.reset();
    Executable::TearDown();
  }

  void start_camera() {
    process::Command c = in_namespace(false, {"arv-fake-gv-camera-0.8", "-i", camera_});
    camera_process_ = process::spawn(c);
    // It answers once it has bound its port.
    ASSERT_TRUE(rdv_fixtures::wait_for(
        [&] { return run_in(true, {"arv-tool-0.8", "-a", camera_}).out.find(camera_) != std::string::npos; }, 20s));
  }

  // A program run in namespace a (the host) or b (the camera).
  process::Command in_namespace(bool host, std::vector<std::string> args) {
    process::Command c = command({}, {});
    c.program = "/usr/bin/ip";
    c.args = {"netns", "exec", ns_->name(host)};
    c.args.insert(c.args.end(), args.begin(), args.end());
    return c;
  }
  Outcome run_in(bool host, std::vector<std::string> args) {
    process::Command c = in_namespace(host, std::move(args));
    process::Child child = process::spawn(c);
    Outcome r;
    read_both(child.out, child.err, r);
    r.status = exit_status(child.wait());
    return r;
  }
  // The executable in the host namespace.
  Outcome rdv(std::vector<std::string> args) {
    args.insert(args.begin(), RDV_EXECUTABLE);
    return run_in(true, std::move(args));
  }
  process::Child rdv_started(std::vector<std::string> args) {
    args.insert(args.begin(), RDV_EXECUTABLE);
    process::Command c = in_namespace(true, std::move(args));
    return process::spawn(c);
  }
  json::Value status() {
    const Outcome s = rdv({"--json", "--session", "arv", "status"});
    return s.status == 0 ? json::parse(s.out)["result"] : json::Value::object();
  }

  // Aravis's own client streams from the camera and is killed while it
  // holds it.
  void kill_streaming_client() {
    process::Command earlier =
        in_namespace(true, {"stdbuf", "-oL", "arv-camera-test-0.8", "-n", camera_, "--no-packet-socket"});
    process::Child client = process::spawn(earlier);
    std::string said;
    for (char c = 0; said.find("frames/s") == std::string::npos && ::read(client.out.get(), &c, 1) == 1;) said += c;
    ASSERT_NE(said.find("frames/s"), std::string::npos) << said;
    client.kill();
    client.wait();
  }

  // From the session's start of the stream to its first frame; none when no
  // frame came within 15 s.
  std::optional<Clock::duration> start_until_first_frame() {
    const auto began = Clock::now();
    const Outcome started = rdv({"--session", "arv", "start"});
    EXPECT_EQ(started.status, 0) << started.err;
    const bool framed = rdv_fixtures::wait_for(
        [&] {
          const json::Value s = status();
          return s.contains("frames") && s["frames"].get<std::uint64_t>() > 0;
        },
        15s);
    if (!framed) return std::nullopt;
    return Clock::now() - began;
  }

  std::optional<rdv_fixtures::NetnsPair> ns_;
  std::string camera_;
  process::Child camera_process_;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST_F(AravisCamera, AnEarlierClientLeftStreamingAndTheFirstFrameStillComesAtOnce) {
  // Aravis's own client streams and is killed: the camera goes on acquiring
  // for it once its privilege lapses.
  ASSERT_NO_FATAL_FAILURE(kill_streaming_client());
  std::this_thread::sleep_for(kPrivilegeLapse);

  process::Child serve = rdv_started({"--json", "serve", "--name", "arv", "-c", "gige:" + camera_});
  const std::string ready = first_line(serve);
  ASSERT_NE(ready.find("\"ready\":true"), std::string::npos) << ready << read_all(serve.err);
  const auto first = start_until_first_frame();
  ASSERT_TRUE(first) << "no frame came: " << status().dump();
  std::cout << "first frame " << seconds(*first) << " s after start\n";
  RecordProperty("first_frame_seconds", std::to_string(seconds(*first)));
  EXPECT_LT(*first, 5s) << "generous: it comes within a second on an idle host";
  const json::Value logs = status()["logs"];
  bool told = false;
  for (const auto& entry : logs)
    told = told || entry["message"].get<std::string>().find("an earlier client left running") != std::string::npos;
  EXPECT_TRUE(told) << logs.dump();

  ::kill(serve.pid(), SIGINT);
  EXPECT_EQ(exit_status(serve.wait()), 0);
}

// Whether the session's log holds an entry containing the text.
bool logged(const json::Value& status, std::string_view text) {
  if (!status.contains("logs")) return false;
  for (const auto& entry : status["logs"])
    if (entry["message"].get<std::string>().find(text) != std::string::npos) return true;
  return false;
}

// Aravis's fake camera fires no test packets: its stream starts at once at
// the conservative size, said as not tested until its frames prove the
// path, and the network scan says not tested rather than warning of a
// firewall or of unverified delivery.
TEST_F(AravisCamera, ACameraWithoutTestPacketsIsNotTestedAndItsFramesProveThePath) {
  process::Child serve = rdv_started({"--json", "serve", "--name", "arv", "-c", "gige:" + camera_});
  ASSERT_NE(first_line(serve).find("\"ready\":true"), std::string::npos) << read_all(serve.err);
  const auto first = start_until_first_frame();
  ASSERT_TRUE(first) << status().dump();
  std::cout << "first frame " << seconds(*first) << " s after start\n";
  json::Value s = status();
  ASSERT_TRUE(s["transport"].is_object()) << s.dump();
  EXPECT_EQ(s["transport"]["packet_size"], 1500) << s.dump();
  EXPECT_EQ(s["transport"]["notes"], json::Value::array()) << "whole frames prove the path: " << s.dump();

  const Outcome scanned = rdv({"--json", "--session", "arv", "network-scan"});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  const json::Value cameras = json::parse(scanned.out)["result"]["network_scan"]["cameras"];
  bool found = false;
  for (const auto& c : cameras) {
    if (!c.contains("tuning") || c["tuning"].is_null()) continue;
    found = true;
    // Warnings of the bandwidth share may stay; none blames the path.
    const std::string warnings = c["tuning"]["warnings"].dump();
    for (const char* blame : {"unverified", "test packets", "inbound UDP"})
      EXPECT_EQ(warnings.find(blame), std::string::npos) << blame << " in " << c.dump();
    EXPECT_NE(c["tuning"]["changes"].dump().find("not tested, as the camera sends no test packets"), std::string::npos)
        << c.dump();
  }
  EXPECT_TRUE(found) << scanned.out;
  // The scan restarted the stream: its frames prove the path again.
  const std::uint64_t frames = status()["frames"].get<std::uint64_t>();
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return status()["frames"].get<std::uint64_t>() > frames + 5; }, 15s));
  EXPECT_EQ(status()["transport"]["notes"], json::Value::array()) << status().dump();

  ::kill(serve.pid(), SIGINT);
  EXPECT_EQ(exit_status(serve.wait()), 0);
}

// The camera restarts under a running stream: the session takes its
// control again by itself and the frames go on. Restarted while stopped,
// the next start takes the control again first, and says so.
TEST_F(AravisCamera, ARestartedCameraIsTakenAgainByItself) {
  process::Child serve = rdv_started({"--json", "serve", "--name", "arv", "-c", "gige:" + camera_});
  ASSERT_NE(first_line(serve).find("\"ready\":true"), std::string::npos) << read_all(serve.err);
  ASSERT_TRUE(start_until_first_frame());

  camera_process_ = process::Child{};  // killed and reaped
  start_camera();
  ASSERT_TRUE(rdv_fixtures::wait_for(
      [&] { return logged(status(), "Took control of the camera again and restarted the stream"); }, 30s))
      << status().dump();
  const std::uint64_t frames = status()["frames"].get<std::uint64_t>();
  EXPECT_TRUE(rdv_fixtures::wait_for(
      [&] {
        const json::Value s = status();
        return s.value("streaming", false) && s["frames"].get<std::uint64_t>() > frames + 5;
      },
      15s))
      << status().dump();

  const Outcome stopped = rdv({"--session", "arv", "stop"});
  ASSERT_EQ(stopped.status, 0) << stopped.err;
  camera_process_ = process::Child{};
  start_camera();
  // The heartbeat finds the camera has forgotten this connection.
  std::this_thread::sleep_for(2500ms);
  const Outcome started = rdv({"--json", "--session", "arv", "start"});
  ASSERT_EQ(started.status, 0) << started.err;
  EXPECT_EQ(json::parse(started.out)["result"].value("control_taken_again", false), true) << started.out;
  const std::uint64_t before = status()["frames"].get<std::uint64_t>();
  EXPECT_TRUE(
      rdv_fixtures::wait_for([&] { return status()["frames"].get<std::uint64_t>() > before + 5; }, 15s))
      << status().dump();

  ::kill(serve.pid(), SIGINT);
  EXPECT_EQ(exit_status(serve.wait()), 0);
}

// A viewer killed while it holds the camera leaves it held until the
// camera's heartbeat time-out lapses: a connect meanwhile says so, and
// names the time-out, rather than asking to disconnect a program that is
// gone; once it has lapsed the connect works.
TEST_F(AravisCamera, ACameraHeldByAKilledViewerIsFreeOnceItsHeartbeatLapses) {
  ASSERT_NO_FATAL_FAILURE(kill_streaming_client());
  process::Child serve = rdv_started({"--json", "serve", "--name", "arv"});
  ASSERT_NE(first_line(serve).find("\"ready\":true"), std::string::npos) << read_all(serve.err);
  const Outcome held = rdv({"--session", "arv", "connect", "gige:" + camera_});
  EXPECT_NE(held.status, 0);
  EXPECT_NE(held.err.find("camera is controlled by another application; if that application has gone, its control "
                          "lapses within the camera's heartbeat time-out of "),
            std::string::npos)
      << held.err;
  EXPECT_EQ(held.err.find("disconnect it first"), std::string::npos) << held.err;
  std::this_thread::sleep_for(kPrivilegeLapse);
  const Outcome again = rdv({"--session", "arv", "connect", "gige:" + camera_});
  EXPECT_EQ(again.status, 0) << again.err;

  ::kill(serve.pid(), SIGINT);
  EXPECT_EQ(exit_status(serve.wait()), 0);
}

}  // namespace
}  // namespace rudivedava
