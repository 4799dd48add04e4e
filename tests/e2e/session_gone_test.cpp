// A session that is not there, is gone, or goes away under a command ends
// that command with exit 3 ("unavailable") and a clear error, in both
// output forms, and never leaves it waiting.

#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "executable.hpp"
#include "files.hpp"
#include "fixtures/wait_for.hpp"
#include "json/json.hpp"
#include "sys/fd.hpp"

namespace rudivedava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool starts_with_any(const std::string& text, const std::vector<std::string>& starts) {
  for (const auto& s : starts)
    if (text.starts_with(s)) return true;
  return false;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A PNG file written to its end: the signature, then the closing chunk last.
bool whole_png(const fs::path& file) {
  const std::string bytes = read_file(file.string());
  static const std::string signature("\x89PNG\r\n\x1a\n", 8);
  static const std::string end("IEND\xae\x42\x60\x82", 8);
  return bytes.starts_with(signature) && bytes.ends_with(end);
}

class SessionGone : public Executable {
 protected:
  // A serve session (named "lab" unless told) with the simulator connected.
  void serve(const std::string& name = "lab") {
    serve_ = start({"--json", "serve", "--name", name});
    const std::string ready = first_line(serve_);
    ASSERT_NE(ready.find("\"ready\":true"), std::string::npos) << ready << read_all(serve_.err);
    const Outcome connected = run({"--session", name, "connect", "sim:0"});
    ASSERT_EQ(connected.status, 0) << connected.err;
  }

  // The running processes of this test's sessions besides serve itself
  // (camera workers, their FFmpeg): those whose environment names the
  // session folder, with their names. Commands are reaped before it is asked.
  std::vector<std::pair<pid_t, std::string>> session_processes() const {
    std::vector<std::pair<pid_t, std::string>> found;
    const std::string mark = "RUDIVEDAVA_SESSION_DIR=" + dir_;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = ::readdir(proc)) {
      const std::string pid = entry->d_name;
      if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
      if (serve_.valid() && std::stoi(pid) == serve_.pid()) continue;
      const std::string stat = read_file("/proc/" + pid + "/stat");
      const std::size_t state = stat.rfind(") ");
      if (state == std::string::npos || stat.compare(state + 2, 1, "Z") == 0) continue;
      const std::string environ = '\0' + read_file("/proc/" + pid + "/environ") + '\0';
      if (environ.find('\0' + mark + '\0') == std::string::npos) continue;
      std::string name = read_file("/proc/" + pid + "/comm");
      if (name.ends_with("\n")) name.pop_back();
      found.emplace_back(std::stoi(pid), name);
    }
    ::closedir(proc);
    return found;
  }

  // Whether every process of the session ends within `limit`; any still
  // running then is named in the failure and killed, so that nothing
  // writes into the folder after the test.
  bool session_ends_within(std::chrono::milliseconds limit) {
    if (rdv_fixtures::wait_for([&] { return session_processes().empty(); }, limit)) return true;
    std::string names;
    for (const auto& [pid, name] : session_processes()) {
      names += " " + name + " (" + std::to_string(pid) + ")";
      ::kill(pid, SIGKILL);
    }
    ADD_FAILURE() << "still running after the session ended:" << names;
    rdv_fixtures::wait_for([&] { return session_processes().empty(); }, 10s);
    return false;
  }
  void TearDown() override {
    if (serve_.valid() && !serve_.status()) {
      ::kill(serve_.pid(), SIGINT);
      serve_.wait();
    }
    Executable::TearDown();
  }

  // A started command's outcome; one still running after `limit` has hung,
  // which fails the test, and is killed.
  static Outcome finish(process::Child& child, std::chrono::milliseconds limit = 60s) {
    const bool ended = rdv_fixtures::wait_for_exit(child.pid(), limit);
    EXPECT_TRUE(ended) << "the command still waits for a session that is gone";
    if (!ended) child.kill();
    Outcome r;
    read_both(child.out, child.err, r);
    r.status = exit_status(child.wait());
    return r;
  }

  // Whether the session lists an operation still queued behind another.
  bool has_queued_operation() {
    const Outcome listed = run({"--json", "--session", "lab", "activity"});
    return listed.status == 0 && listed.out.find("\"state\":\"queued\"") != std::string::npos;
  }

  process::Child serve_;
};

// The failure in both forms: one "rudivedava: " line, or the JSON envelope
// with the category word; the message begins with one of `starts`.
void expect_unavailable(const Outcome& r, bool json_form, const std::vector<std::string>& starts) {
  EXPECT_EQ(r.status, 3) << r.err << r.out;
  if (json_form) {
    const json::Value error = r.out.empty() ? json::Value::object() : json::parse(r.out)["error"];
    EXPECT_EQ(error.value("code", ""), "unavailable") << r.out << r.err;
    EXPECT_TRUE(starts_with_any(error.value("message", ""), starts)) << r.out;
  } else {
    const std::size_t line = r.err.rfind("rudivedava: ");
    ASSERT_NE(line, std::string::npos) << r.err;
    EXPECT_TRUE(starts_with_any(r.err.substr(line + 12), starts)) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
  }
}

TEST_F(SessionGone, ASessionThatIsNotThereEndsEveryCommandUnavailable) {
  const std::string shot = dir_ + "/x.png";
  const std::string clip = dir_ + "/r.mkv";
  const std::string nothing_running =
      "session 'lab' is not running, and no sessions are running; start one with rudivedava gui --name lab or "
      "rudivedava serve --name lab";
  const std::string other_running = "session 'lb' is not running. Running sessions: lab (serve); did you mean --session lab?";
  const std::string killed = "session 'lab' is not responding while connecting: " + std::string(std::strerror(ECONNREFUSED));
  enum class Before { nothing, other_running, killed };
  const struct {
    Before before;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {Before::nothing, {"--session", "lab", "status"}, nothing_running},
      {Before::nothing, {"--session", "lab", "capture", "-o", shot}, nothing_running},
      {Before::nothing, {"--session", "lab", "record", "-o", clip, "--duration", "1s"}, nothing_running},
      {Before::nothing,
       {"status"},
       "this command needs a running session; open `rudivedava gui` or `rudivedava serve --name NAME`, then choose --session NAME"},
      {Before::other_running, {"--session", "lb", "status"}, other_running},
      {Before::other_running, {"--session", "lb", "capture", "-o", shot}, other_running},
      // Killed: its descriptor stays behind, and nothing answers there.
      {Before::killed, {"--session", "lab", "status"}, killed},
      {Before::killed, {"--session", "lab", "capture", "-o", shot}, killed},
  };
  Before now = Before::nothing;
  for (const auto& c : cases) {
    if (c.before != now) {
      if (c.before == Before::other_running) serve();
      if (c.before == Before::killed) {
        serve_.kill();
        serve_.wait();
        ASSERT_TRUE(fs::exists(fs::path(dir_) / "lab.json"));
      }
      now = c.before;
    }
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    expect_unavailable(run(c.args), false, {c.message});
    std::vector<std::string> json_args{"--json"};
    json_args.insert(json_args.end(), c.args.begin(), c.args.end());
    expect_unavailable(run(json_args), true, {c.message});
    EXPECT_FALSE(fs::exists(shot));
  }
}

// Whether the process holds a socket: a command that has reached its session.
bool holds_socket(pid_t pid) {
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    if (fs::read_symlink(it->path(), ec).string().starts_with("socket:")) return true;
  }
  return false;
}

// The session stopped (SIGTERM) or killed while commands wait on it: a timed
// recording waiting out its time, a long capture taking frames, a capture
// waiting for its turn behind that one, and a wait for newer activity.
TEST_F(SessionGone, ASessionThatGoesAwayUnderAWaitingCommandEndsItUnavailable) {
  const std::string shutting_down = "session is shutting down";
  const std::string refused = "session 'lab' is not responding while connecting: " + std::string(std::strerror(ECONNREFUSED));
  const std::string interrupted = "capture interrupted: the session stopped taking frames before all were saved";
  const std::string lost = "waiting for session 'lab' response; an accepted command may still complete: ";
  enum class Waits { recording, capture, capture_and_its_follower, activity };
  const struct {
    const char* what;
    int signal;
    Waits waits;
    bool json;
    std::vector<std::string> first;   // the message of the waiting command
    std::vector<std::string> second;  // the one waiting for its turn
  } cases[] = {
      {"a timed recording, stopped", SIGTERM, Waits::recording, true, {shutting_down, refused}, {}},
      {"a timed recording, stopped (human)", SIGTERM, Waits::recording, false, {shutting_down, refused}, {}},
      {"a long capture and one queued behind it, stopped", SIGTERM, Waits::capture_and_its_follower, true, {interrupted},
       {shutting_down}},
      {"a long capture, stopped (human)", SIGTERM, Waits::capture, false, {interrupted}, {}},
      {"a long capture, killed", SIGKILL, Waits::capture, true, {lost}, {}},
      // Not the unchanged records of a quiet time-out.
      {"a wait for newer activity, stopped", SIGTERM, Waits::activity, true, {shutting_down}, {}},
      {"a wait for newer activity, stopped (human)", SIGTERM, Waits::activity, false, {shutting_down}, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    serve();
    const fs::path shots = fs::path(dir_) / ("shots-" + std::to_string(++n));
    const fs::path video = fs::path(dir_) / ("clip-" + std::to_string(n) + ".mkv");
    std::vector<std::string> lead{"--session", "lab"};
    if (c.json) lead.insert(lead.begin(), "--json");
    auto with_lead = [&](std::vector<std::string> args) {
      args.insert(args.begin(), lead.begin(), lead.end());
      return args;
    };
    process::Child first;
    if (c.waits == Waits::recording) {
      first = start(with_lead({"record", "-o", video.string(), "--duration", "60s"}));
      const fs::path growing = video.parent_path() / ("." + video.filename().string() + ".writing");
      ASSERT_TRUE(rdv_fixtures::wait_for([&] { return size_of(growing) > 50'000; }, 60s));
    } else if (c.waits == Waits::activity) {
      const Outcome listed = run({"--json", "--session", "lab", "activity"});
      ASSERT_EQ(listed.status, 0) << listed.err;
      const auto revision = json::parse(listed.out)["result"]["revision"].get<std::uint64_t>();
      first = start(with_lead({"activity", "--after", std::to_string(revision), "--wait", "20s"}));
      // Its request sent, and taken in by the session.
      ASSERT_TRUE(rdv_fixtures::wait_for([&] { return holds_socket(first.pid()); }, 30s));
      std::this_thread::sleep_for(500ms);
    } else {
      first = start(with_lead({"capture", "-n", "10000", "-o", shots.string() + "/f-{seq}.png"}));
      ASSERT_TRUE(rdv_fixtures::wait_for([&] { return files_in(shots) >= 2; }, 60s));
    }
    process::Child second;
    if (c.waits == Waits::capture_and_its_follower) {
      second = start(with_lead({"capture", "-n", "2", "-o", shots.string() + "-next/g-{seq}.png"}));
      ASSERT_TRUE(rdv_fixtures::wait_for([&] { return has_queued_operation(); }, 30s));
    }
    ASSERT_EQ(::kill(serve_.pid(), c.signal), 0);
    const Outcome waited = finish(first);
    expect_unavailable(waited, c.json, c.first);
    // A capture stopped midway still says what it saved.
    if (c.waits == Waits::capture && c.signal == SIGTERM && !c.json) {
      EXPECT_TRUE(waited.out.starts_with("Saved ")) << waited.out;
    }
    // So does the wait: the records it holds, then the failure.
    if (c.waits == Waits::activity && !c.json) {
      EXPECT_TRUE(waited.out.starts_with("Session activity · revision ")) << waited.out;
    }
    if (second.valid()) {
      expect_unavailable(finish(second), c.json, c.second);
      EXPECT_EQ(files_in(shots.string() + "-next"), 0u);
    }
    const int served = exit_status(serve_.wait());
    if (c.signal == SIGTERM) {
      EXPECT_EQ(served, 0);
    }
    // Nothing of a killed session goes on writing into the folder.
    if (c.signal == SIGKILL) {
      EXPECT_TRUE(session_ends_within(15s));
    }
  }
}

// A session killed (SIGKILL) while its camera works for a command: a long
// capture, a timed recording, a timed forward. The camera stops by itself
// within moments (the file in hand is finished, nothing more is taken), no
// process of the session is left, and every finished file is whole.
TEST_F(SessionGone, AKilledSessionLeavesNothingOfItsCameraRunning) {
  // A receiver that reads nothing: the forward's packets have somewhere to go.
  sys::Fd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  ASSERT_EQ(::bind(udp.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::getsockname(udp.get(), reinterpret_cast<sockaddr*>(&at), &length), 0);
  const std::string receiver = "udp://127.0.0.1:" + std::to_string(ntohs(at.sin_port));

  enum class Work { capture, recording, forward };
  for (const Work work : {Work::capture, Work::recording, Work::forward}) {
    const std::string name = work == Work::capture ? "shots" : work == Work::recording ? "clip" : "stream";
    SCOPED_TRACE(name);
    serve(name);
    const fs::path shots = fs::path(dir_) / "shots";
    const fs::path video = fs::path(dir_) / "clip.mkv";
    const fs::path growing = fs::path(dir_) / ".clip.mkv.writing";
    process::Child command;
    if (work == Work::capture) {
      command = start({"--session", name, "capture", "-n", "10000", "-o", shots.string() + "/f-{seq}.png"});
      ASSERT_TRUE(rdv_fixtures::wait_for([&] { return files_in(shots) >= 2; }, 60s));
    } else if (work == Work::recording) {
      command = start({"--session", name, "record", "-o", video.string(), "--duration", "60s"});
      ASSERT_TRUE(rdv_fixtures::wait_for([&] { return size_of(growing) > 50'000; }, 60s));
    } else {
      command = start({"--session", name, "forward", "-o", receiver, "--duration", "60s"});
      const auto ffmpeg_runs = [&] {
        const auto running = session_processes();
        return std::any_of(running.begin(), running.end(), [](const auto& p) { return p.second == "ffmpeg"; });
      };
      ASSERT_TRUE(rdv_fixtures::wait_for(ffmpeg_runs, 60s));
    }
    const auto killed_at = fs::file_time_type::clock::now();
    ASSERT_EQ(::kill(serve_.pid(), SIGKILL), 0);
    serve_.wait();
    EXPECT_EQ(finish(command).status, 3);
    // Room for a loaded machine: the worker notices within a tenth of a
    // second, then finishes the file in hand and its FFmpeg.
    EXPECT_TRUE(session_ends_within(10s));
    if (work == Work::capture) {
      std::size_t files = 0, late = 0;
      for (const auto& entry : fs::directory_iterator(shots)) {
        ++files;
        EXPECT_TRUE(entry.path().extension() == ".png" && whole_png(entry.path())) << entry.path();
        if (entry.last_write_time() > killed_at + 2s) ++late;
      }
      EXPECT_GE(files, 2u);
      EXPECT_EQ(late, 0u) << "of " << files << " files, saved more than 2 s after the session went";
    } else if (work == Work::recording) {
      // The recording is finished as at a stop: kept under its name, whole.
      EXPECT_FALSE(fs::exists(growing));
      ASSERT_TRUE(fs::exists(video));
      EXPECT_EQ(decode_errors(video), "");
    }
  }
}

}  // namespace
}  // namespace rudivedava
