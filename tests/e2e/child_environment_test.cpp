// What the processes a session and a virtual camera start see of their
// environment, read from /proc while they run: never the camera password nor
// a provider's key; hub secrets only in camera workers, which open hub
// cameras themselves.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "executable.hpp"
#include "fixtures/files.hpp"
#include "fixtures/wait_for.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

using namespace std::chrono_literals;

struct Descendant {
  int pid = 0;
  std::string name;  // /proc/PID/comm
  std::vector<std::string> args;
  std::vector<std::string> env;
  bool has_variable(std::string_view name_eq) const {
    for (const auto& e : env)
      if (e.starts_with(name_eq)) return true;
    return false;
  }
  bool is_worker() const { return args.size() > 1 && args[1] == "__worker"; }
};

std::vector<std::string> nul_separated(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\0', at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

int parent_of(const std::filesystem::path& proc_entry) {
  const std::string stat = rdv_fixtures::file_text(proc_entry / "stat");
  const auto after_name = stat.rfind(')');
  if (after_name == std::string::npos || after_name + 2 > stat.size()) return -1;
  std::istringstream fields(stat.substr(after_name + 2));
  std::string state;
  int parent = -1;
  fields >> state >> parent;
  return parent;
}

// Every living process below `root`, with what /proc shows of it.
std::vector<Descendant> descendants_of(int root) {
  std::vector<int> found{root};
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (parent_of(entry.path()) == found[i]) found.push_back(std::stoi(name));
    }
  }
  std::vector<Descendant> out;
  for (std::size_t i = 1; i < found.size(); ++i) {
    const std::filesystem::path dir = "/proc/" + std::to_string(found[i]);
    Descendant d{found[i], rdv_fixtures::file_text(dir / "comm"), nul_separated(rdv_fixtures::file_text(dir / "cmdline")),
                 nul_separated(rdv_fixtures::file_text(dir / "environ"))};
    if (!d.name.empty() && d.name.back() == '\n') d.name.pop_back();
    if (!d.args.empty()) out.push_back(std::move(d));  // gone meanwhile
  }
  return out;
}

TEST_F(Executable, ChildrenNeverReceiveTheCameraPasswordOrAProviderKey) {
  const std::vector<std::string> secrets{"RUDIVEDAVA_CAMERA_PASSWORD=pw123", "OPENAI_API_KEY=sk-e2e-test",
                                         "RUDIVEDAVA_HUB_E2E_TOKEN=hub-e2e"};
  process::Child camera = start({"--json", "simulate", "run", "--rtsp-port", "0", "--onvif-port", "0", "--gige-port", "0"}, secrets);
  const std::string line = first_line(camera);
  ASSERT_FALSE(line.empty()) << read_all(camera.err);
  const std::string rtsp = json::parse(line)["result"]["rtsp"].get<std::string>();
  process::Child session = start({"--json", "serve", "--name", "bench"}, secrets);
  ASSERT_FALSE(first_line(session).empty()) << read_all(session.err);

  // A new RTSP stream's first picture can take longer than the default
  // time-out on a loaded machine.
  Outcome connected = run({"--json", "--timeout-ms", "30000", "--session", "bench", "connect", rtsp});
  ASSERT_EQ(connected.status, 0) << connected.err;
  Outcome started = run({"--json", "--session", "bench", "start"});
  ASSERT_EQ(started.status, 0) << started.err;

  // The session's camera worker and the FFmpeg decoding the stream for it;
  // the virtual camera's own FFmpeg encoder.
  std::vector<Descendant> children;
  const auto worker_and_ffmpeg = [&] {
    children = descendants_of(session.pid());
    bool worker = false, ffmpeg = false;
    for (const auto& d : children) {
      worker |= d.is_worker();
      ffmpeg |= d.name == "ffmpeg";
    }
    return worker && ffmpeg;
  };
  ASSERT_TRUE(rdv_fixtures::wait_for(worker_and_ffmpeg, 30s));
  std::vector<Descendant> encoder = descendants_of(camera.pid());
  ASSERT_FALSE(encoder.empty()) << "the virtual camera runs its encoder";
  children.insert(children.end(), encoder.begin(), encoder.end());

  for (const auto& d : children) {
    SCOPED_TRACE(d.name + " " + std::to_string(d.pid));
    EXPECT_FALSE(d.has_variable("RUDIVEDAVA_CAMERA_PASSWORD="));
    EXPECT_FALSE(d.has_variable("OPENAI_API_KEY="));
    EXPECT_EQ(d.has_variable("RUDIVEDAVA_HUB_E2E_TOKEN="), d.is_worker());
    // What the rule leaves alone still arrives.
    EXPECT_TRUE(d.has_variable("RUDIVEDAVA_SESSION_DIR=" + dir_));
  }

  ::kill(session.pid(), SIGTERM);
  EXPECT_EQ(exit_status(session.wait()), 0);
  ::kill(camera.pid(), SIGTERM);
  EXPECT_EQ(exit_status(camera.wait()), 0);
}

}  // namespace
}  // namespace rudivedava
