/*
 * Gives an open dataset a private scratch folder, marked as in use by an flock on its
 * `owner.lock`. Opening one first sweeps away old folders whose lock is free, then creates, locks
 * and fills a new one. The `Staging` object owns both folder and lock, and a folder left behind by
 * a crash falls to a later sweep.
 */
#include "dataset/db/staging.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error/error.hpp"
#include "storage/state.hpp"
#include "sys/private_dir.hpp"
#include "sys/random.hpp"

namespace fs = std::filesystem;

namespace rudivedava::dataset::db {

namespace {

constexpr std::int64_t kStaleSeconds = 86'400;

// Parents too, each private: the staging root lives in private state. A
// failure names the level that could not be made.
void make_private_dir(const fs::path& dir) {
  fs::path failed;
  if (const int err = sys::make_private_levels(dir, &failed)) throw Error::os(err, failed.string());
  sys::check_private_dir(dir);
}

// Must accept what `staging_name` produces, 16 lowercase hex digits, or the sweep would pass over
// abandoned folders.
bool is_staging_name(const std::string& name) {
  if (name.size() != 16) return false;
  for (char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes only what is provably a staging folder of ours: a real directory
// (never a symbolic link) with a staging name, day-old, whose owner.lock
// nobody holds.
void sweep(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  // Sweeping is best effort: an unreadable root does not stop the new folder from being made.
  if (ec) return;
  const auto now = std::chrono::system_clock::now();
  const std::int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  for (const auto& entry : it) {
    const fs::path p = entry.path();
    struct stat st{};
    // `lstat` does not follow a symbolic link, so a link fails the directory test below.
    if (::lstat(p.c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (!is_staging_name(p.filename().string())) continue;
    // With now at 200000 the cutoff is 113600: a folder modified then is kept, one modified at
    // 113599 goes on to the lock test.
    if (static_cast<std::int64_t>(st.st_mtim.tv_sec) >= now_s - kStaleSeconds) continue;
    const fs::path lock = p / "owner.lock";
    int fd = ::open(lock.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    // A folder may lack its lock file if its creation stopped early; it is removed too, and the
    // age test spares one still being set up.
    if (fd >= 0) {
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        continue;  // its owner is alive
      }
      ::flock(fd, LOCK_UN);
      ::close(fd);
    }
    fs::remove_all(p, ec);
  }
}

}  // namespace

Staging::~Staging() {
  std::error_code ec;
  // Deleted while the lock is still held, so another process's sweep sees the folder as owned
  // until it is gone.
  fs::remove_all(path_, ec);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

fs::path private_state_dir() {
  // An empty variable counts as unset.
  if (const char* dir = std::getenv("RUDIVEDAVA_SESSION_DIR"); dir && *dir) return fs::path(dir);
  return storage::default_state_dir();
}

std::string staging_name() {
  try {
    return sys::random_hex(8);
  } catch (const Error& e) {
    throw e.context("dataset staging name");
  }
}

std::shared_ptr<Staging> open_staging() {
  const fs::path root = private_state_dir() / "dataset-staging";
  make_private_dir(root);
  sweep(root);
  const fs::path folder = root / staging_name();
  make_private_dir(folder);
  const fs::path lock = folder / "owner.lock";
  // Close-on-exec matters because an flock lasts while any copy of the descriptor is open: a
  // program started from here could otherwise hold it after the owner has gone.
  int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) throw Error::os(errno).context("create dataset staging lock");
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since `close` may overwrite `errno`.
    int err = errno;
    ::close(fd);
    throw Error::os(err).context("lock dataset staging folder");
  }
  if (::mkdir((folder / "spill").c_str(), 0777) != 0) {
    int err = errno;
    ::close(fd);
    throw Error::os(err).context("create dataset spill folder");
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(folder, ec);
  if (ec) {
    ::close(fd);
    throw Error::os(ec.value());
  }
  // From here the `Staging` closes the descriptor; the failure paths above close it themselves and
  // leave the folder to a later sweep.
  return std::make_shared<Staging>(std::move(canonical), fd);
}

}  // namespace rudivedava::dataset::db
