// Camera sign-ins from the shell, against a real credential store
// (gnome-keyring in a private D-Bus session) and the virtual cameras of
// simulate run, as someone saving their first camera password would.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "executable.hpp"
#include "fixtures/files.hpp"
#include "fixtures/keyring.hpp"
#include "fixtures/soap_camera.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

using rdv_fixtures::keyring;

// Processes other than `except` whose environment names this test's
// session directory: workers a command left behind.
std::vector<int> processes_of(const std::string& dir, int except = -1) {
  std::vector<int> found;
  const std::string mark = "RUDIVEDAVA_SESSION_DIR=" + dir + std::string(1, '\0');
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    if (pid == except) continue;
    // A process that ends while it is read is no longer left behind.
    std::string stat, environment;
    try {
      stat = rdv_fixtures::file_text(entry.path() / "stat");
      environment = rdv_fixtures::file_text(entry.path() / "environ");
    } catch (const std::exception&) {
      continue;
    }
    // The camera's own children (its encoder) are the camera's.
    const auto after_name = stat.rfind(')');
    if (except > 0 && after_name != std::string::npos) {
      std::istringstream fields(stat.substr(after_name + 2));
      std::string state;
      int parent = 0;
      fields >> state >> parent;
      if (parent == except) continue;
    }
    if (environment.find(mark) != std::string::npos) found.push_back(pid);
  }
  return found;
}

class LoginCommand : public Executable {
 protected:
  void SetUp() override {
    Executable::SetUp();
    if (!keyring().ready()) GTEST_SKIP() << keyring().reason();
  }
  std::vector<std::string> env(std::vector<std::string> more = {}) {
    more.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + std::getenv("DBUS_SESSION_BUS_ADDRESS"));
    return more;
  }
  std::string rtsp_of_simulation(process::Child& camera) {
    const std::string line = first_line(camera);
    if (line.empty()) return {};
    return json::parse(line)["result"]["rtsp"].get<std::string>();
  }
};

TEST_F(LoginCommand, SaveReplaceListAndForgetWithoutACheck) {
  const std::string typed = "rtsp://127.0.0.1:18554/live?x=1";
  const std::string key = "rtsp://127.0.0.1:18554/live";
  Outcome saved = run_with_input("pw123\n", {"login", "add", typed, "--user", "u", "--password-stdin", "--no-check"}, env());
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "Saved a sign-in for " + key + " as u\n");

  Outcome again = run({"login", "add", typed, "--user", "v", "--no-check"}, env({"RUDIVEDAVA_CAMERA_PASSWORD=pw123"}));
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "Replaced the sign-in for " + key + " as v\n");

  Outcome listed = run({"--json", "login", "list"}, env());
  ASSERT_EQ(listed.status, 0) << listed.err;
  const json::Value result = json::parse(listed.out)["result"];
  ASSERT_EQ(result["logins"].size(), 1u);
  EXPECT_EQ(result["logins"][0]["address"], key);
  EXPECT_EQ(result["logins"][0]["user"], "v");
  EXPECT_EQ(result["supported"], true);
  EXPECT_EQ(listed.out.find("pw123"), std::string::npos);
  EXPECT_EQ(rdv_fixtures::file_text(std::filesystem::path(dir_) / "camera-logins.json").find("pw123"), std::string::npos);
  Outcome people = run({"login", "list"}, env());
  EXPECT_TRUE(people.out.starts_with(key + "  v  saved ")) << people.out;

  Outcome removed = run({"login", "remove", typed}, env());
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "Forgot the sign-in for " + key + "\n");
  Outcome twice = run({"login", "remove", typed}, env());
  EXPECT_EQ(twice.status, 3);
  EXPECT_NE(twice.err.find("no saved sign-in for " + key + "; list them with `rudivedava login list`"), std::string::npos)
      << twice.err;
  EXPECT_EQ(run({"login", "list"}, env()).out,
            "No saved camera sign-ins. Add one with `rudivedava login add ADDRESS --user USER --password-stdin`.\n");
}

TEST_F(LoginCommand, RefusalsComeBeforeStandardInputIsRead) {
  // Standard input would be a valid password; the command line is wrong first.
  Outcome both = run_with_input("pw123\n", {"login", "add", "rtsp://127.0.0.1/live", "--user", "u", "--password-stdin"},
                                env({"RUDIVEDAVA_CAMERA_PASSWORD="}));
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("give the password with --password-stdin or RUDIVEDAVA_CAMERA_PASSWORD, not both"), std::string::npos)
      << both.err;
  Outcome credentials = run_with_input("pw123\n", {"login", "add", "rtsp://u:pw123@127.0.0.1/live", "--user", "u", "--password-stdin"}, env());
  EXPECT_EQ(credentials.status, 2);
  EXPECT_EQ(credentials.err.find("pw123"), std::string::npos) << credentials.err;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_) / "camera-logins.json"));
}

TEST_F(LoginCommand, TheCheckConnectsTheCameraOnATemporarySessionAndLeavesNoWorker) {
  process::Child camera = start({"--json", "simulate", "run", "--preset", "rtsp", "--rtsp-port", "0", "--onvif-port", "0", "--gige-port", "0"});
  const std::string rtsp = rtsp_of_simulation(camera);
  ASSERT_FALSE(rtsp.empty()) << read_all(camera.err);

  // The first picture of a new RTSP stream can take longer than the default
  // time-out on a loaded machine.
  Outcome checked = run_with_input("pw123", {"--json", "--timeout-ms", "30000", "login", "add", rtsp, "--user", "u",
                                             "--password-stdin"}, env());
  ASSERT_EQ(checked.status, 0) << checked.out << checked.err;
  const json::Value result = json::parse(checked.out)["result"];
  EXPECT_EQ(result["check"]["ok"], true);
  EXPECT_TRUE(result["check"]["camera"].is_object()) << checked.out;
  EXPECT_EQ(result["replaced"], false);
  EXPECT_EQ(checked.out.find("pw123"), std::string::npos);
  EXPECT_EQ(processes_of(dir_, camera.pid()), std::vector<int>{});

  ::kill(camera.pid(), SIGTERM);
  EXPECT_EQ(exit_status(camera.wait()), 0);
}

TEST_F(LoginCommand, AFailedCheckSavesNothing) {
  // Nothing listens there: the connect fails with its own category.
  Outcome refused = run_with_input("pw123\n", {"--timeout-ms", "2000", "login", "add", "rtsp://127.0.0.1:1/live", "--user", "u",
                                               "--password-stdin"}, env());
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.status, 2) << refused.err;
  EXPECT_EQ(refused.err.find("pw123"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_) / "camera-logins.json"));
  EXPECT_EQ(processes_of(dir_), std::vector<int>{});
}

TEST_F(LoginCommand, AWrongPasswordIsRefusedByTheCameraAndNothingIsSaved) {
  rdv_fixtures::SoapCamera camera;  // signs in admin with pw123
  const std::string device = "http://127.0.0.1:" + std::to_string(camera.server.port()) + "/onvif/device_service";
  Outcome refused = run_with_input("wrong\n", {"--json", "login", "add", "onvif:" + camera.endpoint(), "--user", "admin",
                                               "--password-stdin"}, env());
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.status, 2) << refused.err;
  const json::Value reply = json::parse(refused.out);
  ASSERT_TRUE(reply.contains("error")) << refused.out << refused.err;
  const json::Value error = reply["error"];
  // The connect's own error: the camera, and that it refused these credentials.
  EXPECT_EQ(error["message"], device + " refused the user name or password") << refused.out;
  EXPECT_EQ(error["code"], "auth_rejected") << refused.out;
  EXPECT_EQ(refused.out.find("wrong"), std::string::npos) << refused.out;
  EXPECT_EQ(refused.err.find("wrong"), std::string::npos) << refused.err;
  EXPECT_GT(camera.server.requests().size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_) / "camera-logins.json"));
  Outcome listed = run({"--json", "login", "list"}, env());
  EXPECT_EQ(json::parse(listed.out)["result"]["logins"].size(), 0u) << listed.out;
  EXPECT_EQ(processes_of(dir_), std::vector<int>{});
}

TEST_F(LoginCommand, ASerialResolvesOnlyThroughANamedSession) {
  process::Child camera = start({"--json", "simulate", "run", "--preset", "onvif", "--rtsp-port", "0", "--onvif-port", "0", "--gige-port", "0"});
  const std::string line = first_line(camera);
  ASSERT_FALSE(line.empty()) << read_all(camera.err);
  const std::string endpoint = json::parse(line)["result"]["onvif"].get<std::string>();
  process::Child session = start({"--json", "serve", "--name", "bench"});
  ASSERT_FALSE(first_line(session).empty()) << read_all(session.err);

  // The virtual camera does not answer multicast discovery here; connected,
  // it is in the session's status all the same.
  Outcome connected = run({"--json", "--timeout-ms", "30000", "--session", "bench", "connect", "onvif:" + endpoint}, env());
  ASSERT_EQ(connected.status, 0) << connected.err;
  const json::Value info = json::parse(connected.out)["result"]["connected"];
  const std::string id = info["id"].get<std::string>();
  const std::string serial = info["serial"].get<std::string>();
  ASSERT_FALSE(serial.empty()) << connected.out;

  Outcome resolved = run({"--json", "--session", "bench", "login", "add", serial, "--user", "u", "--no-check"},
                         env({"RUDIVEDAVA_CAMERA_PASSWORD=pw123"}));
  ASSERT_EQ(resolved.status, 0) << resolved.err;
  EXPECT_TRUE(json::parse(resolved.out)["result"]["login"]["address"].get<std::string>().starts_with("onvif")) << resolved.out;
  EXPECT_EQ(resolved.out.find("pw123"), std::string::npos);

  // Without --session the serial is no address, though a session runs.
  Outcome unnamed = run({"login", "add", serial, "--user", "u", "--no-check"}, env({"RUDIVEDAVA_CAMERA_PASSWORD=pw123"}));
  EXPECT_EQ(unnamed.status, 2) << unnamed.err;
  EXPECT_NE(unnamed.err.find("sign-in is supported for rtsp://, rtsps:// and onvif: addresses"), std::string::npos) << unnamed.err;

  ::kill(session.pid(), SIGTERM);
  EXPECT_EQ(exit_status(session.wait()), 0);
  ::kill(camera.pid(), SIGTERM);
  EXPECT_EQ(exit_status(camera.wait()), 0);
}

TEST_F(LoginCommand, DiscoveryTablesHideEmptyColumnsAndHintOnStandardError) {
  Outcome found = run({"discover", "--simulate"});
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_TRUE(found.out.starts_with("ID     TRANSPORT  MODEL           SERIAL\n")) << found.out;
  EXPECT_EQ(found.out.find("ADDRESS"), std::string::npos) << found.out;
  EXPECT_NE(found.err.find("Next: rudivedava --camera sim:0 capture -o 'shot-{seq}.png'"), std::string::npos) << found.err;
}

}  // namespace
}  // namespace rudivedava
