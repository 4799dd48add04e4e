/*
 * Starts child processes, tracks them until they are reaped, and decides which environment
 * variables they may see. spawn queues the work on descriptors, signals and process group for
 * posix_spawn and returns a Child holding the parent's pipe ends. That Child owns the process:
 * pid_ and status_ together tell whether it may still be signalled or waited for. The environment
 * and program lookup functions stand apart, and callers use them to fill in a Command.
 */
#include "process/process.hpp"
#include "process/find_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "error/error.hpp"
#include "sys/text.hpp"

extern char** environ;

namespace rudivedava::process {

using sys::Fd;

// With the signal ignored, writing to a child that has gone fails with EPIPE instead of ending
// this process.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

Child::Child(Child&& o) noexcept
    : in(std::move(o.in)), out(std::move(o.out)), err(std::move(o.err)), pid_(o.pid_), status_(o.status_) {
  // The source must lose its pid, or its destructor would kill the child that has just moved here.
  o.pid_ = -1;
}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    // A child still held here is killed and reaped first, since overwriting its pid would leave
    // nobody to wait for it.
    kill_and_reap();
    in = std::move(o.in);
    out = std::move(o.out);
    err = std::move(o.err);
    pid_ = o.pid_;
    status_ = o.status_;
    o.pid_ = -1;
  }
  return *this;
}

Child::~Child() { kill_and_reap(); }

void Child::kill_and_reap() noexcept {
  // Once status_ is set the pid is free for the system to give to another process, so it must not
  // be signalled again.
  if (!valid() || status_) return;
  kill();
  try {
    wait();
  } catch (...) {
    // Reaped elsewhere already: nothing is left to wait for.
  }
}

std::optional<int> Child::try_wait() {
  if (status_ || !valid()) return status_;
  int st = 0;
  const pid_t r = sys::restart_interrupted([&] { return ::waitpid(pid_, &st, WNOHANG); });
  if (r < 0) throw Error::os(errno);
  // waitpid returns 0 while the child runs; status_ then stays empty and the caller gets no value.
  if (r == pid_) status_ = st;
  return status_;
}

int Child::wait() {
  // The system hands out an exit status once, so later calls answer from the stored one.
  if (status_) return *status_;
  int st = 0;
  const pid_t r = sys::restart_interrupted([&] { return ::waitpid(pid_, &st, 0); });
  if (r < 0) throw Error::os(errno);
  status_ = st;
  return st;
}

void Child::kill() {
  if (valid() && !status_) ::kill(pid_, SIGKILL);
}

// Takes the raw wait status, not an exit code: on Linux 768 reads as "exit status: 3" and 9 as
// "signal: 9".
std::string describe_status(int status) {
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal: " + std::to_string(WTERMSIG(status));
  return "wait status: " + std::to_string(status);
}

namespace {

// A close-on-exec descriptor at 3 or above: when the parent runs with a
// standard stream closed, a pipe end can land on 0, 1 or 2, and placing it
// on that same number in the child would leave the flag set.
Fd high_fd(int fd) {
  if (fd >= 3) return Fd(fd);
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // Saved at once because close may overwrite it. The given descriptor is closed even when the
  // move fails, so the caller must not close it again.
  int err = errno;
  ::close(fd);
  if (moved < 0) throw Error::os(err);
  return Fd(moved);
}

struct Pipe {
  Fd read, write;
};

// A pipe, or a pipe-like pair of stream socket ends whose writing end's
// send buffer is widened to `socket_bytes` where the system allows (a
// refusal only costs speed).
Pipe make_pipe(Stdio mode, int socket_bytes) {
  int fds[2];
  const bool socket = mode == Stdio::socket;
  // Close-on-exec is set by the creating call itself, so a child started meanwhile from another
  // thread cannot inherit an end.
  if ((socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) : ::pipe2(fds, O_CLOEXEC)) != 0)
    throw Error::os(errno);
  Fd write_end(fds[1]);  // closed should moving the read end fail
  Pipe p;
  p.read = high_fd(fds[0]);
  p.write = high_fd(write_end.release());
  // Each end of a socket pair can read and write, so one direction is shut on each to leave a
  // one-way channel like a pipe.
  if (socket) {
    if (socket_bytes > 0) ::setsockopt(p.write.get(), SOL_SOCKET, SO_SNDBUF, &socket_bytes, sizeof socket_bytes);
    ::shutdown(p.read.get(), SHUT_WR);
    ::shutdown(p.write.get(), SHUT_RD);
  }
  return p;
}

}  // namespace

Child spawn(Command& command) {
  // The one descriptor a command names is its standard input's.
  if (command.out == Stdio::fd || command.err == Stdio::fd)
    throw Error("cannot start " + command.program + ": a given descriptor can only become standard input");
  ignore_sigpipe();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Frees the action list on every way out, including the throws from make_pipe.
  struct ActionsGuard {
    posix_spawn_file_actions_t* a;
    ~ActionsGuard() { posix_spawn_file_actions_destroy(a); }
  } actions_guard{&actions};

  // These hold both ends of each pipe until spawn returns. The child's ends then close here,
  // without which the parent would never see end of file on the child's output.
  Pipe pin, pout, perr;
  enum class ChildEnd { reads, writes };
  // Only queues actions; they run in the child, in the order added. The duplicate that dup2 makes
  // on the target number does not carry close-on-exec, so it survives the exec while the original
  // closes.
  auto setup = [&](Stdio mode, int target, Pipe& p, ChildEnd child) {
    const bool child_reads = child == ChildEnd::reads;
    switch (mode) {
      case Stdio::null:
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
        break;
      case Stdio::pipe:
      case Stdio::socket:
        p = make_pipe(mode, command.socket_bytes);
        posix_spawn_file_actions_adddup2(&actions, child_reads ? p.read.get() : p.write.get(), target);
        break;
      case Stdio::inherit:
        break;
      case Stdio::fd:
        posix_spawn_file_actions_adddup2(&actions, command.in_fd, target);
        break;
    }
  };
  setup(command.in, 0, pin, ChildEnd::reads);
  setup(command.out, 1, pout, ChildEnd::writes);
  setup(command.err, 2, perr, ChildEnd::writes);
  // dup2 onto itself clears close-on-exec in the child only.
  for (int fd : command.inherit) posix_spawn_file_actions_adddup2(&actions, fd, fd);

  // argv and envp point into the strings of command, so those must not change before the spawn
  // call returns. Both lists need the closing null.
  std::vector<char*> argv;
  argv.push_back(command.program.data());
  for (auto& a : command.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : command.env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child starts with SIGPIPE at its default and nothing blocked,
  // whatever this process or the spawning thread has set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  struct AttrGuard {
    posix_spawnattr_t* a;
    ~AttrGuard() { posix_spawnattr_destroy(a); }
  } attr_guard{&attr};
  sigset_t def, none;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (command.own_process_group) {
    // Group 0 means a new group whose number is the child's own pid.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  int rc = command.search_path
               ? ::posix_spawnp(&pid, command.program.c_str(), &actions, &attr, argv.data(), envp.data())
               : ::posix_spawn(&pid, command.program.c_str(), &actions, &attr, argv.data(), envp.data());
  // posix_spawn returns the error number itself and does not report through errno.
  if (rc != 0) throw Error::os(rc);

  Child child;
  child.pid_ = pid;
  // For a stream that is not a pipe or socket, the matching descriptor stays empty.
  child.in = std::move(pin.write);
  child.out = std::move(pout.read);
  child.err = std::move(perr.read);
  return child;
}

bool is_secret_variable(std::string_view name, HubSecrets hubs) {
  static constexpr std::string_view provider_credentials[] = {
      "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN",    "AWS_BEARER_TOKEN_BEDROCK",
      "HF_TOKEN",          "CLOUDFLARE_API_TOKEN",  "LM_API_TOKEN",
  };
  // Names are compared in upper case, so my_api_key is caught by its suffix; the listed names must
  // match in full.
  const std::string upper = sys::ascii_upper(name);
  if (upper.ends_with("_API_KEY") || upper == "RUDIVEDAVA_CAMERA_PASSWORD") return true;
  for (std::string_view n : provider_credentials) {
    if (upper == n) return true;
  }
  return hubs == HubSecrets::withheld && upper.starts_with("RUDIVEDAVA_HUB_");
}

std::vector<std::string> without_secrets(const std::vector<std::string>& env, HubSecrets hubs) {
  std::vector<std::string> out;
  out.reserve(env.size());
  // An entry without an equals sign is judged as a name as a whole, because substr up to npos
  // takes all of it.
  for (const auto& entry : env)
    if (!is_secret_variable(std::string_view(entry).substr(0, entry.find('=')), hubs)) out.push_back(entry);
  return out;
}

std::optional<std::string> find_program(std::string_view name, std::string_view path) {
  const auto runnable = [](const std::string& file) {
    struct stat st {};
    // Directories usually carry the execute bit too, hence the test for a regular file. stat
    // follows symbolic links, so a link to a program counts.
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
  };
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string file(name);
    if (runnable(file)) return file;
    return std::nullopt;
  }
  for (std::size_t start = 0; start <= path.size();) {
    auto end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    const auto dir = path.substr(start, end - start);
    // Moved on before the empty check, or an empty entry would loop forever. For /bin::/usr/bin
    // start goes 0, 5, 6 and then 15, past the length of 14, which ends the loop.
    start = end + 1;
    if (dir.empty()) continue;
    std::string file = std::string(dir) + "/" + std::string(name);
    if (runnable(file)) return file;
  }
  return std::nullopt;
}

std::vector<std::string> child_environment(HubSecrets hubs) {
  std::vector<std::string> out;
  // environ itself can be null, for instance after clearenv. The entries are copied, so the result
  // does not change with later changes to the environment.
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    if (!is_secret_variable(entry.substr(0, entry.find('=')), hubs)) out.emplace_back(entry);
  }
  return out;
}

}  // namespace rudivedava::process
