#pragma once
// A private scratch folder removed after the test, small file helpers, and
// the text of the error a call throws.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "error/error.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/flock_waiters.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"

namespace rudivedava::scratch {

using rdv_fixtures::TempDir;

inline void touch(const std::filesystem::path& p, const std::string& content = "") {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << content;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Points RUDIVEDAVA_SESSION_DIR at a folder for the life of the value.
class SessionDir {
 public:
  explicit SessionDir(const std::filesystem::path& dir) : env_("RUDIVEDAVA_SESSION_DIR", dir.string()) {}

 private:
  rdv_fixtures::ScopedEnv env_;
};

// The text of the error the call throws, or "(accepted)".
template <class Fn>
std::string refusal(Fn&& fn) {
  return rdv_fixtures::error_of(std::forward<Fn>(fn), "(accepted)");
}

// Processes forked by a test. Each runs a function whose result is its exit
// code (an escaped exception exits with 99); any child not yet reaped when
// the value goes is killed and reaped, so a failed test leaves none behind.
class Children {
 public:
  Children() = default;
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;
  ~Children() {
    for (pid_t pid : pids_) {
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  template <class Fn>
  void start(Fn&& fn) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      int code = 99;
      try {
        code = fn();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
      } catch (...) {
      }
      ::_exit(code);
    }
    pids_.push_back(pid);
  }

  std::size_t size() const { return pids_.size(); }
  pid_t pid(std::size_t i) const { return pids_[i]; }

  // The exit codes in start order; -1 for a child that did not exit by
  // itself within `limit` (it is killed).
  std::vector<int> finish(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::vector<int> codes(pids_.size(), -1);
    const auto end = std::chrono::steady_clock::now() + limit;
    for (std::size_t i = 0; i < pids_.size(); ++i) {
      if (pids_[i] <= 0) continue;
      int status = 0;
      pid_t got = 0;
      while ((got = ::waitpid(pids_[i], &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (got == 0) {
        ::kill(pids_[i], SIGKILL);
        ::waitpid(pids_[i], nullptr, 0);
      } else if (got == pids_[i] && WIFEXITED(status)) {
        codes[i] = WEXITSTATUS(status);
      }
      pids_[i] = -1;
    }
    return codes;
  }

 private:
  std::vector<pid_t> pids_;
};

// How many waiters are blocked on a flock of the file, as /proc/locks tells.
inline std::size_t blocked_on(const std::filesystem::path& file) { return rdv_fixtures::flock_waiters(file); }

// Waits until `count` waiters are blocked on the file's lock.
inline bool wait_for_blocked(const std::filesystem::path& file, std::size_t count,
                             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return rdv_fixtures::wait_for([&] { return blocked_on(file) >= count; }, limit);
}

}  // namespace rudivedava::scratch
