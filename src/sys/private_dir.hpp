#pragma once
// Directories that hold private state (session descriptors, bookkeeping,
// saved stores, staging): made with no parent left open, and checked to be
// really ours and closed to everyone else.

#include <cstdint>
#include <filesystem>

namespace rudivedava::sys {

// How a directory's own status stands, a final symbolic link not followed.
enum class DirPrivacy : std::uint8_t {
  unreadable,     // no status; errno as lstat left it
  not_directory,  // a symbolic link included
  other_owner,
  open,  // a group or other permission bit is set
  closed,
};
DirPrivacy privacy_of(const std::filesystem::path& dir);

// Refuses anything but a closed directory of ours: a status failure is
// thrown as that operating-system error, the rest with a message naming the
// fix.
void check_private_dir(const std::filesystem::path& dir);

// Creates the directory when its status cannot be read, each missing level
// with mode 0700 so that no parent we create is left open. Returns 0, or the
// errno of the first level that could not be made, which `failed` names.
int make_private_levels(const std::filesystem::path& dir, std::filesystem::path* failed = nullptr);

// make_private_levels, a failure thrown as Error::os, then check_private_dir.
void ensure_private_dir(const std::filesystem::path& dir);

// The milder rule for caches and staging, whose content can always be made
// again: the directory and its missing parents are created (mode 0700; a
// creation failure is left to the status read), then its own status must
// show a directory ("{} is not a directory") of the effective user ("{}
// belongs to another user"); group and other permission bits are removed.
// A status or permission change failure is thrown as Error::os with the path.
void ensure_private_cache_dir(const std::filesystem::path& dir);

// Creates one new directory with mode 0700, failing when the name exists, so
// that a one-use directory under a shared parent (such as /tmp) cannot be one
// somebody else prepared. Returns 0 or the errno.
int make_new_private_dir(const std::filesystem::path& dir);

}  // namespace rudivedava::sys
