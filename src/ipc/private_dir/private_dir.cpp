#include "ipc/private_dir/private_dir.hpp"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "error/error.hpp"

namespace rudivedava::ipc {

void check_private_dir(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) throw Error::os(errno);
  if (!S_ISDIR(st.st_mode)) throw Error("session directory must be a real directory");
  if (st.st_uid != ::geteuid()) {
    throw Error(fmt::format("session directory {} belongs to another user", dir.string()));
  }
  if ((st.st_mode & 0077) != 0) {
    throw Error(fmt::format("session directory must be private (chmod 700 {})", dir.string()));
  }
}

}  // namespace rudivedava::ipc
