/*
 * Loads, checks and saves the thread and camera-buffer limits, and derives the values in force
 * from them and a host sample. Monitor::current serves a policy cached for a second; configure and
 * update both save through replace_locked, which writes the file and then the cache. A damaged
 * file is renamed aside under the same lock file that savers use. The lock file is always taken
 * before the cache mutex, so current lets go of the mutex before it deals with damage.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>

#include <fmt/format.h>

#include "json/json.hpp"
#include "json/codecs.hpp"
#include "json/record.hpp"
#include "resources/limits.hpp"
#include "statefile/statefile.hpp"
#include "sys/fd.hpp"
#include "sys/private_dir.hpp"
#include "sys/random.hpp"

namespace rudivedava::resources {
namespace {

constexpr std::string_view kThreads = "Choose 1 to 64 processing threads, or Automatic.";
constexpr std::string_view kBuffer = "Choose a camera-buffer budget from 64 MiB to 64 GiB, or Automatic.";

// Every key may be absent or null (automatic), arrays may stop early, and
// "upload_bytes_per_second" is accepted with any value and dropped.
constexpr json::Field<Policy> kPolicyFields[] = {
    json::field<&Policy::cpu_threads>("cpu_threads", json::Presence::defaulted),
    json::field<&Policy::buffer_bytes>("buffer_bytes", json::Presence::defaulted),
    json::ignored<Policy>("upload_bytes_per_second"),
};
constexpr json::Record<Policy> kPolicy{"struct Policy", kPolicyFields, json::Unknown::refuse,
                                       json::Positional::counted};

Policy parse(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return json::read_record(in, kPolicy); });
}

std::string serialise(const Policy& p) {
  std::string out;
  json::Writer w(out, json::Layout::pretty);
  json::write_record(w, p, kPolicy);
  out.push_back('\n');
  return out;
}

constexpr auto kAsidePatience = std::chrono::milliseconds(200);

// Text and newline go out in one fwrite, which stdio locks as a whole, so lines from several
// threads don't mix.
void write_stderr_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::filesystem::path path() { return statefile::state_dir() / "resources.json"; }

// An unset value means automatic and passes; both ends of each range are allowed.
void check(const Policy& p) {
  if (p.cpu_threads && (*p.cpu_threads < 1 || *p.cpu_threads > 64)) throw Error(std::string(kThreads));
  if (p.buffer_bytes && (*p.buffer_bytes < kMinBuffer || *p.buffer_bytes > kMaxBuffer)) {
    throw Error(std::string(kBuffer));
  }
}

// Stricter than check, for a choice made on this host: 8 threads pass check but are refused with 4
// processors.
void check_for_host(const Policy& p, std::uint32_t cpu_cores) {
  check(p);
  const std::uint32_t cores = std::max<std::uint32_t>(cpu_cores, 1);
  if (!p.cpu_threads || *p.cpu_threads <= cores) return;
  if (cores == 1) throw Error("This host has 1 processor: choose 1 processing thread, or Automatic.");
  throw Error(fmt::format("This host has {} processors: choose 1 to {} processing threads, or Automatic.", cores, cores));
}

Policy load_path(const std::filesystem::path& file) {
  struct stat st{};
  // lstat doesn't follow links, so a symbolic link fails the regular-file test below. A missing
  // file simply means automatic limits.
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return Policy{};
    throw Error::os(errno, "inspect resource limits");
  }
  if (!S_ISREG(st.st_mode)) throw Error("Resource limits must be a regular file.");
  // The file can change between lstat and open, so the link is refused again here and a vanished
  // file is again treated as absent.
  sys::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    if (errno == ENOENT) return Policy{};
    throw Error::os(errno, "read resource limits");
  }
  // One byte beyond the limit is enough to notice a file that is too large.
  std::string text(kMaxLimitsFile + 1, '\0');
  text.resize(sys::read_full(fd.get(), text.data(), text.size()));
  if (text.size() > kMaxLimitsFile) throw Error(damaged_code, "Resource limits file is too large.");
  Policy p;
  try {
    p = parse(text);
  } catch (const Error& e) {
    throw Error(e).context(damaged_code, "read resource limits");
  }
  // An out-of-range value gets damaged_code just like unreadable text. Errors from the file system
  // don't, and that code is what decides whether a file may be moved aside.
  try {
    check(p);
  } catch (const Error& e) {
    throw Error(damaged_code, e.text());
  }
  return p;
}

Monitor::Monitor(Warn warn) : warn_(warn ? std::move(warn) : Warn(write_stderr_line)) {}

// Drops a line equal to the one before it, so a condition met on each read is reported once;
// another line in between lets it through again.
void Monitor::warn(const std::string& line) {
  {
    std::lock_guard lock(warn_mutex_);
    if (line == last_warning_) return;
    last_warning_ = line;
  }
  // Called without the mutex, so the callback may itself warn without deadlocking, but calls from
  // several threads can overlap.
  warn_(line);
}

namespace {

std::string not_kept_aside(const std::filesystem::path& file, const Error& damage, const Error& cause) {
  return fmt::format("rudivedava: the resource limits file {} is damaged ({}) and could not be moved aside ({}); "
                     "automatic limits apply until new ones are saved",
                     file.string(), damage.text(), cause.text());
}

}  // namespace

// The caller must hold resources.lock.
void Monitor::keep_aside_locked(const std::filesystem::path& file, const Error& damage) {
  // Read again under the lock: another process may have saved good limits
  // since, and those stay.
  try {
    load_path(file);
    return;
  } catch (const Error& e) {
    // Only proven damage justifies moving the file; after any other error it stays where it is.
    if (!e.has(damaged_code)) return;
  }
  std::filesystem::path aside;
  try {
    aside = file.parent_path() / (file.filename().string() + ".damaged-" + sys::random_hex(4));
    // RENAME_NOREPLACE makes a name clash fail rather than overwrite a file kept earlier. A
    // failure is only warned about, so callers carry on.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) throw Error::os(errno);
  } catch (const Error& e) {
    warn(not_kept_aside(file, damage, e));
    return;
  }
  warn(fmt::format("rudivedava: the resource limits file {} was damaged ({}); it is kept as {} and automatic limits "
                   "apply until new ones are saved",
                   file.string(), damage.text(), aside.string()));
}

void Monitor::keep_aside(const std::filesystem::path& file, const Error& damage) {
  try {
    statefile::Lock lock = statefile::Lock::open(file.parent_path() / "resources.lock", {}, "create resource limits lock");
    if (!lock.try_for(kAsidePatience)) return;  // a saver holds it; the next read tries again
    keep_aside_locked(file, damage);
  } catch (const Error& e) {
    // Turned into a warning because current has a policy to return whether or not the file could
    // be moved.
    warn(not_kept_aside(file, damage, e));
  }
}

Policy Monitor::current() {
  const auto file = path();
  std::optional<Error> damaged;
  Policy p;
  {
    std::lock_guard lock(policy_mutex_);
    const auto now = std::chrono::steady_clock::now();
    // A policy cached from another path is neither returned nor used as a fallback.
    const bool same = policy_ && policy_path_ == file;
    if (same && (now - policy_at_ < std::chrono::seconds(1) || now < policy_at_)) return *policy_;
    try {
      p = load_path(file);
    } catch (const Error& e) {
      // Only noted here and handled after the mutex is released. Once the file is moved aside, the
      // next read finds none, so the last good limits used below give way to automatic ones.
      if (e.has(damaged_code)) damaged = e;
      p = same ? *policy_ : Policy{};
    } catch (const std::exception&) {
      p = same ? *policy_ : Policy{};
    }
    // A fallback is cached with a new time too, so a bad file is read about once a second, not on
    // each call.
    policy_ = p;
    policy_path_ = file;
    policy_at_ = now;
  }
  // Outside the cache lock: a saver takes the limits lock before the cache's.
  if (damaged) keep_aside(file, *damaged);
  return p;
}

// Replaces resources.json under its lock with the policy `next` gives, which
// runs while the lock is held.
Policy Monitor::replace_locked(const std::function<Policy(const std::filesystem::path& file)>& next) {
  const auto file = path();
  const auto dir = file.parent_path();
  if (dir.empty()) throw Error("resource limits directory");
  sys::ensure_private_dir(dir);
  statefile::Lock lock = statefile::Lock::open(dir / "resources.lock", {}, "create resource limits lock");
  // Waits without the time limit that keep_aside uses, since a save must not be skipped.
  lock.wait();
  // Runs under the lock so that update's read, change and write can't lose another process's save.
  // The result is checked afterwards because a change may set anything.
  const Policy policy = next(file);
  check(policy);
  std::string temp;
  try {
    temp = ".resources-" + sys::random_hex(8) + ".tmp";
  } catch (const Error& e) {
    throw Error("resource limits temporary name: " + e.text());
  }
  statefile::WriteOptions options;
  options.temp_name = temp;
  try {
    statefile::replace(dir, "resources.json", serialise(policy), options);
  } catch (const Error& e) {
    throw Error(e).context("save resource limits");
  }
  // Refreshes the cache so that this process sees the new limits at once. The file lock is still
  // held, which fixes the lock order.
  std::lock_guard hold(policy_mutex_);
  policy_ = policy;
  policy_path_ = file;
  policy_at_ = std::chrono::steady_clock::now();
  return policy;
}

Policy Monitor::configure(const Policy& policy) {
  // Refuses bad values before any directory or lock file is created.
  check(policy);
  return replace_locked([&](const std::filesystem::path&) { return policy; });
}

Policy Monitor::update(const std::function<void(Policy&)>& change) {
  return replace_locked([&](const std::filesystem::path& file) {
    Policy p;
    try {
      p = load_path(file);
    } catch (const Error& e) {
      // Any other error ends the update, as saving would replace limits that couldn't be read with
      // defaults. After damage p stays automatic, and keep_aside_locked is used because the lock
      // is already held.
      if (!e.has(damaged_code)) throw;
      keep_aside_locked(file, e);
    }
    change(p);
    return p;
  });
}

std::string_view pressure_word(Pressure p) {
  switch (p) {
    case Pressure::normal:
      return "normal";
    case Pressure::busy:
      return "busy";
    case Pressure::critical:
      return "critical";
  }
  return "normal";
}

// A quarter of memory, kept between 512 MiB and 2 GiB: 1 GiB gives 512 MiB, 4 GiB gives 1 GiB and
// 16 GiB gives 2 GiB.
std::uint64_t automatic_buffer_budget(std::optional<std::uint64_t> memory_total) {
  constexpr std::uint64_t kLow = std::uint64_t{512} << 20, kHigh = std::uint64_t{2} << 30;
  if (!memory_total) return kLow;
  return std::min(std::max(*memory_total / 4, kLow), kHigh);
}

std::uint64_t buffer_budget(const Policy& policy, const host::Sample& sample) {
  return policy.buffer_bytes ? *policy.buffer_bytes : automatic_buffer_budget(sample.memory_total);
}

// Automatic leaves one processor free and stops at 8, so 12 processors give 8 threads. A setting
// is cut to the processors present, 16 becoming 4 on a host with 4. Pressure comes last and
// overrides both: at most 2 threads when busy, 1 when critical.
std::uint32_t effective_threads(const Policy& policy, const host::Sample& sample) {
  const std::uint32_t cores = std::max<std::uint32_t>(sample.cpu_cores, 1);
  std::uint32_t n = policy.cpu_threads ? *policy.cpu_threads : (cores < 2 ? 1 : std::min<std::uint32_t>(cores - 1, 8));
  n = std::max<std::uint32_t>(std::min(n, cores), 1);
  if (sample.pressure == Pressure::busy) n = std::min<std::uint32_t>(n, 2);
  if (sample.pressure == Pressure::critical) n = 1;
  return n;
}

// A twentieth of memory but at least 256 MiB, so the floor applies up to 5 GiB in total.
// Reservations and the report both use this figure.
std::uint64_t memory_kept_free(std::optional<std::uint64_t> memory_total) {
  constexpr std::uint64_t kFloor = std::uint64_t{256} << 20;
  return memory_total ? std::max(*memory_total / 20, kFloor) : kFloor;
}

frame::Work Monitor::conversion_work(bool efficient) {
  const host::Sample s = sample();
  // Passes the setting itself, possibly unset, with processors and pressure beside it, not the
  // count from effective_threads.
  return frame::work_with(current().cpu_threads, s.cpu_cores, static_cast<std::uint8_t>(s.pressure), efficient);
}

// Policy and sample both come from one-second caches, so frequent calls don't reread the files
// each time.
void Monitor::apply(runtime::Settings& settings) {
  const Policy policy = current();
  const host::Sample s = sample();
  settings.set_cpu_threads(policy.cpu_threads);
  settings.set_pressure(static_cast<std::uint8_t>(s.pressure));
}

}  // namespace rudivedava::resources
