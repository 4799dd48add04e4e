/*
 * Creates directories level by level and judges them by lstat. privacy_of does the judging; the
 * strict check refuses whatever is not closed, while the cache variant repairs open permission
 * bits itself. Both read errno straight after privacy_of, so no call may come between the two.
 */
#include "sys/private_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "error/error.hpp"

namespace rudivedava::sys {

DirPrivacy privacy_of(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return DirPrivacy::unreadable;
  if (!S_ISDIR(st.st_mode)) return DirPrivacy::not_directory;
  // Ownership is tested before the mode, so `open` implies a directory of the effective user,
  // which the chmod in ensure_private_cache_dir relies on.
  if (st.st_uid != ::geteuid()) return DirPrivacy::other_owner;
  // Mode 0750 leaves 0050 under this mask and counts as open; 0700 leaves 0.
  if ((st.st_mode & 0077) != 0) return DirPrivacy::open;
  return DirPrivacy::closed;
}

void check_private_dir(const std::filesystem::path& dir) {
  switch (privacy_of(dir)) {
    case DirPrivacy::unreadable: throw Error::os(errno);
    case DirPrivacy::not_directory: throw Error("session directory must be a real directory");
    case DirPrivacy::other_owner:
      throw Error(fmt::format("session directory {} belongs to another user", dir.string()));
    case DirPrivacy::open: throw Error(fmt::format("session directory must be private (chmod 700 {})", dir.string()));
    case DirPrivacy::closed: return;
  }
}

int make_private_levels(const std::filesystem::path& dir, std::filesystem::path* failed) {
  struct stat st {};
  // stat follows a final symbolic link, so a link to an existing directory passes here, yet
  // privacy_of reports it as not_directory.
  if (::stat(dir.c_str(), &st) == 0) return 0;
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // For /a/b this tries /, /a and /a/b in turn. EEXIST only says that the name is taken, and the
    // level keeps its mode.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      if (failed != nullptr) *failed = partial;
      return errno;
    }
  }
  return 0;
}

void ensure_private_dir(const std::filesystem::path& dir) {
  if (const int err = make_private_levels(dir)) throw Error::os(err);
  check_private_dir(dir);
}

void ensure_private_cache_dir(const std::filesystem::path& dir) {
  make_private_levels(dir);
  switch (privacy_of(dir)) {
    case DirPrivacy::unreadable: throw Error::os(errno, dir.string());
    case DirPrivacy::not_directory: throw Error(dir.string() + " is not a directory");
    case DirPrivacy::other_owner: throw Error(dir.string() + " belongs to another user");
    case DirPrivacy::open:
      if (::chmod(dir.c_str(), 0700) != 0) throw Error::os(errno, dir.string());
      return;
    case DirPrivacy::closed: return;
  }
}

int make_new_private_dir(const std::filesystem::path& dir) { return ::mkdir(dir.c_str(), 0700) == 0 ? 0 : errno; }

}  // namespace rudivedava::sys
