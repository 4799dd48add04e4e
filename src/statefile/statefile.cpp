#include "statefile/statefile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include "sys/fd.hpp"
#include "sys/private_dir.hpp"
#include "sys/random.hpp"

namespace rudivedava::statefile {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

fs::path temp_base() {
  std::error_code ec;
  fs::path t = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : t;
}

fs::path home_or_temp() {
  if (auto home = env("HOME")) return fs::path(*home);
  return temp_base();
}

// An XDG base directory counts only when absolute; a relative one is ignored.
std::optional<fs::path> xdg(const char* name) {
  auto v = env(name);
  if (!v || (*v)[0] != '/') return std::nullopt;
  return fs::path(*v);
}

using sys::full_sync;
using sys::random_hex;
using sys::write_all;

}  // namespace

// ---- where state lives --------------------------------------------------

fs::path default_state_dir() {
  if (auto base = xdg("XDG_STATE_HOME")) return *base / "rudivedava";
  return home_or_temp() / ".local" / "state" / "rudivedava";
}

fs::path default_runtime_dir() {
  if (auto base = xdg("XDG_RUNTIME_DIR")) return *base / "rudivedava";
  return home_or_temp() / ".cache" / "rudivedava" / "sessions";
}

std::optional<fs::path> session_dir_override() {
  if (auto v = env("RUDIVEDAVA_SESSION_DIR")) return fs::path(*v);
  return std::nullopt;
}

fs::path state_dir() { return session_dir_override().value_or(default_state_dir()); }
fs::path runtime_dir() { return session_dir_override().value_or(default_runtime_dir()); }

std::optional<fs::path> cache_dir() {
  if (auto v = env("RUDIVEDAVA_CACHE_DIR")) return fs::path(*v);
  if (auto base = xdg("XDG_CACHE_HOME")) return *base / "rudivedava";
  if (auto home = env("HOME")) return fs::path(*home) / ".cache" / "rudivedava";
  return std::nullopt;
}

fs::path prepare_dir(const fs::path& dir) {
  sys::ensure_private_dir(dir);
  std::error_code ec;
  fs::path canonical = fs::canonical(dir, ec);
  if (ec) throw Error::os(ec.value());
  return canonical;
}

// ---- file status ----------------------------------------------------------

bool Status::is_regular() const { return S_ISREG(mode); }
bool Status::is_directory() const { return S_ISDIR(mode); }
bool Status::is_symlink() const { return S_ISLNK(mode); }

std::optional<std::uint64_t> time_ns(std::int64_t seconds, std::uint32_t nanoseconds) {
  if (seconds < 0) return std::nullopt;
  unsigned __int128 total = static_cast<unsigned __int128>(seconds) * 1000000000u + nanoseconds;
  if (total > UINT64_MAX) return std::nullopt;
  return static_cast<std::uint64_t>(total);
}

namespace {

Result<Status> from_statx(int dirfd, const char* path, int flags) {
  struct statx sx {};
  if (::statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return unexpected(Error::os(errno));
  }
  Status s;
  s.mode = sx.stx_mode;
  s.uid = sx.stx_uid;
  s.nlink = sx.stx_nlink;
  s.size = sx.stx_size;
  s.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  s.inode = sx.stx_ino;
  s.modified_ns = time_ns(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  if (sx.stx_mask & STATX_BTIME) s.created_ns = time_ns(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  return s;
}

}  // namespace

Result<Status> status(const fs::path& path, Follow follow) {
  if (path.empty()) return unexpected(Error::os(ENOENT));
  return from_statx(AT_FDCWD, path.c_str(), follow == Follow::no ? AT_SYMLINK_NOFOLLOW : 0);
}

Result<Status> status(int fd) { return from_statx(fd, "", AT_EMPTY_PATH); }

// ---- checking and reading -----------------------------------------------

namespace {

void check_status(const Status& st, const fs::path& path, std::uint64_t cap, const Messages& m) {
  if (!st.is_regular() || st.size > cap) {
    throw Error(fmt::format(fmt::runtime(m.invalid), path.string()));
  }
  if ((st.mode & 0077) != 0) throw Error(fmt::format(fmt::runtime(m.not_private), path.string()));
}

}  // namespace

Status check_file(const fs::path& path, std::uint64_t cap, const Messages& messages) {
  auto st = status(path, Follow::no);
  if (!st) throw st.error();
  check_status(*st, path, cap, messages);
  return *st;
}

std::optional<std::string> read_capped(const fs::path& path, std::uint64_t cap, std::string_view too_large) {
  sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    throw Error::os(errno).context("read " + path.string());
  }
  std::string text(static_cast<std::size_t>(cap) + 1, '\0');
  std::size_t got = 0;
  try {
    got = sys::read_full(fd.get(), text.data(), text.size());
  } catch (const Error& e) {
    throw Error(e).context("read " + path.string());
  }
  if (got > cap) throw Error(std::string(too_large));
  text.resize(got);
  return text;
}

std::optional<std::string> read(const fs::path& path, std::uint64_t cap, const Messages& messages) {
  auto first = status(path, Follow::no);
  if (!first) {
    if (first.error().os_error() == ENOENT) return std::nullopt;
    throw first.error();
  }
  check_status(*first, path, cap, messages);
  // O_NONBLOCK keeps a FIFO swapped in after the check from hanging the open.
  sys::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    if (errno == ELOOP) throw Error(fmt::format(fmt::runtime(messages.invalid), path.string()));
    throw Error::os(errno);
  }
  auto held = status(fd.get());
  if (!held) throw held.error();
  check_status(*held, path, cap, messages);
  if (held->device != first->device || held->inode != first->inode) {
    throw Error(fmt::format(fmt::runtime(messages.invalid), path.string()));
  }
  std::string out;
  out.resize(static_cast<std::size_t>(held->size));
  std::size_t got = 0;
  // One byte beyond the size seen shows a file that grew while being read.
  for (;;) {
    if (got == out.size()) {
      if (out.size() > cap) break;
      out.resize(out.size() + 1);
    }
    std::size_t n = sys::read_some(fd.get(), out.data() + got, out.size() - got);
    if (n == 0) break;
    got += n;
  }
  fd.reset();
  if (got > cap) throw Error(fmt::format(fmt::runtime(messages.invalid), path.string()));
  out.resize(got);
  return out;
}

// ---- writing ----------------------------------------------------------------

void sync_dir(const fs::path& dir) {
  sys::Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) throw Error::os(errno);
  full_sync(fd.get());
  fd.close();
}

namespace {

bool same_file(const Status& a, const Status& b) { return a.device == b.device && a.inode == b.inode; }

// Takes the flock that marks a temporary file as in use. False when the
// file is no longer ours to use: a sweeper that found it in the instant
// before we locked it holds it, or has unlinked it already (a sweeper
// unlinks only while it holds the lock, so once we hold it the name stays).
bool lock_own_temp(int fd) {
  const int rc = sys::restart_interrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); });
  if (rc != 0) {
    // A file system without flock has no sweeper able to lock it either.
    return errno != EWOULDBLOCK;
  }
  auto held = status(fd);
  return held && held->nlink > 0;
}

}  // namespace

void replace(const fs::path& dir, std::string_view name, std::string_view bytes,
             const WriteOptions& options) {
  constexpr int kAttempts = 3;
  fs::path temp_path;
  fs::path final_path = dir / std::string(name);
  sys::Fd fd;
  for (int attempt = 1;; ++attempt) {
    std::string temp = options.temp_namer            ? options.temp_namer()
                       : options.temp_name.empty() ? fmt::format("{}.{}.tmp", name, random_hex())
                                                   : options.temp_name;
    temp_path = dir / temp;
    fd.reset(::open(temp_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) throw Error::os(errno);
    if (lock_own_temp(fd.get())) break;
    fd.reset();
    if (attempt == kAttempts) throw Error::os(EAGAIN);
  }
  try {
    write_all(fd.get(), bytes);
    if (options.full_sync) full_sync(fd.get());
    // The descriptor, and with it the lock, stays until the temporary name
    // is gone, so a sweep never takes a file that is about to be renamed.
    if (::rename(temp_path.c_str(), final_path.c_str()) != 0) throw Error::os(errno);
  } catch (...) {
    ::unlink(temp_path.c_str());
    fd.reset();
    throw;
  }
  // The bytes are in place (and flushed when asked); a close error cannot
  // undo that.
  fd.reset();
  if (!options.full_sync) return;
  if (options.directory_flush_required) {
    sync_dir(dir);
  } else {
    try {
      sync_dir(dir);
    } catch (const Error&) {
    }
  }
}

bool remove_unheld(const fs::path& path, std::optional<std::uint64_t> size) {
  sys::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  bool removed = false;
  auto held = status(fd.get());
  if (held && held->is_regular() && (!size || held->size == *size)) {
    const int rc = sys::restart_interrupted([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); });
    // Locked by us, the name must still lead to this file before it goes.
    auto named = status(path, Follow::no);
    if (rc == 0 && named && same_file(*named, *held)) removed = ::unlink(path.c_str()) == 0;
  }
  return removed;
}

// ---- locks --------------------------------------------------------------

Lock Lock::open(const fs::path& file, const Messages& messages, std::string_view create_context) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    int err = errno;
    if (err != EEXIST) throw Error::os(err, std::string(create_context));
    check_file(file, 0, messages);
    fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) throw Error::os(errno);
  }
  Lock lock(fd, file);
  // Checked again by path after opening: a file loosened or swapped meanwhile
  // stops us before we rely on it.
  const Status named = check_file(file, 0, messages);
  auto held = status(fd);
  if (!held) throw held.error();
  if (!same_file(named, *held)) throw Error(fmt::format(fmt::runtime(messages.changed), file.string()));
  return lock;
}

void Lock::wait() {
  if (sys::restart_interrupted([this] { return ::flock(fd_.get(), LOCK_EX); }) != 0) throw Error::os(errno);
  locked_ = true;
}

namespace {

// The signal that ends a lock wait at its deadline: caught by a handler that
// does nothing, without SA_RESTART, so a blocked flock returns EINTR.
int lock_deadline_signal() {
  static const int signo = [] {
    const int s = SIGRTMIN + 2;
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ::sigaction(s, &action, nullptr);
    return s;
  }();
  return signo;
}

}  // namespace

void Lock::wait_for(std::chrono::milliseconds patience, std::string busy_text) {
  if (try_now()) return;
  // A blocking wait, so the waiter queues on the lock like any other (and
  // shows as waiting in /proc/locks), ended by a timer of this thread that
  // fires at the deadline and every 10 ms after it: a signal that lands just
  // before flock starts is followed by another.
  const int signo = lock_deadline_signal();
  sigset_t only, before;
  sigemptyset(&only);
  sigaddset(&only, signo);
  ::pthread_sigmask(SIG_UNBLOCK, &only, &before);
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = signo;
  event._sigev_un._tid = ::gettid();  // sigev_notify_thread_id, unnamed in this glibc
  timer_t timer{};
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!try_for(patience)) throw Error(lock_busy_code, std::move(busy_text));
    return;
  }
  const auto first = std::max(patience, std::chrono::milliseconds(1));
  itimerspec timer_value{};
  timer_value.it_value.tv_sec = static_cast<time_t>(first.count() / 1000);
  timer_value.it_value.tv_nsec = static_cast<long>(first.count() % 1000) * 1'000'000;
  timer_value.it_interval.tv_nsec = 10'000'000;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int err = ::timer_settime(timer, 0, &timer_value, nullptr) == 0 ? 0 : errno;
  bool got = false;
  while (err == 0) {
    if (::flock(fd_.get(), LOCK_EX) == 0) {
      got = true;
      break;
    }
    if (errno != EINTR) err = errno;
    else if (std::chrono::steady_clock::now() >= deadline) break;
  }
  ::timer_delete(timer);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (err != 0) throw Error::os(err);
  if (!got) throw Error(lock_busy_code, std::move(busy_text));
  locked_ = true;
}

bool Lock::try_now() {
  if (sys::restart_interrupted([this] { return ::flock(fd_.get(), LOCK_EX | LOCK_NB); }) == 0) {
    locked_ = true;
    return true;
  }
  if (errno == EWOULDBLOCK) return false;
  throw Error::os(errno);
}

bool Lock::try_for(std::chrono::milliseconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (try_now()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Lock::Lock(Lock&& other) noexcept
    : fd_(std::move(other.fd_)), locked_(std::exchange(other.locked_, false)),
      path_(std::move(other.path_)) {}

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::move(other.fd_);
    locked_ = std::exchange(other.locked_, false);
    path_ = std::move(other.path_);
  }
  return *this;
}

Lock::~Lock() { release(); }

void Lock::release() noexcept {
  if (fd_ && locked_) ::flock(fd_.get(), LOCK_UN);
  fd_.reset();
  locked_ = false;
}

}  // namespace rudivedava::statefile
