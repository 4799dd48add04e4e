/*
 * Writes, reads and inspects files by direct POSIX calls, so tests can set up and verify exact
 * bytes and modes independently of the code under test.
 */
#pragma once
// Helpers for tests of private state: a scratch directory removed at the end,
// scoped environment variables and small file helpers.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"

namespace rdv_test {

using rdv_fixtures::ScopedEnv;
using rdv_fixtures::TempDir;

// The umask narrows the mode given to open, and an existing file ignores it; the final chmod makes
// it exact.
inline void write_file(const std::filesystem::path& path, const std::string& bytes, mode_t mode = 0600) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) std::abort();
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
  ::chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as empty.
inline std::string read_file(const std::filesystem::path& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

inline mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  // lstat describes a link itself; failure gives 0.
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace rdv_test
