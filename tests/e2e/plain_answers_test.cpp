// Answers a new user reads: what a camera's last error was and where it came
// from, a session that knows its own cameras by every name, files retention
// deleted, assignments that stayed applied, and exit statuses that say what
// kind of failure it was.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "executable.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

namespace fs = std::filesystem;

std::string first_line(process::Child& child) {
  std::string line;
  char c = 0;
  while (::read(child.out.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A serve session named "plain" in the private session directory; commands
// run here find it by themselves.
class PlainAnswers : public Executable {
 protected:
  void SetUp() override {
    Executable::SetUp();
    serve_ = start({"--json", "serve", "--name", "plain"});
    const std::string ready = first_line(serve_);
    ASSERT_TRUE(contains(ready, "\"ready\":true")) << ready << read_all(serve_.err);
  }
  void TearDown() override {
    if (serve_.pid() > 0) {
      ::kill(serve_.pid(), SIGINT);
      EXPECT_EQ(exit_status(serve_.wait()), 0);
    }
    Executable::TearDown();
  }

  Outcome ok(std::vector<std::string> args) {
    Outcome r = run(std::move(args));
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    return r;
  }

  process::Child serve_;
};

TEST_F(PlainAnswers, ALastErrorIsToldAsTheLastOneWithTheRequestItCameFrom) {
  ok({"connect", "sim:0"});
  // (A feature the camera lacks would be no error of the camera's.)
  const Outcome refused = run({"execute", "AcquisitionStart"});
  EXPECT_EQ(refused.status, 2);
  ok({"get", "Width"});  // a later success does not clear it, so its origin must show
  const std::string status = ok({"status"}).out;
  EXPECT_TRUE(contains(status, "(session default)\n  Last error (Execute AcquisitionStart, ")) << status;
  EXPECT_TRUE(contains(status, "): use start/stop to manage transport and acquisition together\n")) << status;
  EXPECT_FALSE(contains(status, "  Error: ")) << status;
}

TEST_F(PlainAnswers, AGigECameraTheSessionHoldsIsReusedByItsAddress) {
  // A loopback address of this test's own, so that parallel runs do not meet.
  std::mt19937 pick(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::random_device{}()));
  const std::string address = "127." + std::to_string(1 + pick() % 250) + "." + std::to_string(1 + pick() % 250) + "." +
                              std::to_string(1 + pick() % 250);
  process::Child camera = start({"--json", "simulate", "run", "--preset", "gige", "--bind", address});
  const std::string ready = first_line(camera);
  ASSERT_TRUE(contains(ready, "\"ready\":true")) << ready << read_all(camera.err);

  const json::Value first = json::parse(ok({"--json", "connect", "gige:" + address}).out)["result"];
  for (const std::string& name : {"gige:" + address, address}) {
    const Outcome again = run({"--json", "connect", name});
    ASSERT_EQ(again.status, 0) << name << ": " << again.out;
    const json::Value reply = json::parse(again.out)["result"];
    EXPECT_EQ(reply["worker_pid"], first["worker_pid"]) << name;
    EXPECT_EQ(reply["connected"]["id"], first["connected"]["id"]) << name;
  }
  EXPECT_EQ(json::parse(ok({"--json", "--camera", "gige:" + address, "get", "Width"}).out)["result"]["features"][0]["value"],
            640);

  ::kill(camera.pid(), SIGINT);
  EXPECT_EQ(exit_status(camera.wait()), 0);
}

TEST_F(PlainAnswers, AFailedAssignmentNamesTheOnesThatStayApplied) {
  ok({"connect", "sim:0"});
  struct Case {
    std::vector<std::string> assignments;
    std::string said;
  };
  const Case cases[] = {
      {{"Gain=5", "Width=abc"}, "rudivedava: Gain=5 stays applied (undo reverts it); Width=abc failed: "},
      {{"Gain=6", "Height=240", "Width=abc"},
       "rudivedava: Gain=6, Height=240 stay applied (each is its own undo step); Width=abc failed: "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"set"};
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, c.said)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // What the message says stayed did stay, one undo step each.
  EXPECT_EQ(json::parse(ok({"--json", "get", "Gain", "Height"}).out)["result"]["features"][1]["value"], 240);
  ok({"undo"});
  EXPECT_EQ(json::parse(ok({"--json", "get", "Height"}).out)["result"]["features"][0]["value"], 480);
  EXPECT_EQ(json::parse(ok({"--json", "get", "Gain"}).out)["result"]["features"][0]["value"], 6.0);
}

TEST_F(PlainAnswers, CamerasConnectedHereAreNamedBesideDiscoveryAndUnknownNames) {
  ok({"connect", "sim:0"});
  const Outcome discovered = ok({"discover", "--timeout-ms", "300"});
  EXPECT_TRUE(contains(discovered.out, "Connected in session plain: sim:0 (rudivedava status shows them)\n")) << discovered.out;

  const Outcome unknown = run({"--camera", "nosuch", "capture", "-o", dir_ + "/x.png", "--timeout-ms", "300"});
  EXPECT_EQ(unknown.status, 3);
  EXPECT_TRUE(contains(unknown.err, "camera 'nosuch' not found")) << unknown.err;
  EXPECT_TRUE(unknown.err.ends_with("; connected in this session: sim:0\n")) << unknown.err;
}

TEST_F(Executable, RetentionNamesEveryFileItDeletesInBothOutputForms) {
  const fs::path dir(dir_);
  auto capture = [&](std::vector<std::string> extra) {
    std::vector<std::string> args{"--direct", "-c", "sim:0", "capture"};
    args.insert(args.end(), extra.begin(), extra.end());
    Outcome r = run(args);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    return r;
  };
  capture({"-n", "3", "-o", (dir / "main/{seq}.png").string()});
  // Three files at most, in every folder: the oldest of the other folder go.
  const Outcome human = capture({"-n", "2", "-o", (dir / "tour/{seq}.png").string(), "--max-files", "3", "--delete-oldest"});
  EXPECT_TRUE(contains(human.out, "Storage retention removed 2 older files to make room:\n  " + (dir / "main/0001.png").string() +
                                      "\n  " + (dir / "main/0002.png").string() + "\n"))
      << human.out;
  EXPECT_FALSE(fs::exists(dir / "main/0001.png"));

  const Outcome json_form =
      capture({"--json", "-o", (dir / "tour/{seq}.png").string(), "--max-files", "3", "--delete-oldest"});
  const json::Value result = json::parse(json_form.out)["result"];
  ASSERT_TRUE(result.contains("removed")) << json_form.out;
  EXPECT_EQ(result["removed"], json::Value::array({(dir / "main/0003.png").string()}));
  EXPECT_FALSE(fs::exists(dir / "main/0003.png"));

  // Nothing removed, nothing said.
  const Outcome roomy = capture({"--json", "-o", (dir / "tour/{seq}.png").string()});
  EXPECT_FALSE(json::parse(roomy.out)["result"].contains("removed")) << roomy.out;
}

TEST_F(Executable, ExitStatusesSayWhatKindOfFailureItWas) {
  std::ofstream(dir_ + "/broken.json") << "{\"version\":1,";
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"--direct", "-c", "sim:0", "set", "ExposureTime"}, 2},
      {{"--direct", "-c", "sim:0", "capture", "-o", dir_ + "/x.tif"}, 2},
      {{"--direct", "-c", "sim:0", "record", "-o", dir_ + "/r.webm"}, 2},
      {{"workflow", "validate", dir_ + "/broken.json"}, 2},
      {{"--direct", "capture", "-o", dir_ + "/y.png"}, 2},
      {{"status"}, 3},
      {{"workflow", "apply", dir_ + "/broken.json"}, 2},  // the file is read first
  };
  for (const Case& c : cases) {
    const Outcome human = run(c.args);
    EXPECT_EQ(human.status, c.status) << c.args.back() << ": " << human.err;
    std::vector<std::string> json_args{"--json"};
    json_args.insert(json_args.end(), c.args.begin(), c.args.end());
    const Outcome json_form = run(json_args);
    EXPECT_EQ(json_form.status, c.status) << json_form.out;
    const std::string word = c.status == 2 ? "usage" : "unavailable";
    EXPECT_EQ(json::parse(json_form.out)["error"]["code"], word) << json_form.out;
  }
}

TEST_F(Executable, CaptureHelpSaysWhereTheDiskReserveComesFrom) {
  const Outcome help = run({"capture", "--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  EXPECT_TRUE(contains(help.out, "every save leaves 512 MiB free on its disk, a fixed reserve that is not a setting")) << help.out;
  EXPECT_TRUE(contains(help.out, "--delete-oldest\nremoves the oldest of them wherever they are")) << help.out;
}

}  // namespace
}  // namespace rudivedava
