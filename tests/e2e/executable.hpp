#pragma once
// The built executable run as a user would, in a private session directory:
// its exit status and the texts of both output streams.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process/process.hpp"
#include "sys/fd.hpp"

namespace rudivedava {

inline int exit_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string read_all(auto& fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// Both streams at once: a child that fills one pipe while the test waits
// for the end of the other would stall both.
inline void read_both(auto& out, auto& err, Outcome& r) {
  pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
  std::string* texts[2] = {&r.out, &r.err};
  char buf[4096];
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        texts[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// A sanitizer build gives the tests its options (the suppressions among
// them); the executable under test needs the same ones in its own
// environment.
inline void add_sanitizer_options(std::vector<std::string>& env) {
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
}

// The first line a running child writes on standard output.
inline std::string first_line(process::Child& child) {
  std::string line;
  char c = 0;
  while (::read(child.out.get(), &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

class Executable : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rdv-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The executable running with both output streams on pipes.
  process::Child start(std::vector<std::string> args, std::vector<std::string> extra_env = {}) {
    process::Command c = command(std::move(args), std::move(extra_env));
    return process::spawn(c);
  }

  process::Command command(std::vector<std::string> args, std::vector<std::string> extra_env) {
    process::Command c;
    c.program = RDV_EXECUTABLE;
    c.args = std::move(args);
    c.env = {"PATH=/usr/bin:/bin", "COLUMNS=100", "RUDIVEDAVA_SESSION_DIR=" + dir_, "HOME=" + dir_};
    add_sanitizer_options(c.env);
    // A variable given again replaces the default: a child's getenv would
    // find the first of two.
    for (std::string& e : extra_env) {
      const std::string key = e.substr(0, e.find('=') + 1);
      std::erase_if(c.env, [&](const std::string& have) { return have.starts_with(key); });
      c.env.push_back(std::move(e));
    }
    c.out = process::Stdio::pipe;
    c.err = process::Stdio::pipe;
    return c;
  }

  Outcome run(std::vector<std::string> args, std::vector<std::string> extra_env = {}) {
    process::Child child = start(std::move(args), std::move(extra_env));
    Outcome r;
    read_both(child.out, child.err, r);
    r.status = exit_status(child.wait());
    return r;
  }

  // The same with standard input read from a file holding `input`.
  Outcome run_with_input(const std::string& input, std::vector<std::string> args, std::vector<std::string> extra_env = {}) {
    return run_command(command(std::move(args), std::move(extra_env)), input);
  }

  // A prepared command (another program wrapping the executable, say) with
  // standard input read from a file holding `input`.
  Outcome run_command(process::Command c, const std::string& input) {
    const std::string path = dir_ + "/stdin";
    std::ofstream(path, std::ios::binary) << input;
    sys::Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    c.in = process::Stdio::fd;
    c.in_fd = in.get();
    process::Child child = process::spawn(c);
    Outcome r;
    read_both(child.out, child.err, r);
    r.status = exit_status(child.wait());
    return r;
  }

  std::string dir_;
};

}  // namespace rudivedava
