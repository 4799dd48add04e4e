// Captures and recordings that end before their time, as a person at a
// terminal meets them: Ctrl-C, a size bound, a stop from another terminal.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "executable.hpp"
#include "files.hpp"
#include "fixtures/run.hpp"
#include "fixtures/wait_for.hpp"
#include "json/json.hpp"
#include "sys/fd.hpp"

namespace rudivedava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int decoded_frames(const fs::path& video) {
  const auto out = rdv_fixtures::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                      "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", video.string()});
  return out.out.empty() ? 0 : std::stoi(out.out);
}

// Whether a request to `port` on the loopback has been sent and waits,
// taken in by the system, for a server that does not run to read it.
bool request_waits_at(std::uint16_t port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the heading
  const std::string local = fmt::format("0100007F:{:04X}", port);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, from, to, state, queues;
    fields >> slot >> from >> to >> state >> queues;
    // "01": established; the queues read "tx:rx" in hexadecimal.
    if (from == local && state == "01" && queues.substr(queues.find(':') + 1) != "00000000") return true;
  }
  return false;
}

class Interrupts : public Executable {
 protected:
  // The executable in a process group of its own, as a terminal runs its
  // foreground command.
  process::Child start_in_group(std::vector<std::string> args) {
    process::Command c;
    c.program = RDV_EXECUTABLE;
    c.args = std::move(args);
    c.env = {"PATH=/usr/bin:/bin", "COLUMNS=100", "RUDIVEDAVA_SESSION_DIR=" + dir_, "HOME=" + dir_};
    add_sanitizer_options(c.env);
    c.out = process::Stdio::pipe;
    c.err = process::Stdio::pipe;
    c.own_process_group = true;
    return process::spawn(c);
  }

  // Ctrl-C pressed twice once `ready` holds; what the command printed.
  Outcome interrupt_when(process::Child& child, const std::function<bool()>& ready) {
    EXPECT_TRUE(rdv_fixtures::wait_for(ready, 60s)) << "the command never got going";
    ::kill(-child.pid(), SIGINT);
    ::kill(-child.pid(), SIGINT);
    Outcome r;
    read_both(child.out, child.err, r);
    r.status = exit_status(child.wait());
    return r;
  }

  // A serve session of this test's own; its name is "lab".
  void serve() {
    serve_ = start({"--json", "serve", "--name", "lab"});
    std::string line;
    char c = 0;
    while (::read(serve_.out.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
    ASSERT_FALSE(line.empty()) << read_all(serve_.err);
    const Outcome connected = run({"connect", "sim:0"});
    ASSERT_EQ(connected.status, 0) << connected.err;
  }
  // The port the session "lab" listens on, from its descriptor.
  std::uint16_t serve_port() {
    std::ifstream file(fs::path(dir_) / "lab.json");
    const std::string address = json::parse(std::string(std::istreambuf_iterator<char>(file), {}))["address"];
    return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
  }
  void TearDown() override {
    if (serve_.valid() && !serve_.status()) {
      ::kill(serve_.pid(), SIGINT);
      serve_.wait();
    }
    Executable::TearDown();
  }

  process::Child serve_;
};

TEST_F(Interrupts, CtrlCInATemporarySessionStopsTakingFramesAndSaysWhatWasSaved) {
  const fs::path dir = fs::path(dir_) / "shots";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::size_t count;
    std::size_t ready_files;
    // The text expected on standard output for `n` files saved.
    std::function<std::string(std::size_t)> says;
  } cases[] = {
      {"a scheduled capture",
       {"--direct", "-c", "sim:0", "capture", "--interval", "300ms", "-n", "100", "-o", dir.string() + "/"},
       100,
       3,
       [&](std::size_t n) {
         return fmt::format("Cancelled after {} of 100 frames → {}/ (last: frame-{:06}.png)\n", n, dir.string(), n);
       }},
      {"a burst of frames",
       {"--direct", "-c", "sim:0", "capture", "-n", "300", "-o", dir.string() + "/"},
       300,
       5,
       [&](std::size_t n) { return fmt::format("  frame-{:06}.png\nInterrupted after {} of 300 frames.\n", n, n); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    process::Child child = start_in_group(c.args);
    const Outcome r = interrupt_when(child, [&] { return files_in(dir) >= c.ready_files; });
    // A temporary session stopped by Ctrl-C ends with success: what was saved stays saved.
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t saved = files_in(dir);
    EXPECT_LT(saved, c.count);
    const std::string says = c.says(saved);
    ASSERT_GE(r.out.size(), says.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - says.size()), says) << r.out;
    EXPECT_EQ(r.err.find("stayed busy"), std::string::npos) << r.err;
  }
}

// A camera that accepts the connection and never answers: the command is
// still connecting when Ctrl-C comes.
TEST_F(Interrupts, CtrlCWhileADirectCommandIsStillConnectingEndsItWithSuccess) {
  sys::Fd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(silent.get(), 8), 0);
  socklen_t len = sizeof sa;
  ASSERT_EQ(::getsockname(silent.get(), reinterpret_cast<sockaddr*>(&sa), &len), 0);
  const std::string camera = fmt::format("rtsp://127.0.0.1:{}/live", ntohs(sa.sin_port));
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"capture", "-o", (fs::path(dir_) / "shot.png").string()},
        std::vector<std::string>{"get", "Width"}}) {
    SCOPED_TRACE(command.front());
    std::vector<std::string> args{"--direct", "-c", camera, "--timeout-ms", "30000"};
    args.insert(args.end(), command.begin(), command.end());
    process::Child child = start_in_group(args);
    std::vector<sys::Fd> held;
    const Outcome r = interrupt_when(child, [&] {
      pollfd p{silent.get(), POLLIN, 0};
      if (::poll(&p, 1, 0) != 1) return false;
      held.emplace_back(::accept4(silent.get(), nullptr, nullptr, SOCK_CLOEXEC));
      return true;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

// Two clients' captures on one camera: Ctrl-C of the one still waiting for
// its turn ends that one only, at once, and the running one goes on whole.
TEST_F(Interrupts, CtrlCOfACaptureWaitingForItsTurnLeavesTheRunningOneAlone) {
  serve();
  const fs::path first = fs::path(dir_) / "first", second = fs::path(dir_) / "second";
  process::Child running = start_in_group({"capture", "-n", "150", "-o", first.string() + "/"});
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return files_in(first) >= 3; }, 60s));
  process::Child waiting = start_in_group({"capture", "-n", "5", "-o", second.string() + "/"});
  // Its request has reached the session once the activity shows it queued.
  ASSERT_TRUE(rdv_fixtures::wait_for(
      [&] {
        const Outcome listed = run({"--json", "status"});
        return listed.out.find("\"state\":\"queued\"") != std::string::npos;
      },
      30s));
  const Outcome stopped = interrupt_when(waiting, [] { return true; });
  EXPECT_FALSE(running.try_wait().has_value()) << "the running capture ended before the waiting one was stopped";
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_EQ(stopped.out, "Saved no files.\nInterrupted after 0 of 5 frames.\n");
  EXPECT_EQ(files_in(second), 0u);

  Outcome whole;
  read_both(running.out, running.err, whole);
  whole.status = exit_status(running.wait());
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(files_in(first), 150u);
  EXPECT_EQ(whole.out.find("Interrupted"), std::string::npos) << whole.out;
}

TEST_F(Interrupts, CtrlCStopsACaptureThatARunningSessionTakes) {
  serve();
  const fs::path dir = fs::path(dir_) / "burst";
  process::Child child = start_in_group({"capture", "-n", "300", "-o", dir.string() + "/"});
  const Outcome r = interrupt_when(child, [&] { return files_in(dir) >= 5; });
  EXPECT_EQ(r.status, 0) << r.err;
  const std::size_t saved = files_in(dir);
  EXPECT_LT(saved, 300u);
  EXPECT_TRUE(r.out.ends_with(fmt::format("  frame-{:06}.png\nInterrupted after {} of 300 frames.\n", saved, saved)))
      << r.out;
  // The session goes on, and its next capture runs whole.
  const Outcome next = run({"capture", "-n", "2", "-o", (fs::path(dir_) / "next").string() + "/"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(files_in(fs::path(dir_) / "next"), 2u);
}

TEST_F(Interrupts, ARecordingStoppedByItsSizeBoundEndsPlayableWithinIt) {
  const fs::path video = fs::path(dir_) / "bounded.mp4";
  const Outcome r =
      run({"--direct", "-c", "sim:0", "record", "-o", video.string(), "--duration", "20s", "--max-file-size", "500KiB"});
  EXPECT_EQ(r.status, 6) << r.err;
  // The waiting line, then the reason in one line; nothing of FFmpeg's.
  EXPECT_EQ(r.err, "Recording 20s to " + video.string() + " (Ctrl-C stops early)…\n"
                   "rudivedava: Forwarding stopped: write bounded recording: Storage full: " + video.string() +
                   " reached its maximum file size of 500 KiB; raise the maximum file size (--max-file-size) or record "
                   "shorter segments\n");
  EXPECT_GT(size_of(video), 100'000u);
  EXPECT_LE(size_of(video), 500u * 1024);
  EXPECT_EQ(decode_errors(video), "");
  EXPECT_GE(decoded_frames(video), 1);
}

TEST_F(Interrupts, ARecordingStoppedFromAnotherTerminalReportsTheStopWithItsSummary) {
  serve();
  // An error the camera keeps from an earlier refused recording.
  ASSERT_EQ(run({"record", "-o", (fs::path(dir_) / "first.mp4").string()}).status, 0);
  const Outcome refused = run({"record", "-o", (fs::path(dir_) / "second.mp4").string()});
  ASSERT_NE(refused.status, 0);
  ASSERT_NE(refused.err.find("forwarding is already active"), std::string::npos) << refused.err;
  ASSERT_EQ(run({"stop-forward"}).status, 0);

  for (bool json : {true, false}) {
    const fs::path video = fs::path(dir_) / (json ? "timed.mp4" : "timed-human.mp4");
    std::vector<std::string> args{"record", "-o", video.string(), "--duration", "60s"};
    if (json) args.insert(args.begin(), "--json");
    process::Child child = start(args);
    // Until it ends the recording grows under its temporary name.
    const fs::path growing = video.parent_path() / ("." + video.filename().string() + ".writing");
    ASSERT_TRUE(rdv_fixtures::wait_for([&] { return size_of(growing) > 50'000; }, 60s));
    ASSERT_EQ(run({"stop-forward"}).status, 0);
    Outcome r;
    read_both(child.out, child.err, r);
    r.status = exit_status(child.wait());
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ((r.out + r.err).find("already active"), std::string::npos) << r.err;
    if (json) {
      const json::Value stopped = json::parse(r.out)["result"]["stopped"];
      EXPECT_EQ(stopped["by"], "request") << r.out;
      EXPECT_EQ(stopped["request"]["operation"], "stop_forward") << r.out;
      EXPECT_EQ(stopped["stats"]["recording"]["path"], video.string()) << r.out;
    } else {
      EXPECT_TRUE(r.out.starts_with("Recorded ")) << r.out;
      EXPECT_NE(r.out.find("\nStopped before its duration ended by stop-forward from "), std::string::npos) << r.out;
    }
    EXPECT_EQ(decode_errors(video), "");
  }
}

// The session of a timed recording killed under it, while the command still
// waits for a reply or while it waits out the recording's time: the command
// ends saying which session cannot be reached (exit 3), not with a crash.
TEST_F(Interrupts, ATimedRecordingWhoseSessionIsKilledSaysTheSessionIsGone) {
  const struct {
    const char* what;
    const char* command;
    bool json;
    bool before_reply;
  } cases[] = {
      {"forward, while it waits out its time", "forward", false, false},
      {"record --json, while it waits out its time", "record", true, false},
      {"record, before its reply", "record", false, true},
      {"forward --json, before its reply", "forward", true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    serve();
    const fs::path video = fs::path(dir_) / fmt::format("killed-{}.mp4", ++n);
    std::vector<std::string> args{"--session", "lab", c.command, "-o", video.string(), "--duration", "30s"};
    if (c.json) args.insert(args.begin(), "--json");
    process::Child child;
    if (c.before_reply) {
      const std::uint16_t port = serve_port();
      ASSERT_EQ(::kill(serve_.pid(), SIGSTOP), 0);
      child = start(args);
      ASSERT_TRUE(rdv_fixtures::wait_for([&] { return request_waits_at(port); }, 30s));
    } else {
      child = start(args);
      const fs::path growing = video.parent_path() / ("." + video.filename().string() + ".writing");
      ASSERT_TRUE(rdv_fixtures::wait_for([&] { return size_of(growing) > 50'000; }, 60s));
    }
    serve_.kill();
    serve_.wait();
    Outcome r;
    read_both(child.out, child.err, r);
    r.status = exit_status(child.wait());
    EXPECT_EQ(r.status, 3) << r.err << r.out;
    const std::string gone = c.before_reply
                                 ? "waiting for session 'lab' response; an accepted command may still complete: "
                                 : "session 'lab' is not responding while connecting: Connection refused";
    if (c.json) {
      const json::Value error = r.out.empty() ? json::Value::object() : json::parse(r.out)["error"];
      EXPECT_EQ(error.value("code", ""), "unavailable") << r.out << r.err;
      EXPECT_TRUE(error.value("message", "").starts_with(gone)) << r.out << r.err;
    } else {
      // The waiting line once the recording runs, then the failure in one line.
      const std::string waiting = "Recording 30s to " + video.string() + " (Ctrl-C stops early)…\n";
      EXPECT_TRUE(r.err.starts_with((c.before_reply ? "" : waiting) + "rudivedava: " + gone)) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.before_reply ? 1 : 2) << r.err;
    }
  }
}

TEST_F(Interrupts, TheJobsTableSaysThatAPendingJobIsRunning) {
  serve();
  const fs::path dir = fs::path(dir_) / "tl";
  ASSERT_EQ(run({"capture", "--interval", "1s", "-n", "50", "-o", dir.string() + "/"}).status, 0);
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return files_in(dir) >= 1; }, 60s));
  const Outcome jobs = run({"jobs"});
  ASSERT_EQ(jobs.status, 0) << jobs.err;
  // Between its shots the job is "pending", while taking one "running".
  const std::size_t row = jobs.out.find("\n1     ");
  ASSERT_NE(row, std::string::npos) << jobs.out;
  const std::string status = jobs.out.substr(row + 7, 7);
  EXPECT_TRUE(status == "pending" || status == "running") << jobs.out;
  EXPECT_TRUE(jobs.out.ends_with("pending and running jobs are active: pending waits for its next shot, running is taking "
                                 "one.\n"))
      << jobs.out;
}

}  // namespace
}  // namespace rudivedava
