#pragma once
// Child processes: one command description, posix_spawn with every
// descriptor close-on-exec except the three standard streams, a clean signal
// state in the child, and a child handle that reaps exactly once.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace rudivedava::process {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

enum class Stdio { null, pipe, inherit, fd };

struct Command {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;  // NAME=VALUE, the whole environment of the child
  Stdio in = Stdio::null;
  Stdio out = Stdio::inherit;
  Stdio err = Stdio::inherit;
  int in_fd = -1;            // with Stdio::fd: the descriptor that becomes standard input
  bool search_path = false;  // a program without "/" is looked up in PATH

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
  Fd in, out, err;

  // Raw wait status once reaped.
  std::optional<int> status() const { return status_; }
  // Non-blocking; returns the status when the child has ended. Throws on
  // a failed wait.
  std::optional<int> try_wait();
  int wait();
  void kill();  // SIGKILL, errors ignored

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

// Writes everything, retrying interruptions and partial writes. On failure
// *error is the errno, or 0 when the descriptor took nothing.
bool write_all(int fd, const void* data, std::size_t size, int* error = nullptr);

}  // namespace rudivedava::process
