// The camera worker mode of the real executable: its lines and replies over
// the pipes, its start-up refusals and its ends.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "json/json.hpp"
#include "process/process.hpp"
#include "shared_memory/ring.hpp"

extern char** environ;

namespace rudivedava::session {
namespace {

using namespace std::chrono_literals;
constexpr std::size_t kMaxLine = 1048576;

// Who starts the worker: this process, or a shell in between that hands on
// its input and output and then waits until it is killed, as a session
// whose input another process still holds.
enum class Parent { test, shell };

class Worker {
 public:
  explicit Worker(std::vector<std::string> extra_env = {}, std::optional<std::string> ring_argument = std::nullopt,
                  Parent parent = Parent::test) {
    process::ignore_sigpipe();
    ::chmod(dir_.path().c_str(), 0700);
    process::Command cmd;
    cmd.program = RDV_EXECUTABLE;
    cmd.args = {"__worker"};
    if (parent == Parent::shell) {
      // The worker's pid first on the shared output, before any reply.
      // A background job's input would be /dev/null; the saved copy's number
      // is above any the ring's descriptor takes here.
      cmd.program = "/bin/bash";
      cmd.args = {"-c", R"(exec 250<&0; "$@" <&250 250<&- & echo $!; exec sleep 600)", "bash", RDV_EXECUTABLE,
                  "__worker"};
    }
    for (char** e = environ; *e; ++e) {
      std::string v(*e);
      if (!v.starts_with("RUDIVEDAVA_SESSION_DIR=") && !v.starts_with("RUDIVEDAVA_BUFFER_LEASE=")) cmd.env.push_back(v);
    }
    cmd.env.push_back("RUDIVEDAVA_SESSION_DIR=" + dir_.path().string());
    if (ring_argument) {
      cmd.arg(*ring_argument);
    } else {
      ring_.emplace(shared_memory::SharedRing::create(dir_.path(), 1 << 20));
      ring_->pass_to(cmd);
    }
    for (auto& e : extra_env) cmd.env.push_back(e);
    cmd.in = process::Stdio::pipe;
    cmd.out = process::Stdio::pipe;
    cmd.err = process::Stdio::pipe;
    child_ = process::spawn(cmd);
    if (parent == Parent::shell) {
      std::string pid;
      char c = 0;
      while (::read(child_.out.get(), &c, 1) == 1 && c != '\n') pid.push_back(c);
      orphan_ = std::stoi(pid);
    }
  }
  ~Worker() {
    // A worker that outlived its shell is no child of this process.
    if (orphan_ > 0) ::kill(orphan_, SIGKILL);
  }

  // The shell between this process and the worker ends; this process
  // keeps the worker's input open.
  void end_parent() {
    child_.kill();
    child_.wait();
  }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(child_.in.get(), bytes.data(), bytes.size());
      if (n <= 0) return;  // the worker went: its exit tells the test
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void close_input() { child_.in.reset(); }

  // One reply line, or none when the output ends first (bounded wait).
  std::optional<json::Value> reply(std::chrono::milliseconds limit = 60s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      auto lf = buffer_.find('\n');
      if (lf != std::string::npos) {
        std::string line = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return json::parse(line);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) throw std::runtime_error("no reply in time");
      pollfd p{child_.out.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) == 0) continue;
      char buf[65536];
      ssize_t n = ::read(child_.out.get(), buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }
  json::Value ok(std::string_view line) {
    send(std::string(line) + "\n");
    auto r = reply();
    if (!r) throw std::runtime_error("worker ended on " + std::string(line) + ": " + error_output());
    return *r;
  }

  // Exit status after the output ended, and what the worker printed.
  int exit_status() {
    for (int i = 0; i < 600; ++i) {
      if (auto s = child_.try_wait()) return WIFEXITED(*s) ? WEXITSTATUS(*s) : 128 + WTERMSIG(*s);
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }
  std::string error_output() {
    std::string out;
    char buf[4096];
    pollfd p{child_.err.get(), POLLIN, 0};
    while (::poll(&p, 1, 2000) > 0) {
      ssize_t n = ::read(child_.err.get(), buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  rdv_fixtures::TempDir dir_{"rdv-worker"};
  std::optional<shared_memory::SharedRing> ring_;
  process::Child child_;
  pid_t orphan_ = -1;
  std::string buffer_;
};

TEST(WorkerMode, ConnectsAStatusShortcutAndShutdown) {
  Worker w;
  auto r = w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})");
  ASSERT_TRUE(r["ok"].get<bool>()) << json::dump(r);
  EXPECT_TRUE(r.contains("result"));
  EXPECT_EQ(r["snapshot"]["connected"]["id"], "sim:0");
  EXPECT_FALSE(r["snapshot"]["features"].empty());

  // Nothing changed: the parent already holds the features, history and logs.
  auto first = w.ok(R"({"op":"status"})");
  auto second = w.ok(R"({"op":"status"})");
  EXPECT_FALSE(second.contains("result"));
  EXPECT_TRUE(second["snapshot"]["features"].empty());
  EXPECT_EQ(second["kept"]["features"], true);
  EXPECT_EQ(second["kept"]["history"], true);
  EXPECT_TRUE(second["snapshot"]["logs"].empty());
  auto log_count = r["snapshot"]["logs"].size() + first["snapshot"]["logs"].size();
  if (log_count > 0) {
    EXPECT_EQ(second["kept"]["logs"], log_count);
  }

  // A full refresh resends everything.
  auto full = w.ok(R"({"refresh":{"efficiency":"efficient","full":true}})");
  EXPECT_FALSE(full["snapshot"]["features"].empty());
  EXPECT_FALSE(full.contains("kept") && full["kept"].contains("logs"));

  // Failures are replies: the loop goes on.
  auto bad = w.ok(R"({"op":"get","feature":"NoSuchFeature"})");
  EXPECT_FALSE(bad["ok"].get<bool>());
  EXPECT_TRUE(bad["error"].is_string());
  auto invalid = w.ok(R"({"op":"get","feature":"a b"})");
  EXPECT_EQ(invalid["error"], "feature name must be nonempty and contain no whitespace, control characters or '='");

  w.send(R"({"shutdown":true,"op":"status"})" "\n");
  EXPECT_FALSE(w.reply());
  EXPECT_EQ(w.exit_status(), 0);
}

TEST(WorkerMode, LinesThatEndTheWorker) {
  struct Case {
    std::string bytes;
    std::string_view message;
  } cases[] = {
      {std::string(kMaxLine, ' ') + "\n", "worker command exceeds 1 MiB"},
      {R"({"op":"status"})", "worker command exceeds 1 MiB"},  // no line feed before the end
      {"{\"shutdown\":false}\n", ""},
      {"\n", ""},
      {"{\"refresh\":{\"other\":1}}\n", ""},
  };
  for (const auto& c : cases) {
    Worker w;
    w.send(c.bytes);
    w.close_input();
    EXPECT_FALSE(w.reply()) << c.bytes.substr(0, 40);
    EXPECT_EQ(w.exit_status(), 1) << c.bytes.substr(0, 40);
    auto err = w.error_output();
    EXPECT_TRUE(err.starts_with("rudivedava worker: ")) << err;
    if (!c.message.empty()) {
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
  }
  // A line of exactly the limit is handled (it is only spaces around an operation).
  Worker w;
  std::string op = R"({"op":"status"})";
  std::string line = std::string(kMaxLine - 1 - op.size(), ' ') + op + "\n";
  w.send(line);
  auto r = w.reply();
  ASSERT_TRUE(r) << w.error_output();
  EXPECT_TRUE((*r)["ok"].get<bool>());
  w.close_input();
  EXPECT_EQ(w.exit_status(), 0);
}

// The session goes away under a long capture: its end of the input
// closes, or it ends while another process still holds the input. The
// worker stops taking frames after the file in hand, writes no reply (nobody
// reads it) and ends.
TEST(WorkerMode, ALongCaptureEndsWithItsSession) {
  for (const Parent parent : {Parent::test, Parent::shell}) {
    SCOPED_TRACE(parent == Parent::test ? "its input closed" : "its parent ended");
    rdv_fixtures::TempDir shots("rdv-shots");
    const auto saved = [&] {
      return std::distance(std::filesystem::directory_iterator(shots.path()), std::filesystem::directory_iterator());
    };
    Worker w({}, std::nullopt, parent);
    ASSERT_TRUE(w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})")["ok"].get<bool>());
    w.send(R"({"op":"capture","output":")" + shots.path().string() +
           R"(/f-{seq}.png","count":10000,"timeout_ms":5000,"format":"png"})" "\n");
    ASSERT_TRUE(rdv_fixtures::wait_for([&] { return saved() >= 2; }, 30s));
    if (parent == Parent::test) w.close_input();
    else w.end_parent();
    std::optional<json::Value> answered;
    ASSERT_NO_THROW(answered = w.reply(10s)) << "the worker still captures";
    EXPECT_FALSE(answered) << json::dump(*answered);
    const auto files = saved();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(saved(), files);
    if (parent == Parent::test) {
      EXPECT_EQ(w.exit_status(), 0) << w.error_output();
    }
  }
}

TEST(WorkerMode, StartUpRefusals) {
  struct Case {
    std::vector<std::string> env;
    std::optional<std::string> ring;
    std::string_view line;
  } cases[] = {
      {{}, "fd:", "rudivedava worker: invalid shared ring descriptor: cannot parse integer from empty string\n"},
      {{}, "fd:2", "rudivedava worker: invalid shared ring descriptor\n"},
      {{"RUDIVEDAVA_BUFFER_LEASE="}, std::nullopt, "rudivedava worker: Invalid inherited camera buffer reservation.\n"},
      {{"RUDIVEDAVA_BUFFER_LEASE=/tmp/lease-0123456789abcdef0123456789abcdef.json"}, std::nullopt,
       "rudivedava worker: Invalid inherited camera buffer reservation.\n"},
  };
  for (const auto& c : cases) {
    Worker w(c.env, c.ring);
    w.close_input();
    EXPECT_EQ(w.exit_status(), 1);
    EXPECT_EQ(w.error_output(), c.line);
  }
}

}  // namespace
}  // namespace rudivedava::session
