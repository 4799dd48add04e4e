/*
 * Spawns a helper process on two pipes, waits for its greeting, then hands both pipe ends to an
 * I/O thread that writes one request and reads one reply line at a time. The owner of a Helper
 * reaches that thread only through two channels: dropping the job sender ends the thread, and the
 * thread's end closes the reply channel. Until the thread runs, the starting code owns the
 * descriptors and the child, so a failed greeting must close the one and reap the other. Image
 * bytes stay off the pipes, in a mapped file whose name and mapping are released together.
 */
#include "accel/helper.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "process/process.hpp"
#include "statefile/statefile.hpp"
#include "sys/fd.hpp"
#include "sys/private_dir.hpp"
#include "sys/random.hpp"

extern char** environ;

namespace rudivedava::accel {
namespace {

// Resetting to -1 makes a second call harmless; otherwise it could close an unrelated descriptor
// that had since been given the same number.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The parent's environment with the helper's pairs set on top.
std::vector<std::string> child_environment(const HelperBackend& backend) {
  std::vector<std::string> env;
  for (const std::string& kept : process::child_environment()) {
    std::string_view entry(kept);
    bool replaced = false;
    // The '=' must follow the name directly: a helper pair FOO replaces "FOO=1" but leaves
    // "FOOBAR=1" alone. Dropping the old entry keeps the name from appearing twice with two
    // values.
    for (const auto& [name, value] : backend.helper_env)
      if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') replaced = true;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : backend.helper_env) env.push_back(fmt::format("{}={}", name, value));
  return env;
}

struct Spawned {
  Child child;
  int to_child = -1;    // the helper's standard input
  int from_child = -1;  // the helper's standard output
};

Spawned spawn_helper(const HelperBackend& backend, const std::string& executable) {
  process::Command command;
  command.program = executable;
  command.args = {std::string(backend.mode)};
  command.env = child_environment(backend);
  command.in = process::Stdio::pipe;
  command.out = process::Stdio::pipe;
  command.err = process::Stdio::inherit;
  Spawned s;
  try {
    s.child = process::spawn(command);
  } catch (Error& e) {
    throw std::move(e).context(fmt::format("launch {} helper", backend.name));
  }
  // From here the descriptors are plain numbers that no destructor closes; whoever holds the
  // Spawned must close them or pass them on.
  s.to_child = s.child.in.release();
  s.from_child = s.child.out.release();
  return s;
}

// The caller must have SIGPIPE blocked in its thread, as io_thread does; a write to a dead helper
// then returns EPIPE and leaves the signal pending.
void write_all_pipe(int fd, std::string_view bytes) {
  int err = 0;
  if (sys::try_write_all(fd, bytes.data(), bytes.size(), &err)) return;
  if (err == EPIPE) {
    // The signal was blocked for this thread; take it so it never fires.
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    // A zero timeout only polls, so the loop ends as soon as no SIGPIPE is pending.
    timespec zero{0, 0};
    while (::sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {
    }
  }
  // A failure that left no error number is reported as EIO, so the error never carries code 0,
  // which means success.
  throw Error::os(err == 0 ? EIO : err);
}

// One reply line, waiting at most until `deadline` (none: without limit) and
// looking at the stop request between short slices of the wait.
std::optional<std::string> read_reply_until(LineReader& reader, std::optional<Helper::Clock::time_point> deadline,
                                            const std::stop_token& stop) {
  constexpr auto kSlice = std::chrono::milliseconds(100);
  for (;;) {
    if (stop.stop_requested()) throw Error("stopped while waiting for the JPEG helper");
    const auto now = Helper::Clock::now();
    // Only the final slice may report a timeout. With 250 ms left, two slices of 100 ms expire and
    // are retried, then the remaining 50 ms count as last and their timeout reaches the caller.
    // Without a deadline this is never true, so waiting ends with a line, the end of the stream,
    // another error or a stop.
    const bool last = deadline && *deadline - now <= kSlice;
    reader.set_deadline(last ? *deadline : now + kSlice);
    try {
      return read_reply(reader);
    } catch (const Error& e) {
      if (last || !e.has(reply_deadline_code)) throw;
    }
  }
}

// Each job taken gets one outcome, a parsed reply or an error text, and a failed exchange does not
// end the loop. The wait for a reply has no limit here; a stop request breaks it within about one
// slice.
void io_thread(std::stop_token stop, Channel<Request>::Receiver jobs, Channel<Outcome>::Sender replies,
               int to_child, LineReader reader) {
  // A helper that died must show up as a write error, never as a signal.
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
  while (auto job = jobs.recv(stop)) {
    Outcome outcome;
    try {
      write_all_pipe(to_child, job->serialize());
      auto line = read_reply_until(reader, std::nullopt, stop);
      if (!line) throw Error("JPEG helper exited");
      outcome = Reply::deserialize(*line);
    } catch (const std::exception& e) {
      outcome = error_text(e);
    }
    if (!replies.send(std::move(outcome))) break;
  }
  // Closed before the pipes, so a later send reports false instead of queueing a job nobody will
  // serve.
  jobs.close();
  ::close(to_child);
  ::close(reader.fd());
}

}  // namespace

std::string helper_executable() {
  if (const char* v = std::getenv("RUDIVEDAVA_EXECUTABLE")) return v;
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  // readlink cuts a long path silently and adds no terminator, so a result that fills the buffer
  // may be incomplete and is refused.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof path) return std::string(path, static_cast<std::size_t>(n));
  // Never a name looked up on PATH, which could start some other program:
  // the link itself still runs this very executable.
  return "/proc/self/exe";
}

bool switched_off(const HelperBackend& backend) {
  // The name is a string_view, which need not end in a null byte as getenv requires, hence the
  // temporary string.
  const char* v = std::getenv(std::string(backend.env_switch).c_str());
  return v && std::string_view(v) == "0";
}

void print_stderr_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  sys::try_write_all(2, text.data(), text.size());
}

// ---- shared file -----------------------------------------------------------

SharedBuffer SharedBuffer::create(std::string_view mode, std::uint64_t capacity, std::uint64_t reserve) {
  auto dir = statefile::runtime_dir();
  sys::ensure_private_dir(dir);
  std::string hex;
  try {
    hex = sys::random_hex(8);
  } catch (Error& e) {
    throw std::move(e).context("random buffer name");
  }
  while (mode.starts_with('_')) mode.remove_prefix(1);

  SharedBuffer buf;
  buf.path_ = (dir / fmt::format("{}-{}.shm", mode, hex)).string();
  // O_EXCL makes an existing name an error, so a successful open means this call created the file
  // and may later unlink it.
  sys::Fd fd(::open(buf.path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    buf.removed_ = true;  // nothing of ours to remove
    throw Error::os(errno, fmt::format("create {}", buf.path_));
  }
  void* map = MAP_FAILED;
  int err = 0;
  if (::ftruncate(fd.get(), static_cast<off_t>(capacity)) != 0) err = errno;
  // A sparse file on a full file system maps fine but faults on the first
  // write; reserving the image area turns that into an ordinary error.
  if (err == 0 && reserve > 0) err = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(std::min(reserve, capacity)));
  if (err == 0 && (map = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0)) == MAP_FAILED)
    err = errno;
  // The mapping stays valid after its descriptor is closed.
  fd.reset();
  if (err != 0) throw Error::os(err, fmt::format("size {}", buf.path_));  // buf's destructor unlinks
  buf.map_ = static_cast<std::uint8_t*>(map);
  buf.size_ = capacity;
  return buf;
}

SharedBuffer::SharedBuffer(SharedBuffer&& o) noexcept
    : path_(std::move(o.path_)), map_(std::exchange(o.map_, nullptr)), size_(std::exchange(o.size_, 0)),
      removed_(std::exchange(o.removed_, true)) {}

SharedBuffer& SharedBuffer::operator=(SharedBuffer&& o) noexcept {
  if (this != &o) {
    release();
    path_ = std::move(o.path_);
    map_ = std::exchange(o.map_, nullptr);
    size_ = std::exchange(o.size_, 0);
    removed_ = std::exchange(o.removed_, true);
  }
  return *this;
}

SharedBuffer::~SharedBuffer() { release(); }

void SharedBuffer::remove() {
  if (removed_) return;
  // A file already gone counts as removed; any other failure leaves the flag unset.
  if (::unlink(path_.c_str()) == 0 || errno == ENOENT) removed_ = true;
}

void SharedBuffer::release() {
  remove();
  if (map_) ::munmap(map_, size_);
  map_ = nullptr;
  size_ = 0;
}

// ---- processes -----------------------------------------------------------------

void abandon(runtime::Threads& threads, Child child) { threads.reap(std::move(child), "rudivedava-jpeg-reap"); }

Helper Helper::start(const HelperBackend& backend, const std::string& executable,
                     std::optional<std::chrono::milliseconds> greeting_limit, runtime::Threads& threads,
                     std::stop_token stop) {
  Spawned s = spawn_helper(backend, executable);
  LineReader reader(s.from_child);
  // Every failure after the spawn is thrown through this, which gives up the pipes and the child
  // first. It moves the child away, so it may run only once per start.
  auto fail = [&](Error e) -> Error {
    close_fd(s.to_child);
    close_fd(s.from_child);
    abandon(threads, std::move(s.child));
    return e;
  };
  std::optional<Clock::time_point> deadline;
  if (greeting_limit) deadline = Clock::now() + *greeting_limit;
  Reply greeting;
  try {
    auto line = read_reply_until(reader, deadline, stop);
    if (!line) throw Error("helper exited");
    greeting = Reply::deserialize(*line);
  } catch (const Error& e) {
    if (greeting_limit && e.has(reply_deadline_code))
      throw fail(Error(fmt::format("helper did not start within {}", format_elapsed(*greeting_limit))));
    throw fail(e);
  }
  if (!greeting.ok) {
    // The helper's words cross the pipe as text: a library search that
    // failed says "not found", the ordinary case on most hosts.
    std::string text = greeting.error.value_or("unavailable");
    if (text.find("not found") != std::string::npos) throw fail(Error(libraries_missing_code, std::move(text)));
    throw fail(Error(std::move(text)));
  }
  reader.set_deadline(std::nullopt);

  Helper h;
  auto [job_tx, job_rx] = Channel<Request>::make();
  auto [reply_tx, reply_rx] = Channel<Outcome>::make();
  try {
    // The body is copied into the thread set, so its move-only parts travel
    // in a shared box that the thread empties once.
    struct Parts {
      Channel<Request>::Receiver jobs;
      Channel<Outcome>::Sender replies;
      int to_child;
      LineReader reader;
    };
    // The descriptors are copied as numbers, and once the thread runs it is the one that closes
    // them.
    auto parts = std::make_shared<Parts>(Parts{std::move(job_rx), std::move(reply_tx), s.to_child, std::move(reader)});
    threads.start("rudivedava-jpeg-helper", [parts](std::stop_token token) {
      io_thread(std::move(token), std::move(parts->jobs), std::move(parts->replies), parts->to_child,
                std::move(parts->reader));
    });
  } catch (const Error& e) {
    throw fail(e.context("start JPEG helper I/O thread"));
  }
  h.jobs = std::move(job_tx);
  h.replies = std::move(reply_rx);
  h.version = greeting.version.value_or("");
  h.child = std::move(s.child);
  h.last_used = Clock::now();
  return h;
}

std::string probe(const HelperBackend& backend, runtime::Threads& threads, std::chrono::milliseconds wait) {
  if (!backend.supported || switched_off(backend))
    throw Error(fmt::format("not available on this platform or disabled by {}=0", backend.env_switch));
  if (!backend.present || !backend.present()) throw Error(fmt::format("no {} device found on this host", backend.name));

  using Answer = std::variant<std::string, Error>;
  auto [tx, rx] = Channel<Answer>::make();
  // The thread body must be copyable and a Sender can only be moved, so it is shared.
  auto sender = std::make_shared<Channel<Answer>::Sender>(std::move(tx));
  try {
    threads.start("rudivedava-jpeg-probe", [&threads, &backend, wait, sender](std::stop_token token) {
      try {
        Helper h = Helper::start(backend, helper_executable(), wait, threads, token);
        // The child is swapped for an empty one and handed over for reaping before the answer is
        // sent. Destroying the Helper then closes its job channel, which ends the I/O thread.
        abandon(threads, std::exchange(h.child, Child{}));
        sender->send(Answer(std::move(h.version)));
      } catch (const Error& e) {
        sender->send(Answer(e));
      } catch (const std::exception& e) {
        sender->send(Answer(Error(error_text(e))));
      }
    });
  } catch (const Error& e) {
    throw e.context("start JPEG helper probe thread");
  }
  // The caller's wait and the greeting limit are the same length but start separately. If the
  // caller gives up first, the thread still finishes the start and reaps the child, and its send
  // is dropped; `backend` and `threads` must therefore outlive this call.
  auto [status, answer] = rx.recv_until(Helper::Clock::now() + wait);
  if (!answer) throw Error(fmt::format("helper did not start within {}", format_elapsed(wait)));
  if (auto* e = std::get_if<Error>(&*answer)) throw *e;
  auto& version = std::get<std::string>(*answer);
  return version.empty() ? "ready" : version;
}

}  // namespace rudivedava::accel
