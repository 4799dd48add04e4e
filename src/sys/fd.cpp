#include "sys/fd.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "error/error.hpp"

namespace rudivedava::sys {

namespace {

// Linux moves at most this much in one call; asking for more is allowed
// but a larger count could not be told apart from an error in ssize_t.
constexpr std::size_t kMaxChunk = 0x7ffff000;

std::size_t chunk(std::size_t size) { return size < kMaxChunk ? size : kMaxChunk; }

}  // namespace

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

void Fd::close() {
  int fd = release();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw Error::os(errno);
}

std::size_t read_some(int fd, void* data, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, data, chunk(size));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw Error::os(errno);
  }
}

std::size_t read_full(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size) {
    std::size_t n = read_some(fd, p + got, size - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

std::size_t pread_full(int fd, void* data, std::size_t size, off_t offset) {
  auto* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, p + got, chunk(size - got), offset + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error::os(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool try_write_all(int fd, const void* data, std::size_t size, int* error) noexcept {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, chunk(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      return false;
    }
    if (n == 0) {
      if (error) *error = 0;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void write_all(int fd, const void* data, std::size_t size) {
  int err = 0;
  if (!try_write_all(fd, data, size, &err)) throw Error::os(err != 0 ? err : EIO);
}

void pwrite_all(int fd, const void* data, std::size_t size, off_t offset) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, p, chunk(size), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error::os(errno);
    }
    if (n == 0) throw Error::os(EIO);
    p += n;
    offset += static_cast<off_t>(n);
    size -= static_cast<std::size_t>(n);
  }
}

void full_sync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) throw Error::os(errno);
  }
}

int rename_noreplace(int from_dir, const char* from, int to_dir, const char* to) noexcept {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
  // Network and some user-space file systems refuse the flag; a hard link
  // is just as exclusive, and for a moment the file has both names.
  if (::linkat(from_dir, from, to_dir, to, 0) != 0) return errno;
  // The file has its new name now; an old name left over is only a second link.
  ::unlinkat(from_dir, from, 0);
  return 0;
}

}  // namespace rudivedava::sys
