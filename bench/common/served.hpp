#pragma once
// A `serve` session of this build in a private folder, for benchmarks that
// measure requests against a real session: the folder is the session and
// state folder of both the child and this process, the session holds
// sim:0 and `cameras - 1` more simulator cameras, and it is interrupted and
// waited for when the benchmark ends.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "fixtures/owner.hpp"
#include "ipc/session_client.hpp"
#include "process/process.hpp"
#include "session_protocol/command.hpp"

namespace rdv_bench {

class ServedSession {
 public:
  ServedSession(std::string name, int cameras) : name_(std::move(name)) {
    namespace rdv = rudivedava;
    std::string pattern = (std::filesystem::temp_directory_path() / ("rdv-bench-" + name_ + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
    ::chmod(path_.c_str(), 0700);
    for (const char* var : {"RUDIVEDAVA_SESSION_DIR", "XDG_STATE_HOME", "HOME"}) ::setenv(var, path_.c_str(), 1);
    rdv::process::Command cmd;
    cmd.program = RDV_EXECUTABLE;
    cmd.args = {"--json", "--camera", "sim:0", "serve", "--name", name_};
    cmd.env = {"PATH=/usr/bin:/bin", "HOME=" + path_, "RUDIVEDAVA_SESSION_DIR=" + path_, "XDG_STATE_HOME=" + path_,
               "RUDIVEDAVA_FRAME_BYTES=1048576", std::string("RUDIVEDAVA_EXECUTABLE=") + RDV_EXECUTABLE};
    cmd.out = rdv::process::Stdio::pipe;
    child_.emplace(rdv::process::spawn(cmd));
    // The session prints one line once it answers requests.
    if (!read_line(child_->out.get())) std::abort();
    rdv::ipc::SessionClient client(name_, rdv_fixtures::families());
    for (int i = 1; i < cameras; ++i) {
      rdv::session::Connect connect;
      connect.camera = fmt::format("sim:{}", i);
      connect.timeout_ms = 10000;
      client.request(rdv::session::SessionCommand(connect));
    }
  }
  ServedSession(const ServedSession&) = delete;
  ServedSession& operator=(const ServedSession&) = delete;
  ~ServedSession() {
    ::kill(child_->pid(), SIGINT);
    child_->wait();
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::string& name() const { return name_; }
  // The session's private folder, also this process's state folder.
  const std::string& path() const { return path_; }

 private:
  static bool read_line(int fd) {
    char c = 0;
    while (::read(fd, &c, 1) == 1) {
      if (c == '\n') return true;
    }
    return false;
  }

  std::string name_;
  std::string path_;
  std::optional<rudivedava::process::Child> child_;
};

}  // namespace rdv_bench
