/*
 * Admits camera buffers against a byte budget shared by several processes, with one small JSON
 * file per admission and a flock on it as the sign of life. reserve takes the admission lock, lets
 * scan total the locked leases and delete the unlocked ones, checks the budget and then free
 * memory, and creates the new lease last. The resulting Lease keeps a shared lock until
 * release_hold, and its destructor deletes the file if nobody else has it locked. scan doesn't
 * take the admission lock itself, so its callers must hold it; usage does that and counts without
 * reserving.
 */
#include "resources/buffers/buffers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "analytics/bytes.hpp"
#include "error/error.hpp"
#include "json/fields.hpp"
#include "json/record.hpp"
#include "resources/limits.hpp"
#include "statefile/statefile.hpp"
#include "sys/bounded_io.hpp"
#include "sys/private_dir.hpp"
#include "sys/random.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::resources::buffers {
namespace {

constexpr std::string_view kBusy = "Camera buffer manager is busy; try again shortly.";

struct Parsed {
  std::uint32_t version = 0;
  std::uint64_t capacity = 0;
};

constexpr json::Field<Parsed> kParsedFields[] = {
    json::field<&Parsed::version>("version"),
    json::field<&Parsed::capacity>("capacity_bytes"),
};
constexpr json::Record<Parsed> kParsed{"struct Record", kParsedFields, json::Unknown::refuse,
                                       json::Positional::counted};

Parsed parse_record(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return json::read_record(in, kParsed); });
}

// One attempt at LOCK_EX or LOCK_SH without waiting; err is written only on failure. A flock
// belongs to the open file description, so a second open conflicts even within one process, and
// scan therefore sees this process's own leases as live.
bool lock_nb(int fd, int op, int* err) {
  if (sys::restart_interrupted([&] { return ::flock(fd, op | LOCK_NB); }) == 0) return true;
  *err = errno;
  return false;
}

// What a damaged record still declares about its size, when that can be read.
std::optional<std::uint64_t> declared_size(int fd) {
  // deserialize has already moved the file offset, so rewind first. Whatever fails in here ends as
  // nullopt, since the caller is already handling a damaged record.
  try {
    ::lseek(fd, 0, SEEK_SET);
    // Reads past the 256 bytes deserialize accepts, so a record refused for its length can still
    // yield its size.
    const std::string text = sys::read_up_to(fd, 4096);
    const json::Value v = json::parse(text);
    // A negative, fractional or quoted size isn't used. A record with version 2 and capacity_bytes
    // 1048576 is refused by deserialize but still declares 1048576 here.
    if (v.is_object() && v.contains("capacity_bytes") && v["capacity_bytes"].is_number_unsigned()) {
      return v["capacity_bytes"].get<std::uint64_t>();
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

bool is_lease_path(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // 43 is 6 for the prefix, 32 digits and 5 for the suffix, which puts the digits at indexes 6 to
  // 37. Digits of either case pass.
  if (!utf8::is_valid(name) || name.size() != 43) return false;
  if (!name.starts_with("lease-") || !name.ends_with(".json")) return false;
  for (std::size_t i = 6; i < 38; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

std::filesystem::path record_path() {
  try {
    // Leases belong with the frame rings they admit: in the runtime directory.
    return std::filesystem::absolute(statefile::runtime_dir() / "camera-buffers");
  } catch (const std::filesystem::filesystem_error& e) {
    throw Error::os(e.code().value(), "resolve camera-buffer directory");
  }
}

// The lock lasts as long as the returned descriptor, so callers keep it in a local for the whole
// critical section.
sys::Fd admission(const std::filesystem::path& dir) {
  const auto file = dir / "admission.lock";
  sys::Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) throw Error::os(errno);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(750);
  int err = 0;
  // Polls every 5 ms so that the wait can be bounded, which a blocking flock can't do. The
  // deadline is looked at after a failed attempt, so at least one attempt is made.
  while (!lock_nb(fd.get(), LOCK_EX, &err)) {
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      throw Error::os(err).context(std::string(kBusy));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return fd;
}

sys::Fd open_record(const std::filesystem::path& file) {
  // O_NOFOLLOW turns a symbolic link into ELOOP, and opening a directory for writing gives EISDIR;
  // both get the same message as the fstat check below.
  sys::Fd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) {
    if (errno == ELOOP || errno == EISDIR) throw Error("Camera buffer reservation is not a regular file.");
    throw Error::os(errno);
  }
  struct stat st{};
  // Checks the opened descriptor rather than the name, so the file examined is the one that is
  // later locked and read.
  if (::fstat(fd.get(), &st) != 0) throw Error::os(errno);
  if (!S_ISREG(st.st_mode)) throw Error("Camera buffer reservation is not a regular file.");
  return fd;
}

std::uint64_t Record::deserialize(int fd) {
  // Asking for one byte more than allowed tells a full 256-byte record from a longer one.
  const std::string text = sys::read_up_to(fd, 257);
  if (text.size() > 256) throw Error("Camera buffer reservation is too large.");
  Parsed p;
  try {
    p = parse_record(text);
  } catch (const Error& e) {
    throw Error(e).context("Camera buffer reservation is unreadable.");
  }
  if (p.version != 1 || p.capacity == 0) throw Error("Camera buffer reservation has an invalid size or version.");
  return p.capacity;
}

void write_record(int fd, std::uint64_t capacity) {
  sys::write_all(fd, json::record_text(Parsed{1, capacity}, kParsed));
}

Usage scan(const std::filesystem::path& dir) {
  Usage u;
  DIR* d = ::opendir(dir.c_str());
  if (!d) throw Error::os(errno);
  // Names are gathered before any file is opened or deleted, so the directory doesn't change under
  // readdir through this loop's own unlinks.
  std::vector<std::filesystem::path> leases;
  while (dirent* e = ::readdir(d)) {
    if (is_lease_path(e->d_name)) leases.push_back(dir / e->d_name);
  }
  ::closedir(d);
  for (const auto& file : leases) {
    sys::Fd fd;
    try {
      fd = open_record(file);
    } catch (const Error& e) {
      // A file that vanished after the listing reserves nothing.
      if (e.os_error() == ENOENT) continue;
      throw;
    }
    int err = 0;
    // Getting the exclusive lock proves that no process holds the lease, so it is stale and goes
    // without being read. A damaged record therefore matters only while someone holds it.
    if (lock_nb(fd.get(), LOCK_EX, &err)) {
      if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw Error::os(errno);
      continue;
    }
    if (err != EWOULDBLOCK) throw Error::os(err).context("read camera buffer reservation lock");
    std::uint64_t bytes = 0;
    try {
      bytes = Record::deserialize(fd.get());
    } catch (const Error& e) {
      // One damaged lease of a live process must not stop every camera:
      // skip it, counted at what it declares when that can be read.
      const auto declared = declared_size(fd.get());
      bytes = declared.value_or(0);
      u.warnings.push_back(fmt::format("skipped the damaged camera buffer reservation {} ({}); {}", file.string(),
                                       e.text(),
                                       declared ? "counted at its declared " + analytics::human_bytes(*declared)
                                                : std::string("its size is unknown")));
    }
    // An unsigned sum that wraps comes out smaller than what was added to, so this catches
    // overflow before the total is changed.
    if (u.used_bytes + bytes < u.used_bytes) throw Error("Camera buffer reservations overflowed.");
    u.used_bytes += bytes;
    if (u.allocations == UINT32_MAX) throw Error("Too many camera buffer reservations.");
    ++u.allocations;
  }
  return u;
}

Usage usage() {
  const auto dir = record_path();
  struct stat st{};
  // Without a directory nothing has been reserved, and a mere count doesn't create it.
  if (::stat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return Usage{};
    throw Error::os(errno);
  }
  sys::Fd lock = admission(dir);
  return scan(dir);
}

std::shared_ptr<Lease> reserve(Monitor& monitor, std::uint64_t bytes) {
  const auto dir = record_path();
  const Policy policy = monitor.current();
  const host::Sample sample = monitor.sample();
  const std::uint64_t budget = buffer_budget(policy, sample);
  if (bytes == 0) throw Error("Camera buffer reservation must be positive.");
  sys::ensure_private_dir(dir);
  // Held until the function returns, so counting, checking and creating are one step: two
  // processes can't both claim the same remaining bytes.
  sys::Fd lock = admission(dir);
  Usage used = scan(dir);
  // The first test catches a wrapped sum, which would otherwise look small enough. With 400 MiB
  // reserved and a 512 MiB budget, a request for 200 MiB is refused.
  if (used.used_bytes + bytes < used.used_bytes || used.used_bytes + bytes > budget) {
    throw Error(fmt::format(
        "Camera buffer limit reached: {} reserved, {} needed, {} limit. Disconnect a camera or raise the camera-buffer "
        "budget.",
        analytics::human_bytes(used.used_bytes), analytics::human_bytes(bytes), analytics::human_bytes(budget)));
  }
  // A second limit beside the budget, skipped when the host gives no figure. With 8 GiB in total
  // about 410 MiB is kept free, so 600 MiB available leaves room for about 190 MiB.
  if (sample.memory_available) {
    const std::uint64_t kept = memory_kept_free(sample.memory_total);
    const std::uint64_t room = *sample.memory_available > kept ? *sample.memory_available - kept : 0;
    if (room < bytes) {
      throw Error(fmt::format(
          "Not enough available memory for camera buffers: {} available, {} needed, plus {} kept free. Close unused "
          "cameras or other applications.",
          analytics::human_bytes(*sample.memory_available), analytics::human_bytes(bytes),
          analytics::human_bytes(kept)));
    }
  }
  std::string name;
  try {
    name = "lease-" + sys::random_hex(16) + ".json";
  } catch (const Error& e) {
    throw Error("camera buffer reservation name: " + e.text());
  }
  const auto file = dir / name;
  // O_EXCL makes a name collision fail instead of overwriting another lease's record.
  sys::Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) throw Error::os(errno);
  // The file has no lock of its own until the LOCK_SH below; the admission lock keeps a scan from
  // deleting it in that gap. On failure it is removed at once.
  try {
    write_record(fd.get(), bytes);
    // Held until the worker holds its own lock: a fresh lease is never stale.
    int err = 0;
    if (!lock_nb(fd.get(), LOCK_SH, &err)) throw Error::os(err, "hold camera buffer reservation");
  } catch (...) {
    fd.reset();
    ::unlink(file.c_str());
    throw;
  }
  return std::make_shared<Lease>(file, bytes, std::move(fd), std::move(used.warnings));
}

Lease::Lease(std::filesystem::path path, std::uint64_t capacity, sys::Fd file, std::vector<std::string> warnings)
    : path_(std::move(path)), capacity_(capacity), file_(std::move(file)), warnings_(std::move(warnings)) {}

// Unlocks but keeps the descriptor open. Duplicated and inherited descriptors share one flock, so
// this drops it for them too; a worker's own hold must come from a separate open of the file.
void Lease::release_hold() {
  if (file_) ::flock(file_.get(), LOCK_UN);
}

Lease::~Lease() {
  // Unlocks explicitly because closing alone would leave the lock in place while a duplicate of
  // the descriptor is open elsewhere.
  if (file_) {
    ::flock(file_.get(), LOCK_UN);
    file_.reset();
  }
  const auto dir = path_.parent_path();
  if (dir.empty()) return;
  try {
    sys::Fd lock = admission(dir);
    sys::Fd fd = open_record(path_);
    int err = 0;
    // Succeeds only when nobody else holds the lease. If a worker still does, the file stays and
    // keeps counting, and a later scan deletes it once that lock is gone. Errors end in the catch,
    // as a destructor must not throw.
    if (lock_nb(fd.get(), LOCK_EX, &err)) ::unlink(path_.c_str());
  } catch (...) {
    // Left for the next scan.
  }
}

}  // namespace rudivedava::resources::buffers
