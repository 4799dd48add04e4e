#pragma once
// The built executable run as a user would, in a private session directory:
// its exit status and the texts of both output streams.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "process/process.hpp"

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
    process::Command c;
    c.program = RDV_EXECUTABLE;
    c.args = std::move(args);
    c.env = {"PATH=/usr/bin:/bin", "COLUMNS=100", "RUDIVEDAVA_SESSION_DIR=" + dir_, "HOME=" + dir_};
    // A variable given again replaces the default: a child's getenv would
    // find the first of two.
    for (std::string& e : extra_env) {
      const std::string key = e.substr(0, e.find('=') + 1);
      std::erase_if(c.env, [&](const std::string& have) { return have.starts_with(key); });
      c.env.push_back(std::move(e));
    }
    c.out = process::Stdio::pipe;
    c.err = process::Stdio::pipe;
    return process::spawn(c);
  }

  Outcome run(std::vector<std::string> args, std::vector<std::string> extra_env = {}) {
    process::Child child = start(std::move(args), std::move(extra_env));
    Outcome r;
    // Help texts are far below a pipe's buffer, so reading one stream
    // after the other cannot stall the child.
    r.out = read_all(child.out);
    r.err = read_all(child.err);
    r.status = exit_status(child.wait());
    return r;
  }

  std::string dir_;
};

}  // namespace rudivedava
