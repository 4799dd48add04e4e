#pragma once
// Child processes: one command description, posix_spawn with every
// descriptor close-on-exec except the three standard streams, a clean signal
// state in the child, and a child handle that reaps exactly once.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/fd.hpp"

namespace rudivedava::process {

// socket: a local stream socket pair in the place of a pipe. A pipe's
// writer and reader copy under one lock and take turns; a socket's copy in
// and copy out run at once, which matters for a large output read as fast
// as the child writes it.
enum class Stdio { null, pipe, inherit, fd, socket };

struct Command {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;  // NAME=VALUE, the whole environment of the child
  Stdio in = Stdio::null;
  Stdio out = Stdio::inherit;
  Stdio err = Stdio::inherit;
  int in_fd = -1;            // with Stdio::fd: the descriptor that becomes standard input
  int socket_bytes = 0;      // with Stdio::socket: the writer's send buffer (0: the system's)
  bool search_path = false;  // a program without "/" is looked up in PATH
  // The child leads a process group of its own, so the terminal's Ctrl-C
  // reaches only this process, which then stops the child in order.
  bool own_process_group = false;
  // Descriptors the child keeps under their own numbers; they stay
  // close-on-exec in this process, so no other child inherits them.
  std::vector<int> inherit;

  Command& arg(std::string a) {
    args.push_back(std::move(a));
    return *this;
  }
  Command& extend(const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return *this;
  }
};

class Child;
Child spawn(Command& command);

// Secret variables never reach a child: the providers' credentials (every
// *_API_KEY, the AWS keys and tokens, HF_TOKEN, CLOUDFLARE_API_TOKEN,
// LM_API_TOKEN; GOOGLE_APPLICATION_CREDENTIALS, a path, and CLOUDSDK_*
// stay, for gcloud), RUDIVEDAVA_CAMERA_PASSWORD and, except for a child that opens
// hub cameras itself (a camera worker), every RUDIVEDAVA_HUB_*. Names are
// compared without regard to ASCII case.
enum class HubSecrets : std::uint8_t { withheld, passed };
bool is_secret_variable(std::string_view name, HubSecrets hubs = HubSecrets::withheld);
// NAME=VALUE entries without the secret ones.
std::vector<std::string> without_secrets(const std::vector<std::string>& env, HubSecrets hubs = HubSecrets::withheld);
// This process's environment as a child may receive it.
std::vector<std::string> child_environment(HubSecrets hubs = HubSecrets::withheld);

class Child {
 public:
  Child() = default;
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Kills and reaps a child that is still running.
  ~Child();

  pid_t pid() const { return pid_; }
  bool valid() const { return pid_ > 0; }
  sys::Fd in, out, err;

  // Raw wait status once reaped.
  std::optional<int> status() const { return status_; }
  // Non-blocking; returns the status when the child has ended. Throws on
  // a failed wait.
  std::optional<int> try_wait();
  int wait();
  void kill();  // SIGKILL, errors ignored
  // Lets go of a child still running without killing or reaping it: a
  // program handed to the desktop (a browser, its settings) may outlive us,
  // and whoever inherits it reaps it once we have gone.
  void disown() noexcept { pid_ = -1; }

 private:
  friend Child spawn(Command& command);
  void kill_and_reap() noexcept;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Starts the command; throws Error::os on failure.
Child spawn(Command& command);

// "exit status: N" or "signal: N".
std::string describe_status(int status);

// Ignores SIGPIPE for the whole process, once.
void ignore_sigpipe();

}  // namespace rudivedava::process
