// The workbench as its own session: `rudivedava gui -c sim:0` beside a
// headless session, reached from the shell while the window previews, and
// one Ctrl-C that saves the preferences and ends it cleanly.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "executable.hpp"
#include "fixtures/closed_port.hpp"
#include "fixtures/wait_for.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Gui : public Executable {
 protected:
  // The window draws on Qt's offscreen platform: no display needed.
  std::vector<std::string> env() const { return {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir_}; }
  json::Value sessions() {
    const Outcome listed = run({"--json", "sessions"}, env());
    if (listed.status != 0) return json::Value::array();
    return json::parse(listed.out)["result"]["sessions"];
  }
  bool listed(const std::string& name) {
    for (const auto& s : sessions())
      if (s.value("name", "") == name) return true;
    return false;
  }
};

TEST_F(Gui, RefusesSessionAndJsonBeforeOpeningAnything) {
  const Outcome named = run({"--session", "x", "gui"}, env());
  EXPECT_EQ(named.status, 2);
  EXPECT_EQ(named.err, "rudivedava: use an explicit command with --session, such as status\n");
  const Outcome json = run({"--json", "gui"}, env());
  EXPECT_EQ(json.status, 2);
  EXPECT_NE(json.out.find("choose a CLI command when using --json"), std::string::npos) << json.out;
  EXPECT_TRUE(sessions().empty());
}

// Without a display server the window says which one it looked for,
// instead of Qt's abort.
TEST_F(Gui, WithoutADisplaySaysWhichOneItLookedForAndEndsUnavailable) {
  const struct {
    std::vector<std::string> env;
    const char* names;
  } cases[] = {
      {{"XDG_RUNTIME_DIR=" + dir_}, "DISPLAY and WAYLAND_DISPLAY are not set"},
      // No X server keeps a display of that number.
      {{"XDG_RUNTIME_DIR=" + dir_, "DISPLAY=:9871"}, "DISPLAY names (:9871) does not answer"},
      // No compositor listens there; without Qt's Wayland plugin that is
      // said first, either way before Qt would abort.
      {{"XDG_RUNTIME_DIR=" + dir_, "WAYLAND_DISPLAY=wayland-9871"}, "WAYLAND_DISPLAY"},
      {{"XDG_RUNTIME_DIR=" + dir_, "WAYLAND_DISPLAY=wayland-9871", "QT_QPA_PLATFORM=wayland"}, "allows no X11"},
      {{"XDG_RUNTIME_DIR=" + dir_, "WAYLAND_DISPLAY=wayland-9871", "DISPLAY=:9871"}, "(:9871) does not answer"},
  };
  for (const auto& c : cases) {
    const Outcome r = run({"gui", "--simulate"}, c.env);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("DISPLAY"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
  }
}

TEST_F(Gui, IsASessionBesideServeUntilOneInterrupt) {
  process::Child serve = start({"serve", "--name", "bench", "-c", "sim:0"}, env());
  process::Child gui = start({"gui", "-c", "sim:1"}, env());
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return listed("gui") && listed("bench"); }, 30s))
      << "gui stderr: " << (::kill(gui.pid(), SIGKILL), read_all(gui.err));

  // A used name fails before any window, with the server's error.
  const Outcome again = run({"gui", "--name", "bench"}, env());
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.err.find("bench"), std::string::npos) << again.err;

  const Outcome status = run({"--json", "--session", "gui", "status"}, env());
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(json::parse(status.out)["result"]["connected"]["id"], "sim:1") << status.out;

  const Outcome started = run({"--session", "gui", "start"}, env());
  EXPECT_EQ(started.status, 0) << started.err;
  const fs::path shot = fs::path(dir_) / "shot.png";
  const Outcome capture = run({"--session", "gui", "capture", "-o", shot.string()}, env());
  EXPECT_EQ(capture.status, 0) << capture.err;
  EXPECT_TRUE(fs::exists(shot));

  ::kill(gui.pid(), SIGINT);
  EXPECT_EQ(exit_status(gui.wait()), 0);
  EXPECT_TRUE(fs::exists(fs::path(dir_) / "gui.prefs.json"));
  EXPECT_FALSE(listed("gui"));
  EXPECT_TRUE(listed("bench"));
  ::kill(serve.pid(), SIGINT);
  EXPECT_EQ(exit_status(serve.wait()), 0);
}

// A preferences file written by hand with mode 0644 in the private session
// folder is read as it stands: its settings are the window's, and nothing
// is set aside as damaged.
TEST_F(Gui, APreferencesFileWrittenByHandIsReadWhateverItsReadBits) {
  const fs::path file = fs::path(dir_) / "gui.prefs.json";
  std::ofstream(file) << R"({"appearance":"dark","count":7})";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  process::Child gui = start({"gui"}, env());
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return listed("gui"); }, 30s))
      << "gui stderr: " << (::kill(gui.pid(), SIGINT), read_all(gui.err));
  ::kill(gui.pid(), SIGINT);
  EXPECT_EQ(exit_status(gui.wait()), 0);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos) << entry.path();
  std::ifstream in(file);
  const json::Value saved = json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  EXPECT_EQ(saved["appearance"], "dark");
  EXPECT_EQ(saved["count"], 7);
}

// Another client's refused change shows as the camera's last error until a
// later change goes through.
TEST_F(Gui, ARefusedSetIsTheCamerasLastErrorUntilASetWorks) {
  process::Child gui = start({"gui", "-c", "sim:0"}, env());
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return listed("gui"); }, 30s))
      << "gui stderr: " << (::kill(gui.pid(), SIGKILL), read_all(gui.err));
  const auto last_errors = [&] {
    const Outcome status = run({"--json", "--session", "gui", "status"}, env());
    EXPECT_EQ(status.status, 0) << status.err;
    const json::Value r = json::parse(status.out)["result"];
    return std::pair{r["last_error"], r["cameras"][0]["last_error"]};
  };
  const Outcome refused = run({"--session", "gui", "set", "ExposureTime=99999999"}, env());
  EXPECT_EQ(refused.status, 1);
  const auto [top, camera] = last_errors();
  ASSERT_TRUE(camera.is_string()) << camera;
  EXPECT_NE(camera.get<std::string>().find("ExposureTime"), std::string::npos) << camera;
  EXPECT_EQ(top, camera);

  const Outcome set = run({"--session", "gui", "set", "ExposureTime=5000"}, env());
  EXPECT_EQ(set.status, 0) << set.err;
  const auto [top_after, camera_after] = last_errors();
  EXPECT_TRUE(camera_after.is_null()) << camera_after;
  EXPECT_TRUE(top_after.is_null()) << top_after;

  ::kill(gui.pid(), SIGINT);
  EXPECT_EQ(exit_status(gui.wait()), 0);
}

// A camera given with -c that does not connect opens the window all the
// same (the window shows the failure); the session runs without a camera.
TEST_F(Gui, ACameraThatDoesNotConnectStillOpensTheWindow) {
  const std::string camera = "rtsp://127.0.0.1:" + std::to_string(rdv_fixtures::closed_port()) + "/live";
  process::Child gui = start({"gui", "-c", camera}, env());
  bool ended = false;
  ASSERT_TRUE(rdv_fixtures::wait_for(
      [&] {
        ended = gui.try_wait().has_value();
        return ended || listed("gui");
      },
      30s));
  ASSERT_FALSE(ended) << "the window was never opened: " << read_all(gui.err);
  const Outcome status = run({"--json", "--session", "gui", "status"}, env());
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_TRUE(json::parse(status.out)["result"]["connected"].is_null()) << status.out;
  ::kill(gui.pid(), SIGINT);
  EXPECT_EQ(exit_status(gui.wait()), 0);
}

// Quitting waits only for what must finish: the preferences' last save and
// the session's close. Four windows, each with a GigE camera streaming,
// end well within a second of the quit (about 0.3 s on an idle machine;
// the bound leaves room for a loaded one).
TEST_F(Gui, QuitsPromptlyWithFourGigECamerasStreaming) {
  std::mt19937 pick(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::random_device{}()));
  const std::string net = "127." + std::to_string(1 + pick() % 250) + "." + std::to_string(1 + pick() % 250) + ".";
  std::vector<process::Child> cameras;
  std::vector<std::string> ids;
  for (int i = 1; i <= 4; ++i) {
    const std::string address = net + std::to_string(i);
    cameras.push_back(start({"--json", "simulate", "run", "--preset", "gige", "--bind", address}));
    const std::string ready = first_line(cameras.back());
    ASSERT_NE(ready.find("\"ready\":true"), std::string::npos) << ready << read_all(cameras.back().err);
    ids.push_back("gige:" + address);
  }

  process::Child gui = start({"gui", "-c", ids[0]}, env());
  const auto status = [&] {
    const Outcome shown = run({"--json", "--session", "gui", "status"}, env());
    return shown.status == 0 ? json::parse(shown.out)["result"] : json::Value();
  };
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return status()["connected"].is_object(); }, 30s))
      << "gui stderr: " << (::kill(gui.pid(), SIGKILL), read_all(gui.err));
  // Each camera the session connects gets a window of its own.
  for (std::size_t i = 1; i < ids.size(); ++i) {
    const Outcome connected = run({"--session", "gui", "connect", ids[i]}, env());
    ASSERT_EQ(connected.status, 0) << connected.err;
  }
  for (const auto& id : ids) run({"--session", "gui", "--camera", id, "start"}, env());
  const auto all_streaming = [&] {
    const json::Value s = status();
    if (!s.is_object() || s["cameras"].size() != ids.size()) return false;
    return std::all_of(s["cameras"].begin(), s["cameras"].end(),
                       [](const json::Value& c) { return c["streaming"] == true; });
  };
  ASSERT_TRUE(rdv_fixtures::wait_for(all_streaming, 30s))
      << "gui stderr: " << (::kill(gui.pid(), SIGKILL), read_all(gui.err));
  std::this_thread::sleep_for(1s);  // frames flowing, the windows' watchers waiting

  const auto asked = std::chrono::steady_clock::now();
  ::kill(gui.pid(), SIGINT);
  EXPECT_EQ(exit_status(gui.wait()), 0);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  std::printf("quit with four GigE cameras streaming took %lld ms\n", static_cast<long long>(took.count()));
  EXPECT_LT(took, 1000ms);
  EXPECT_TRUE(fs::exists(fs::path(dir_) / "gui.prefs.json"));
  for (auto& camera : cameras) {
    ::kill(camera.pid(), SIGINT);
    EXPECT_EQ(exit_status(camera.wait()), 0);
  }
}

// `gui -c sim:0` connects as the window's own actor through the window's
// door, and its live view starts ("Start the live view when a camera
// connects" is on by default), as does a camera another terminal connects
// with `--session gui connect`.
TEST_F(Gui, ACommandLineConnectIsTheWindowsOwnAndItsLiveViewStarts) {
  process::Child gui = start({"gui", "-c", "sim:0", "--simulate"}, env());
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return listed("gui"); }, 30s))
      << "gui stderr: " << (::kill(gui.pid(), SIGKILL), read_all(gui.err));
  const auto status = [&] {
    const Outcome s = run({"--json", "--session", "gui", "status"}, env());
    return s.status == 0 ? json::parse(s.out)["result"] : json::Value::object();
  };
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return status().value("streaming", false); }, 20s)) << status().dump();

  const Outcome listed_activity = run({"--json", "--session", "gui", "activity"}, env());
  ASSERT_EQ(listed_activity.status, 0) << listed_activity.err;
  const json::Value records = json::parse(listed_activity.out)["result"]["activity"];
  const auto connect = std::find_if(records.begin(), records.end(),
                                    [](const json::Value& r) { return r.value("operation", "") == "connect"; });
  ASSERT_NE(connect, records.end()) << records.dump();
  const std::string pid = std::to_string(gui.pid());
  EXPECT_EQ((*connect)["actor"]["id"], "desktop:" + pid) << connect->dump();
  EXPECT_EQ((*connect)["actor"]["name"], "Desktop " + pid) << connect->dump();
  EXPECT_EQ((*connect)["origin"], "gui") << connect->dump();

  const Outcome other = run({"--session", "gui", "connect", "sim:1"}, env());
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_TRUE(rdv_fixtures::wait_for(
      [&] {
        const json::Value s = status();
        return s.contains("connected") && s["connected"].value("id", "") == "sim:1" && s.value("streaming", false);
      },
      20s))
      << status().dump();

  ::kill(gui.pid(), SIGINT);
  EXPECT_EQ(exit_status(gui.wait()), 0);
}

}  // namespace
}  // namespace rudivedava
