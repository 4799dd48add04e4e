#include "media/program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stop_token>

#include "error/error.hpp"
#include "json/fields.hpp"
#include "media/encoder.hpp"
#include "media/probes.hpp"
#include "media/url.hpp"
#include "process/find_program.hpp"
#include "statefile/statefile.hpp"
#include "sys/private_dir.hpp"
#include "sys/random.hpp"
#include "sys/fingerprint.hpp"
#include "sys/sha256.hpp"
#include "utf8/utf8.hpp"
#include "sys/fd.hpp"

extern char** environ;

namespace rudivedava::media {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kStreamLimit = 1048576;
// How long a short command's output may still arrive after it has ended.
constexpr std::chrono::seconds kDrainLimit{2};

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// SHA-256 of a file; none on any open or read error.
std::optional<std::string> file_sha256(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  try {
    return sys::sha256_hex_of_fd(fd.get());
  } catch (const Error&) {
    return std::nullopt;
  }
}

// A regular file of exactly size bytes, ours, not writable by others.
bool plain_copy(const fs::path& path, std::uint64_t size) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == size && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

bool verified(const fs::path& path, const Payload& payload) {
  if (!plain_copy(path, payload.bytes.size())) return false;
  auto digest = file_sha256(path);
  return digest && *digest == payload.sha256;
}

Fd open_lock_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) throw Error::os(errno, "open " + path.string());
  return fd;
}

void write_new_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700));
  if (!fd) throw Error::os(errno);
  write_all(fd.get(), bytes.data(), bytes.size());
}

}  // namespace

struct Programs::State {
  const std::shared_ptr<ProbeMemory> probes = new_probe_memory();
  std::mutex mutex;
  std::shared_ptr<const Payload> payload;
  SharedExecutable current;
  std::weak_ptr<const Executable> temporary;
  bool cache_failed = false;
  SharedExecutable system;
  std::optional<fs::path> system_cache;  // the cache directory system was made for
};

namespace {

using ProgramState = Programs::State;

void clean_stale(const fs::path& cache, const fs::path& keep) {
  std::error_code ec;
  fs::directory_iterator it(cache, ec);
  if (ec) return;
  for (const auto& entry : it) {
    std::error_code e2;
    if (!entry.is_directory(e2) || entry.is_symlink(e2)) continue;
    if (entry.path() == keep) continue;
    std::string name = utf8::lossy(entry.path().filename().string());
    if (name.size() >= 8 && name.rfind("removed-", 0) == 0) {
      fs::remove_all(entry.path(), e2);
    } else if (name.size() >= 7 && name.rfind("ffmpeg-", 0) == 0) {
      Fd lock(::open((entry.path() / "in-use.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
      if (!lock) continue;
      if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) continue;
      std::string n;
      try {
        n = sys::random_hex();
      } catch (...) {
        continue;
      }
      fs::path moved = cache / ("removed-" + n);
      if (::rename(entry.path().c_str(), moved.c_str()) == 0) fs::remove_all(moved, e2);
    }
  }
}

SharedExecutable cache_road(ProgramState& s) {
  const Payload& payload = *s.payload;
  auto cache = statefile::cache_dir();
  if (!cache) throw Error("no user cache directory");
  sys::ensure_private_cache_dir(*cache);
  fs::path dir = *cache / ("ffmpeg-" + payload.sha256.substr(0, 16));
  Fd in_use;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 3) throw Error("the FFmpeg cache directory keeps changing");
    sys::ensure_private_cache_dir(dir);
    Fd lock = open_lock_file(dir / "in-use.lock");
    if (sys::restart_interrupted([&] { return ::flock(lock.get(), LOCK_SH); }) != 0) {
      throw Error::os(errno, "lock in-use.lock");
    }
    struct stat a {}, b {};
    if (::fstat(lock.get(), &a) == 0 && ::stat((dir / "in-use.lock").c_str(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
      in_use = std::move(lock);
      break;
    }
  }
  fs::path program = dir / "ffmpeg";
  if (!verified(program, payload)) {
    Fd extract = open_lock_file(dir / "extract.lock");
    if (sys::restart_interrupted([&] { return ::flock(extract.get(), LOCK_EX); }) != 0) {
      throw Error::os(errno, "lock extract.lock");
    }
    if (!verified(program, payload)) {
      fs::path tmp = dir / ("ffmpeg." + sys::random_hex() + ".tmp");
      try {
        write_new_file(tmp, payload.bytes);
        if (::rename(tmp.c_str(), program.c_str()) != 0) throw Error::os(errno);
      } catch (const Error& e) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw e.context("cannot extract bundled FFmpeg");
      }
      struct stat st {};
      if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
          static_cast<std::uint64_t>(st.st_size) != payload.bytes.size())
        throw Error("extracted FFmpeg is missing or incomplete");
      if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
        throw Error("extracted FFmpeg is writable by another user");
    }
  }
  clean_stale(*cache, dir);
  // A cache on a volume mounted noexec must not be used.
  Command probe = ffmpeg_command(program.string());
  probe.arg("-version");
  probe.out = Stdio::null;
  probe.err = Stdio::null;
  try {
    Child child = spawn(probe);
    child.kill();
    child.wait();
  } catch (const Error& e) {
    if (e.os_error() == EACCES || e.os_error() == EPERM)
      throw Error("the cache directory does not allow running programs");
  }
  auto exe = std::make_shared<Executable>();
  exe->path = program;
  exe->probe_file = dir / "probes.json";
  exe->in_use_lock = std::move(in_use);
  exe->probes = s.probes;
  exe->bundled = true;
  s.current = exe;
  return exe;
}

SharedExecutable temporary_road(ProgramState& s) {
  const char* t = std::getenv("TMPDIR");
  fs::path tmp = (t && *t) ? fs::path(t) : fs::path("/tmp");
  std::string n;
  try {
    n = sys::random_hex();
  } catch (const Error& e) {
    throw Error("cannot generate FFmpeg extraction nonce: " + e.text());
  }
  fs::path dir = tmp / ("rudivedava-ffmpeg-" + n);
  if (const int err = sys::make_new_private_dir(dir)) {
    throw Error::os(err).context("cannot create private FFmpeg directory");
  }
  fs::path program = dir / "ffmpeg";
  try {
    write_new_file(program, s.payload->bytes);
  } catch (const Error& e) {
    std::error_code ec;
    fs::remove(program, ec);
    fs::remove(dir, ec);
    throw e.context("cannot extract bundled FFmpeg");
  }
  auto exe = std::make_shared<Executable>();
  exe->path = program;
  exe->temp_dir = dir;
  exe->probes = s.probes;
  exe->bundled = true;
  s.temporary = exe;
  return exe;
}

// The system's ffmpeg: PATH search; its probe answers live in a cache
// directory keyed by the program's identity, so an upgrade starts afresh.
SharedExecutable system_road(ProgramState& s) {
  if (s.system && s.system_cache == statefile::cache_dir()) {
    struct stat st {};
    if (::stat(s.system->path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return s.system;
  }
  std::string path_env = env_value("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  const auto found = process::find_program("ffmpeg", path_env);
  if (!found)
    throw Error(
        "FFmpeg is not installed: no ffmpeg program was found on PATH; install the ffmpeg package "
        "(apt-get install ffmpeg) or set RUDIVEDAVA_FFMPEG to the program's path");
  auto exe = std::make_shared<Executable>();
  exe->path = *found;
  std::error_code ec;
  fs::path real = fs::canonical(exe->path, ec);
  struct stat st {};
  auto cache = statefile::cache_dir();
  if (cache && !ec && ::stat(real.c_str(), &st) == 0) {
    std::string identity = real.string() + '\0' + std::to_string(st.st_size) + '\0' +
                           std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + '\0' +
                           std::to_string(st.st_ino);
    fs::path dir = *cache / ("system-ffmpeg-" + sys::fnv1a_hex(identity));
    try {
      sys::ensure_private_cache_dir(*cache);
      sys::ensure_private_cache_dir(dir);
      exe->probe_file = dir / "probes.json";
    } catch (const Error&) {
      // Probe answers then stay in memory only.
    }
  }
  exe->probes = s.probes;
  s.system = exe;
  s.system_cache = cache;
  return exe;
}

}  // namespace

Executable::~Executable() {
  if (temp_dir) {
    std::error_code ec;
    fs::remove(path, ec);
    fs::remove(*temp_dir, ec);
  }
}

Programs::Programs() : state_(std::make_unique<State>()) {}
Programs::~Programs() = default;

void Programs::configure_payload(std::shared_ptr<const Payload> payload) {
  auto& s = *state_;
  std::lock_guard lock(s.mutex);
  s.payload = std::move(payload);
  s.current.reset();
  s.temporary.reset();
  s.cache_failed = false;
}

std::shared_ptr<const Payload> Programs::payload() const {
  std::lock_guard lock(state_->mutex);
  return state_->payload;
}

SharedExecutable Programs::ffmpeg_path() {
  if (auto v = env_value("RUDIVEDAVA_FFMPEG")) {
    if (v->empty()) throw Error("RUDIVEDAVA_FFMPEG must be an executable path");
    auto exe = std::make_shared<Executable>();
    exe->path = *v;
    exe->probes = state_->probes;
    return exe;
  }
  auto& s = *state_;
  std::lock_guard lock(s.mutex);
  if (!s.payload) return system_road(s);
  if (s.current && plain_copy(s.current->path, s.payload->bytes.size())) return s.current;
  if (auto t = s.temporary.lock()) return t;
  if (!s.cache_failed) {
    try {
      return cache_road(s);
    } catch (...) {
      s.cache_failed = true;
    }
  }
  return temporary_road(s);
}

const std::shared_ptr<ProbeMemory>& Programs::probes() const { return state_->probes; }

void Programs::configure_hwaccel(std::string_view name) {
  validate_hwaccel(name);
  std::lock_guard lock(hwaccel_mutex_);
  if (!hwaccel_) {
    hwaccel_ = std::string(name);
    return;
  }
  if (*hwaccel_ == name) return;
  throw Error("hardware acceleration is already configured for " + *hwaccel_ + "; restart the process to select " +
              std::string(name));
}

std::string Programs::hwaccel() const {
  {
    std::lock_guard lock(hwaccel_mutex_);
    if (hwaccel_) return *hwaccel_;
  }
  return default_hwaccel();
}

Command ffmpeg_command(const std::string& program) {
  Command c;
  c.program = program;
  c.in = Stdio::null;
  c.env = process::child_environment();
  return c;
}

namespace {

// Reads until the end of the stream, the limit or a stop request, which is
// looked at between short waits for data.
void read_limited(int fd, std::string& out, const std::stop_token& stop) {
  char buf[8192];
  while (out.size() < kStreamLimit) {
    pollfd p{fd, POLLIN, 0};
    const int ready = sys::restart_interrupted([&] { return ::poll(&p, 1, 100); });
    if (ready < 0) break;
    if (ready == 0) {
      if (stop.stop_requested()) break;
      continue;
    }
    std::size_t want = std::min(sizeof buf, kStreamLimit - out.size());
    ssize_t n = sys::restart_interrupted([&] { return ::read(fd, buf, want); });
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Writes the child's input without blocking past a stop request: a child
// that ends, or a process it started that holds the pipe without reading,
// must not keep this call waiting.
void write_until_stopped(int fd, std::string_view input, const std::stop_token& stop) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::size_t done = 0;
  while (done < input.size() && !stop.stop_requested()) {
    ssize_t n = sys::restart_interrupted([&] { return ::write(fd, input.data() + done, input.size() - done); });
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      sys::restart_interrupted([&] { return ::poll(&p, 1, 50); });
    } else {
      break;
    }
  }
}

}  // namespace

TimedOutput timed_output(const std::string& program, const std::vector<std::string>& arguments,
                         std::string_view input, std::chrono::nanoseconds timeout) {
  Command cmd = ffmpeg_command(program);
  if (!input.empty()) cmd.in = Stdio::pipe;
  cmd.extend(arguments);
  cmd.out = Stdio::pipe;
  cmd.err = Stdio::pipe;
  Child child;
  try {
    child = spawn(cmd);
  } catch (const Error& e) {
    throw e.context("cannot launch FFmpeg");
  }
  // The readers and the input writer never outlive this call: leaving it for
  // any reason asks them to stop and joins them (jthread), which takes at most
  // one poll slice.
  auto out_bytes = std::make_shared<std::string>(), err_bytes = std::make_shared<std::string>();
  auto out_done = std::make_shared<std::atomic<bool>>(false), err_done = std::make_shared<std::atomic<bool>>(false);
  Fd out = std::move(child.out), err = std::move(child.err);
  std::jthread out_reader, err_reader, in_writer;
  try {
    out_reader = std::jthread([bytes = out_bytes, done = out_done, fd = std::move(out)](std::stop_token stop) mutable {
      read_limited(fd.get(), *bytes, stop);
      *done = true;
    });
    err_reader = std::jthread([bytes = err_bytes, done = err_done, fd = std::move(err)](std::stop_token stop) mutable {
      read_limited(fd.get(), *bytes, stop);
      *done = true;
    });
    // The input goes in on a thread of its own, beside the readers: a child
    // that fills its output before it has read all of its input would
    // otherwise wait for us while we wait for it. A child that never reads
    // it is ended at the deadline, which ends the write too.
    if (!input.empty()) {
      in_writer = std::jthread([input, fd = std::move(child.in)](std::stop_token stop) mutable {
        write_until_stopped(fd.get(), input, stop);
      });
    }
  } catch (const std::system_error& e) {
    // Without its readers the child could block on a full pipe: end it.
    child.kill();
    child.wait();
    if (out_reader.joinable()) out_reader.join();
    if (err_reader.joinable()) err_reader.join();
    throw Error(std::string("cannot start FFmpeg output reader: ") + e.what());
  }
  TimedOutput result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  try {
    while (true) {
      if (auto st = child.try_wait()) {
        result.success = *st == 0;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        child.kill();
        child.wait();
        result.timed_out = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } catch (...) {
    child.kill();
    throw;
  }
  // The child has ended, so its pipes close unless a process it started
  // still holds them: the readers get a bounded time to drain.
  const auto drain_until = std::chrono::steady_clock::now() + kDrainLimit;
  while (!(*out_done && *err_done) && std::chrono::steady_clock::now() < drain_until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  out_reader.request_stop();
  err_reader.request_stop();
  in_writer.request_stop();
  out_reader.join();
  err_reader.join();
  result.output = utf8::lossy(*out_bytes + *err_bytes);
  return result;
}

void Log::append(const char* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  ring_.append(data, size);
  if (ring_.size() > kCapacity) ring_.erase(0, ring_.size() - kCapacity);
}

std::string Log::bytes() const {
  std::lock_guard lock(mutex_);
  std::string text = ring_;
  for (const auto& [name, shown] : shown_as_) text = replace_all(std::move(text), name, shown);
  return text;
}

void Log::show_as(std::string name, std::string shown) {
  std::lock_guard lock(mutex_);
  shown_as_.emplace_back(std::move(name), std::move(shown));
}

std::thread Log::collect(std::shared_ptr<Log> log, Fd stream) {
  return std::thread([log = std::move(log), fd = std::move(stream)]() mutable {
    char buf[4096];
    while (true) {
      ssize_t n = sys::restart_interrupted([&] { return ::read(fd.get(), buf, sizeof buf); });
      if (n <= 0) break;
      log->append(buf, static_cast<std::size_t>(n));
    }
  });
}

std::string redact_source_in(std::string text, std::string_view source) {
  if (source.empty()) return text;
  text = replace_all(std::move(text), source, redact_url(source));
  std::string lower = with_lower_scheme(source);
  if (lower != source) text = replace_all(std::move(text), lower, redact_url(lower));
  return text;
}

std::string redacted_log(const Log& log, std::string_view source) {
  return redact_source_in(utf8::lossy(log.bytes()), source);
}

// Activity slots are flock slots: a process holds kind-n.lock of the
// "active" folder exclusively while its FFmpeg child runs, and the count of
// held slots tells each new child how many share the host. Files are made
// only to be held and removed when given back, or by the next process that
// finds one unheld (its holder ended without giving it back).
//
// Removing a flock file is safe only if no one can be left holding a lock on
// a name that is gone: a process that opened the file just before it was
// removed would lock an inode nobody else can see and count. Every remover
// here holds the file's lock, and checks that the name still leads to the
// file it locked, before it unlinks; every taker, once it holds the lock,
// checks the same and starts again on a fresh file if the name went. So
// while a taker holds its lock, its name cannot be removed, and two live
// processes never hold one slot. This needs no lock of the folder, which
// would be either one more file that stays or a wait, and slots never wait.
// The folder is the user's, shared by every install of the program: their
// children share one processor, so they share the count too.
namespace {

constexpr int kActivitySlots = 32;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A slot file is an empty regular file; anything else at its name is left
// alone and that slot is not used.
bool slot_file(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_size == 0; }

// With the lock of the file `locked` held: removes path if it still leads to it.
void unlink_if_named(const fs::path& path, const struct stat& locked) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) == 0 && same_file(named, locked)) ::unlink(path.c_str());
}

struct Taking {
  std::optional<Fd> file;
  bool busy = false;  // another process holds it
  int error = 0;      // the file could not be made
};

Taking take_slot(const fs::path& path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd) {
      const int err = errno;
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0) return {};
      return {.error = err};
    }
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0 || !slot_file(held)) return {};
    if (sys::restart_interrupted([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0)
      return {.busy = errno == EWOULDBLOCK};
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && same_file(named, held)) return {.file = std::move(fd)};
    // Given back and removed between our open and our lock: try a fresh file.
  }
  return {};
}

// Whether another process holds the slot; the file of an ended holder is
// removed on the way.
bool held_elsewhere(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  struct stat held {};
  if (::fstat(fd.get(), &held) != 0 || !slot_file(held)) return false;
  if (sys::restart_interrupted([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) return errno == EWOULDBLOCK;
  unlink_if_named(path, held);
  return false;
}

void tell_no_slot(const fs::path& dir, const std::string& cause) {
  std::fprintf(stderr,
               "rudivedava: no FFmpeg activity slot in %s (%s), so FFmpeg children cannot count one another when "
               "they share out the processor; make the folder yours and writable (chmod 700 %s) or set "
               "RUDIVEDAVA_CACHE_DIR to a folder you can write\n",
               dir.c_str(), cause.c_str(), dir.c_str());
}

}  // namespace

ActivitySlot& ActivitySlot::operator=(ActivitySlot&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
    path_ = std::move(other.path_);
  }
  return *this;
}

void ActivitySlot::release() noexcept {
  if (!file_) return;
  struct stat held {};
  if (::fstat(file_.get(), &held) == 0) unlink_if_named(path_, held);
  file_.reset();
}

std::pair<std::optional<ActivitySlot>, unsigned> activity_slot(std::string_view kind) {
  auto cache = statefile::cache_dir();
  if (!cache) return {std::nullopt, 1};
  fs::path dir = *cache / "active";
  try {
    sys::ensure_private_cache_dir(dir);
  } catch (const Error& e) {
    tell_no_slot(dir, e.text());
    return {std::nullopt, 1};
  }
  std::optional<ActivitySlot> held;
  unsigned busy = 0;
  int error = 0;
  for (int n = 0; n < kActivitySlots; ++n) {
    fs::path path = dir / (std::string(kind) + "-" + std::to_string(n) + ".lock");
    if (held) {
      if (held_elsewhere(path)) ++busy;
      continue;
    }
    Taking taking = take_slot(path);
    if (taking.file) {
      held.emplace(std::move(*taking.file), std::move(path));
    } else if (taking.busy) {
      ++busy;
    } else if (taking.error && !error) {
      error = taking.error;
    }
  }
  if (!held && error) tell_no_slot(dir, std::strerror(error));
  return {std::move(held), busy + 1};
}

Work::Work(std::shared_ptr<Programs> owner) : programs(std::move(owner)) {
  if (!programs) throw Error("FFmpeg work needs the FFmpeg programs of the process's owner");
}

Work work_of(runtime::Settings& settings, std::shared_ptr<Programs> programs) {
  Work work(std::move(programs));
  work.efficient = settings.efficient();
  if (auto limit = settings.cpu_threads()) work.cpu_threads = *limit;
  work.pressure = settings.pressure();
  return work;
}

unsigned ffmpeg_threads(std::optional<unsigned> cpu_thread_limit, std::uint8_t pressure) {
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return ffmpeg_threads_with(online > 0 ? static_cast<unsigned>(online) : 1, std::thread::hardware_concurrency(),
                             cpu_thread_limit, pressure);
}

unsigned ffmpeg_threads_with(unsigned online, unsigned hardware, std::optional<unsigned> cpu_thread_limit,
                             std::uint8_t pressure) {
  unsigned cpus = std::max(online, 1u);
  unsigned base = hardware < 2 ? 1 : std::min(hardware - 1, 8u);
  if (cpu_thread_limit) base = *cpu_thread_limit;
  unsigned result = std::min(base, cpus);
  if (pressure == 1) result = std::min(result, 2u);
  if (pressure >= 2) result = 1;
  return std::max(result, 1u);
}

namespace {

constexpr json::Field<FfmpegInfo> kFfmpegInfoFields[] = {
    json::field<&FfmpegInfo::embedded>("embedded"),
    json::field<&FfmpegInfo::embedded_bytes>("embedded_bytes"),
    json::field<&FfmpegInfo::encoders>("encoders"),
    json::field<&FfmpegInfo::license_notice>("license_notice"),
    json::field<&FfmpegInfo::protocols>("protocols"),
    json::field<&FfmpegInfo::version>("version"),
};
constexpr json::Record<FfmpegInfo> kFfmpegInfo{"struct FfmpegInfo", kFfmpegInfoFields};

}  // namespace

const json::Record<FfmpegInfo>& record_of(const FfmpegInfo*) { return kFfmpegInfo; }

FfmpegInfo ffmpeg_info(Programs& programs) {
  auto exe = programs.ffmpeg_path();
  auto version = timed_output(exe->path.string(), {"-version"}, {}, std::chrono::seconds(5));
  if (!version.success) throw Error("FFmpeg version query failed");
  auto protocols = timed_output(exe->path.string(), {"-hide_banner", "-protocols"}, {}, std::chrono::seconds(5));
  auto encoders = timed_output(exe->path.string(), {"-hide_banner", "-encoders"}, {}, std::chrono::seconds(5));
  const std::shared_ptr<const Payload> payload = programs.payload();
  FfmpegInfo info;
  info.embedded = payload != nullptr && !std::getenv("RUDIVEDAVA_FFMPEG");
  info.embedded_bytes = static_cast<std::uint64_t>(payload ? payload->bytes.size() : 0);
  info.encoders = std::move(encoders.output);
  info.license_notice = payload ? payload->license_notice
                                : "FFmpeg is the host's own program at " + exe->path.string() +
                                      "; its licence is the one its distribution ships (on Debian, "
                                      "/usr/share/doc/ffmpeg/copyright).";
  info.protocols = std::move(protocols.output);
  info.version = std::move(version.output);
  return info;
}

std::uint64_t wall_ms() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace rudivedava::media
