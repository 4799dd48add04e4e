// Commands that run in the calling process without a session, run as a
// user would: version, doctor and the virtual camera of simulate.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "executable.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

using Clock = std::chrono::steady_clock;

// Human mode writes the whole answer to stdout and leaves stderr empty. The update check reads
// "never" because the state lives in this test's own folder, which holds no record of an earlier
// check.
TEST_F(Executable, VersionPrintsTheBuildAndTheUpdateCheckState) {
  Outcome human = run({"version"});
  EXPECT_EQ(human.status, 0) << human.err;
  EXPECT_TRUE(human.out.starts_with("rudivedava 0.5.0 (linux ")) << human.out;
  EXPECT_NE(human.out.find("Last check: never"), std::string::npos) << human.out;
  EXPECT_EQ(human.err, "");

  // A named session never appears in the envelope of a host-side command.
  Outcome j = run({"--json", "--session", "bench", "version"});
  EXPECT_EQ(j.status, 0) << j.err;
  json::Value doc = json::parse(j.out);
  EXPECT_EQ(doc["ok"], true);
  EXPECT_EQ(doc["version"], 1);
  EXPECT_FALSE(doc.contains("session"));
  EXPECT_EQ(doc["result"]["version"], "0.5.0");
  EXPECT_EQ(doc["result"]["os"], "linux");
  // Compared as raw text because parsing would lose the key order. Keys come out sorted, ok before
  // result and arch first inside it, so a new key that sorts ahead of these breaks this line even
  // though the parsed checks above still pass.
  EXPECT_TRUE(j.out.starts_with(R"({"ok":true,"result":{"arch":)")) << j.out;
}

// An empty RUDIVEDAVA_SESSION_DIR counts as unset. Each directory then comes from its own XDG
// variable with rudivedava appended, so dir_/run and dir_/state give dir_/run/rudivedava and
// dir_/state/rudivedava.
TEST_F(Executable, DoctorNamesTheRuntimeAndStateDirectoriesApart) {
  // Without RUDIVEDAVA_SESSION_DIR, persistent state lives outside the
  // runtime directory that a logout clears.
  Outcome r = run({"--json", "doctor"}, {"RUDIVEDAVA_SESSION_DIR=", "XDG_RUNTIME_DIR=" + dir_ + "/run",
                                         "XDG_STATE_HOME=" + dir_ + "/state"});
  ASSERT_EQ(r.status, 0) << r.err;
  json::Value result = json::parse(r.out)["result"];
  EXPECT_EQ(result["runtime_directory"], dir_ + "/run/rudivedava");
  EXPECT_EQ(result["state_directory"], dir_ + "/state/rudivedava");
}

// The version command decodes nothing, yet the global option is still checked first: stdout stays
// empty, so no part of the command's answer was printed. The message is matched as a prefix, which
// leaves the rest of the method list open.
TEST_F(Executable, AnUnknownHardwareAccelerationFailsBeforeTheCommandRuns) {
  Outcome r = run({"--hwaccel", "warp", "version"});
  // The exit status tells kinds of failure apart. This one gives 5, while further down a duration
  // that does not parse gives 2, a value out of range 1, and a missing helper or unknown
  // destination 3.
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("rudivedava: unsupported hardware acceleration method warp; use auto, none")) << r.err;
}

TEST_F(Executable, DoctorSummarisesTheHostAndItsChecks) {
  Outcome human = run({"doctor"});
  EXPECT_EQ(human.status, 0) << human.err;
  EXPECT_TRUE(human.out.starts_with("Rudivedava 0.5.0 on linux ")) << human.out;
  EXPECT_NE(human.out.find(" CPU cores"), std::string::npos) << human.out;
  // Every check is one level word in five columns and its message.
  EXPECT_NE(human.out.find("\nok    "), std::string::npos) << human.out;
  EXPECT_NE(human.out.find("\nMore: https://"), std::string::npos) << human.out;
  // The system's program is found on PATH; nothing is bundled in this build.
  EXPECT_NE(human.out.find(" (/usr/bin/ffmpeg from PATH) runs;"), std::string::npos) << human.out;
  EXPECT_TRUE(human.out.ends_with("\nRunning it as a service: https://rudivedava.dev/docs/linux-service\n")) << human.out;

  Outcome j = run({"--json", "doctor"});
  EXPECT_EQ(j.status, 0) << j.err;
  json::Value result = json::parse(j.out)["result"];
  EXPECT_EQ(result["runtime_directory"], dir_);
  EXPECT_EQ(result["state_directory"], dir_);
  EXPECT_EQ(result["features"]["updates"], true);
  EXPECT_EQ(result["jpeg"]["libjpeg_turbo"], true);
  EXPECT_EQ(result["assistant"]["providers"].size(), 23u);
  // VideoToolbox is an Apple framework and so is absent on Linux. nvJPEG depends on the GPU and
  // driver of the machine, so for it just the presence of the key is checked, not its value.
  EXPECT_EQ(result["jpeg"]["videotoolbox"]["available"], false);
  EXPECT_TRUE(result["jpeg"]["nvjpeg"].contains("available"));
  ASSERT_TRUE(result["checks"].is_array());
  EXPECT_FALSE(result["checks"].empty());
  bool loopback = false;
  // The order and number of interfaces differ between machines. The result is or-ed over the whole
  // list, so one loopback entry at any position is enough and a later interface cannot clear it.
  for (const auto& i : result["interfaces"]) loopback = loopback || i["ip"] == "127.0.0.1";
  EXPECT_TRUE(loopback) << result["interfaces"].dump();
}

TEST_F(Executable, SimulatePresetsListsTheFourPresets) {
  Outcome j = run({"--json", "simulate", "presets"});
  EXPECT_EQ(j.status, 0) << j.err;
  json::Value presets = json::parse(j.out)["result"]["presets"];
  ASSERT_EQ(presets.size(), 4u);
  EXPECT_EQ(presets[0]["name"], "gige");
  EXPECT_EQ(presets[3]["name"], "vision");
  // People get one row per preset.
  Outcome human = run({"simulate", "presets"});
  EXPECT_TRUE(human.out.starts_with("PRESET  PROTOCOL      SIZE       FPS  FORMAT    PURPOSE\n")) << human.out;
}

TEST_F(Executable, SimulateRunServesUntilItsDuration) {
  // Taken before the child starts, so the measured time covers launch, serving and exit. That
  // makes one second a firm lower bound for a run that serves its full duration; no upper bound is
  // set, because a busy machine can add any delay.
  const auto begun = Clock::now();
  // Port 0 lets the system pick a free port, so runs side by side do not collide. The ready line
  // then has to carry the real number, which is why the port is checked to be above 0.
  process::Child child = start({"--json", "simulate", "run", "--preset", "gige", "--gige-port", "0", "--duration", "1s"});
  json::Value ready = json::parse(first_line(child));
  EXPECT_EQ(ready["ok"], true);
  EXPECT_EQ(ready["result"]["ready"], true);
  EXPECT_EQ(ready["result"]["preset"], "gige");
  EXPECT_EQ(ready["result"]["pid"], child.pid());
  EXPECT_EQ(ready["result"]["gige"]["address"], "127.0.0.1");
  EXPECT_GT(ready["result"]["gige"]["port"].get<int>(), 0);
  EXPECT_EQ(exit_status(child.wait()), 0);
  const auto took = Clock::now() - begun;
  EXPECT_GE(took, std::chrono::milliseconds(1000));
  EXPECT_EQ(read_all(child.out), "");
}

TEST_F(Executable, SimulateRunEndsCleanlyOnInterruptAndTermination) {
  for (int sig : {SIGINT, SIGTERM}) {
    process::Child child = start({"simulate", "run", "--preset", "gige", "--gige-port", "0"});
    // The ready line is awaited before the signals go out. A signal that arrives before the
    // program has installed its handlers takes the default action and kills the process, and the
    // exit status would then not be 0.
    EXPECT_TRUE(first_line(child).starts_with("Virtual camera Rudivedava virtual camera is ready (preset gige, pid ")) << sig;
    ::kill(child.pid(), sig);
    // A second signal runs the stop again; it does not cut the shut-down short.
    ::kill(child.pid(), sig);
    EXPECT_EQ(exit_status(child.wait()), 0) << sig;
    EXPECT_EQ(read_all(child.err), "") << sig;
  }
}

TEST_F(Executable, SimulateRunRefusesBadOptionsBeforeServing) {
  Outcome fps = run({"--json", "simulate", "run", "--fps", "500"});
  EXPECT_EQ(fps.status, 1);
  // In JSON mode a failure goes to stdout as one line. The whole text is compared, so key order,
  // the version field and the closing newline are all pinned.
  EXPECT_EQ(fps.out,
            R"({"error":{"code":"operation_failed","message":"simulation fps must be a finite number within 1..120"},"ok":false,"version":1})"
            "\n");
  // The wildcard address listens on all interfaces but is no address a client can connect to, so
  // the camera cannot announce it and a reachable one must be given.
  Outcome wide = run({"simulate", "run", "--bind", "0.0.0.0"});
  EXPECT_EQ(wide.status, 1);
  EXPECT_EQ(wide.err, "rudivedava: --bind 0.0.0.0 requires --advertise with the camera's reachable LAN IP\n");
  // A duration that does not parse is a usage error, as for every other
  // duration option, and nothing is served.
  Outcome duration = run({"--json", "simulate", "run", "--preset", "gige", "--gige-port", "0", "--duration", "5x"});
  EXPECT_EQ(duration.status, 2);
  EXPECT_EQ(json::parse(duration.out)["error"]["message"],
            "invalid value '5x' for '--duration <DURATION>': duration unit must be ms, s, m, h or d");
  Outcome human = run({"simulate", "run", "--preset", "gige", "--gige-port", "0", "--duration", "5x"});
  EXPECT_EQ(human.status, 2);
  EXPECT_EQ(human.out, "");
  EXPECT_TRUE(human.err.starts_with(
      "error: invalid value '5x' for '--duration <DURATION>': duration unit must be ms, s, m, h or d\n"))
      << human.err;
}

TEST_F(Executable, ScannersListsTheSaneDevicesAsATable) {
  // SANE's test backend, switched on for this run alone.
  const std::string sane = dir_ + "/sane";
  std::filesystem::create_directory(sane);
  // dll.conf lists the backends SANE loads, here just test, and test.conf makes that backend
  // report two devices, test:0 and test:1. Each stream is a temporary closed at the end of its
  // statement, so the files are complete before the command reads them.
  std::ofstream(sane + "/dll.conf") << "test\n";
  std::ofstream(sane + "/test.conf") << "number_of_devices 2\n";
  Outcome human = run({"scanners"}, {"SANE_CONFIG_DIR=" + sane});
  EXPECT_EQ(human.status, 0) << human.err;
  EXPECT_TRUE(human.out.starts_with("ID                   TRANSPORT  MODEL")) << human.out;
  EXPECT_NE(human.out.find("\nscanner:sane:test:1  Scanner    "), std::string::npos) << human.out;

  Outcome j = run({"--json", "scanners"}, {"SANE_CONFIG_DIR=" + sane});
  EXPECT_EQ(j.status, 0) << j.err;
  json::Value devices = json::parse(j.out)["result"]["devices"];
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0]["id"], "scanner:sane:test:0");
  EXPECT_EQ(devices[0]["transport"], "scanner");

  // No backend: the empty-state line.
  std::ofstream(sane + "/dll.conf", std::ios::trunc) << "";
  Outcome none = run({"scanners"}, {"SANE_CONFIG_DIR=" + sane});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "No document scanners found.\n");
}

TEST_F(Executable, HostInformationCommandsAnswerWithoutASession) {
  Outcome sessions = run({"sessions"});
  EXPECT_EQ(sessions.status, 0) << sessions.err;
  EXPECT_EQ(sessions.out, "No sessions running. Open rudivedava gui or rudivedava serve --name NAME.\n");
  EXPECT_EQ(run({"--json", "sessions"}).out, "{\"ok\":true,\"result\":{\"sessions\":[]},\"version\":1}\n");

  Outcome volumes = run({"--json", "volumes"});
  EXPECT_EQ(volumes.status, 0) << volumes.err;
  EXPECT_TRUE(json::parse(volumes.out)["result"]["volumes"].is_array()) << volumes.out;

  // The storage status is the same with and without its sub-command word.
  Outcome storage = run({"--json", "storage", "status"});
  EXPECT_EQ(storage.status, 0) << storage.err;
  json::Value quota = json::parse(storage.out)["result"];
  EXPECT_EQ(quota["ledger"], dir_ + "/storage.json");
  // The default quota is 10 GiB: 10 × 1024 × 1024 × 1024 = 10737418240 bytes.
  EXPECT_EQ(quota["policy"]["max_bytes"], 10737418240ull);
  EXPECT_EQ(quota["files"], 0);

  Outcome ffmpeg = run({"--json", "ffmpeg"});
  EXPECT_EQ(ffmpeg.status, 0) << ffmpeg.err;
  EXPECT_TRUE(json::parse(ffmpeg.out)["result"].contains("license_notice")) << ffmpeg.out.substr(0, 300);

  Outcome guide = run({"--json", "compatibility", "Sony A7 IV"});
  EXPECT_EQ(guide.status, 0) << guide.err;
  EXPECT_EQ(json::parse(guide.out)["result"]["model"], "Sony A7 IV");

  Outcome native = run({"native"});
  EXPECT_EQ(native.status, 0) << native.err;
  EXPECT_FALSE(native.out.empty());
}

TEST_F(Executable, OnvifResolveListsTheStreamsOfAVirtualCamera) {
  // ONVIF and RTSP each get a port from the system, so the endpoint to resolve is known only from
  // the ready line.
  process::Child camera = start({"--json", "simulate", "run", "--preset", "onvif", "--onvif-port", "0", "--rtsp-port", "0"});
  json::Value ready = json::parse(first_line(camera))["result"];
  const std::string endpoint = ready["onvif"].get<std::string>();

  Outcome j = run({"--json", "onvif", "resolve", endpoint});
  EXPECT_EQ(j.status, 0) << j.err;
  json::Value streams = json::parse(j.out)["result"]["streams"];
  ASSERT_EQ(streams.size(), 1u) << j.out;
  EXPECT_EQ(streams[0]["uri"], ready["rtsp"]);
  EXPECT_EQ(streams[0]["width"], 1280);
  EXPECT_EQ(streams[0]["encoding"], "H264");

  // A user name alone is refused before anything is sent.
  Outcome half = run({"onvif", "resolve", endpoint, "--username", "admin"});
  EXPECT_EQ(half.status, 1);
  EXPECT_EQ(half.err, "rudivedava: provide both --username and --password (or RUDIVEDAVA_CAMERA_PASSWORD)\n");

  ::kill(camera.pid(), SIGTERM);
  EXPECT_EQ(exit_status(camera.wait()), 0);

  Outcome none = run({"--timeout-ms", "300", "onvif", "discover"});
  EXPECT_EQ(none.status, 0) << none.err;
  // Real devices on the machine's network may answer, so either the empty-state line or a table
  // passes. The short timeout bounds the wait.
  EXPECT_TRUE(none.out.starts_with("No ONVIF devices answered.\n") || none.out.starts_with("ENDPOINT ")) << none.out;
}

TEST_F(Executable, DestinationsAreAddedTestedListedAndRemoved) {
  EXPECT_EQ(run({"--json", "destination", "list"}).out, "{\"ok\":true,\"result\":{\"destinations\":[]},\"version\":1}\n");

  // A relative folder is stored absolute, created with its parents.
  const std::string folder = dir_ + "/saves/line1";
  // Spawned by hand because the child has to start inside dir_ for the relative folder to resolve
  // there. The environment is therefore written out here, with HOME and the session folder
  // pointing at the test folder.
  process::Command add;
  add.program = RDV_EXECUTABLE;
  add.args = {"--json", "destination", "add-folder", "archive", "saves/line1"};
  add.env = {"PATH=/usr/bin:/bin", "RUDIVEDAVA_SESSION_DIR=" + dir_, "HOME=" + dir_};
  add_sanitizer_options(add.env);
  add.out = process::Stdio::pipe;
  std::filesystem::path here = std::filesystem::current_path();
  // The working directory belongs to the whole process and is inherited at spawn. It is switched
  // just around that call, so the later commands run from where the test began.
  std::filesystem::current_path(dir_);
  process::Child adding = process::spawn(add);
  std::filesystem::current_path(here);
  // Output is drained before waiting: a child blocked on a full pipe would not exit, and wait
  // would not return.
  json::Value added = json::parse(read_all(adding.out));
  EXPECT_EQ(exit_status(adding.wait()), 0);
  EXPECT_EQ(added["result"]["destination"]["path"], folder);
  EXPECT_EQ(added["result"]["destination"]["location"], folder);
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  Outcome test = run({"--json", "destination", "test", "archive"});
  EXPECT_EQ(test.status, 0) << test.err;
  json::Value tested = json::parse(test.out)["result"];
  EXPECT_EQ(tested["ok"], true);
  EXPECT_TRUE(tested["free_bytes"].is_number_unsigned());

  Outcome listed = run({"destination", "list"});
  EXPECT_NE(listed.out.find("\narchive  folder  " + folder + "\n"), std::string::npos) << listed.out;

  Outcome unknown = run({"destination", "remove", "nope"});
  EXPECT_EQ(unknown.status, 3);
  EXPECT_EQ(unknown.err, "rudivedava: destination nope not found\n");
  EXPECT_EQ(run({"--json", "destination", "remove", "archive"}).out, "{\"ok\":true,\"result\":{\"removed\":\"archive\"},\"version\":1}\n");
  EXPECT_TRUE(std::filesystem::is_directory(folder));  // the folder itself stays

  // An empty path is refused rather than resolved against the working directory, which would turn
  // it into the current folder.
  Outcome empty = run({"destination", "add-folder", "x", ""});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "rudivedava: destination folder path must be nonempty\n");
}

TEST_F(Executable, ScannersWithoutItsHelperSaysHowToInstallIt) {
  // The variable points at a file that does not exist. Failure is status 3 with code unavailable,
  // and the message has to contain the name of the helper that was tried.
  Outcome r = run({"--json", "scanners"}, {"RUDIVEDAVA_SCANNER_HELPER=" + dir_ + "/missing-helper"});
  EXPECT_EQ(r.status, 3);
  json::Value error = json::parse(r.out)["error"];
  EXPECT_EQ(error["code"], "unavailable");
  EXPECT_NE(error["message"].get<std::string>().find("missing-helper"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace rudivedava
