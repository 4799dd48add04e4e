#pragma once
// Descriptors and the read and write loops every module uses on them: each
// loop retries a call interrupted by a signal and continues after a partial
// transfer, so no caller repeats that logic.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace rudivedava::sys {

// An owned file descriptor, closed when the value goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  // Closes the held descriptor (a close failure is ignored) and holds fd.
  void reset(int fd = -1);
  // Closes the held descriptor and reports a failed close as Error::os;
  // EINTR counts as closed, since Linux has released the descriptor then.
  void close();

 private:
  int fd_ = -1;
};

// Calls a system call again while a signal interrupts it (-1 with errno
// EINTR); returns its result otherwise, errno as the call left it. For the
// calls whose other failures are ordinary answers (EAGAIN, EWOULDBLOCK).
template <class Call>
auto restart_interrupted(Call&& call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// One read of at most size bytes, retried while interrupted: the number of
// bytes read, 0 at the end. A failure is thrown as Error::os(errno).
std::size_t read_some(int fd, void* data, std::size_t size);
// Reads until size bytes arrived or the end came: the number read.
std::size_t read_full(int fd, void* data, std::size_t size);
// The same at a file offset, with pread.
std::size_t pread_full(int fd, void* data, std::size_t size, off_t offset);

// Writes all bytes. A failure is thrown as Error::os(errno); a write that
// accepts nothing as a short write (EIO).
void write_all(int fd, const void* data, std::size_t size);
inline void write_all(int fd, std::string_view bytes) { write_all(fd, bytes.data(), bytes.size()); }
// The same at a file offset, with pwrite.
void pwrite_all(int fd, const void* data, std::size_t size, off_t offset);
inline void pwrite_all(int fd, std::string_view bytes, off_t offset) {
  pwrite_all(fd, bytes.data(), bytes.size(), offset);
}
// write_all for callers to whom a failed write is an ordinary answer (a pipe
// whose reader went away): false on failure, with *error the errno, or 0
// when the descriptor accepted nothing.
bool try_write_all(int fd, const void* data, std::size_t size, int* error = nullptr) noexcept;

// fsync, retried while interrupted. A failure is thrown as Error::os(errno).
void full_sync(int fd);

// Gives the file `from` (relative to the folder descriptor from_dir, or
// AT_FDCWD) the name `to` without ever replacing a file that has it:
// renameat2 with RENAME_NOREPLACE, or where the file system lacks that, a
// hard link followed by removing the old name. 0, or the errno (EEXIST when
// `to` is taken).
int rename_noreplace(int from_dir, const char* from, int to_dir, const char* to) noexcept;

}  // namespace rudivedava::sys
