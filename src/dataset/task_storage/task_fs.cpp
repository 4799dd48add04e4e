/*
 * Gives DuckDB a file system confined to one private directory, with the summed logical size of
 * its files held under a limit. Paths are resolved component by component from the namespace's
 * descriptor, without following links. An opened file gets a Record keyed by device and inode;
 * writes and truncations charge the Budget before they touch the file, and shrinking or removing
 * gives extent back. Budget state is changed under its mutex, which the operations here take
 * before calling `see`, `charge`, `settle` or `forget`. Failures whose effect on a file is unknown
 * mark its record uncertain.
 */
#include "dataset/task_storage/task_fs.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "duckdb/common/exception.hpp"
#include "duckdb/common/types/timestamp.hpp"
#include "sys/fd.hpp"

namespace rudivedava {

namespace {

// off_t is signed, so offsets above INT64_MAX cannot be passed to the system calls.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);
// O_NOFOLLOW guards only the last component of a path, so directories are opened one component at
// a time with these flags.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void fail(const std::string& message) { throw duckdb::IOException(message); }

// A failed system call, with the error number it left.
[[noreturn]] void fail_os(const char* word, int err = errno) {
  // `err` was read when the call was made, before the string building here could change errno.
  fail(std::string("isolated task ") + word + " failed: " + std::strerror(err));
}

using sys::Fd;

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{static_cast<std::int64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Refuses dot components, which could climb out of the namespace, and also colons and control
// bytes. The unsigned type keeps UTF-8 bytes above 127 from turning negative and failing the `<
// 32` test.
bool ordinary(std::string_view part) {
  if (part == "." || part == "..") return false;
  for (unsigned char c : part) {
    if (c == ':' || c < 32) return false;
  }
  return true;
}

// The pieces of `rest` split at "/", empty ones skipped, each ordinary.
std::vector<std::string> split_ordinary(std::string_view rest) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // With "a//b" the pieces are "a", an empty one that is skipped, and "b". The `<=` lets `i` reach
  // the end after a trailing slash, where substr still gives a valid empty piece.
  while (i <= rest.size()) {
    std::size_t j = rest.find('/', i);
    if (j == std::string_view::npos) j = rest.size();
    std::string_view part = rest.substr(i, j - i);
    if (!part.empty()) {
      if (!ordinary(part)) fail("isolated task path requires ordinary components");
      out.emplace_back(part);
    }
    i = j + 1;
  }
  return out;
}

// Compares text only. The slash test after the prefix keeps "/t/ab" out of the root "/t/a". A path
// such as "/t/a/../x" passes here and is refused later by `split_ordinary`.
bool inside(const Namespace& ns, const std::string& path) {
  const std::string& root = ns.path();
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// Gives an empty list for the root, with or without a trailing slash, and throws for paths outside
// it. The `+ 1` skips the slash that `inside` has already proven to be there.
std::vector<std::string> components(const Namespace& ns, const std::string& path) {
  const std::string& root = ns.path();
  if (path == root) return {};
  if (!inside(ns, path)) fail("file is outside the isolated task namespace");
  return split_ordinary(std::string_view(path).substr(root.size() + 1));
}

struct Resolved {
  Fd directory;  // the directory holding the leaf
  std::string leaf;
};

// Opens every component but the last from the namespace's own descriptor,
// never following a link.
Resolved resolve(const Namespace& ns, const std::string& path) {
  std::vector<std::string> parts = components(ns, path);
  if (parts.empty()) fail("operation requires a file inside the task namespace");
  // Works on a duplicate, because `current` closes what it holds and the namespace must keep its
  // own descriptor.
  Fd current(::fcntl(ns.directory_fd(), F_DUPFD_CLOEXEC, 0));
  if (current.get() < 0) fail_os("namespace descriptor duplicate");
  // For root/x/y/f this opens x, then y, and returns y with the leaf "f". The leaf itself is
  // neither opened nor checked, so callers must use it with a no-follow call. A missing parent
  // directory throws here.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next(::openat(current.get(), parts[i].c_str(), kDirFlags));
    if (next.get() < 0) fail_os("directory open");
    current = std::move(next);
  }
  return Resolved{std::move(current), std::move(parts.back())};
}

bool begins_with(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The handle must have been made by this file system's OpenFile, since the operations rely on the
// fields of Handle.
Handle& task_handle(duckdb::FileHandle& handle) { return handle.Cast<Handle>(); }

struct stat descriptor_status(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail_os("file stat");
  return st;
}

// Where a write of `count` bytes at `position` ends, checked against the
// largest file offset.
std::uint64_t write_end(Handle& h, int64_t count, std::uint64_t position) {
  // Subtracting from the maximum avoids the wrap that `position + count` could have. The negative
  // test comes first, so the cast sees only valid counts.
  if (count < 0 || position > kMaxOffset - static_cast<std::uint64_t>(count)) fail("task write size overflow");
  if (h.GetFlags().OpenForAppending()) {
    std::uint64_t size = static_cast<std::uint64_t>(descriptor_status(h.fd()).st_size);
    // In append mode the bytes land at the end of the file, whatever the position. With position
    // 10, size 50 and 20 bytes the end is 70, not 30.
    position = std::max(position, size);
    if (position > kMaxOffset - static_cast<std::uint64_t>(count)) fail("task append size overflow");
  }
  return position + static_cast<std::uint64_t>(count);
}

}  // namespace

// ---- Budget ------------------------------------------------------------------

void Budget::require_open() const {
  if (closed.load()) fail("isolated task extent accounting is unavailable; storage is closed");
}

// Reserves growth up to `extent` before the file is changed; a smaller extent changes nothing.
// With limit 100, used 90 and a record at 30, an extent of 40 brings `used` to 100, while 45 needs
// 15 more and is refused. A closed budget refuses even calls without growth.
void Budget::charge(Record& record, std::uint64_t extent) {
  require_open();
  if (extent <= record.extent) return;
  std::uint64_t growth = extent - record.extent;
  // `used` stays at or below `limit`, so the subtraction cannot wrap, whereas `used + growth`
  // might.
  if (growth > limit - used) {
    ++refused;
    fail("isolated task logical file extent limit exceeded");
  }
  used += growth;
  peak = std::max(peak, used);
  record.extent = extent;
}

// Lowers a record to the size the file now has: going from 40 to 10 gives 30 back to the budget. A
// size above the reservation means the accounting no longer matches the disk, so the whole budget
// is closed.
void Budget::settle(Record& record, std::uint64_t size) {
  if (size > record.extent) {
    closed.store(true);
    fail("task file grew outside its extent reservation");
  }
  used -= record.extent - size;
  record.extent = size;
}

// Drops a file that has neither a name nor an open handle. The uncertain mark is cleared because
// no bytes are left to doubt, and settling to 0 returns the whole extent.
void Budget::forget(const FileIdentity& identity, Record& record) {
  record.uncertain = false;
  settle(record, 0);
  records.erase(identity);
}

// Finds or creates the record for a file and charges its present size, so files that existed
// before are counted too. One link is required because a second name could lie outside the
// namespace or outlive a removal.
std::shared_ptr<Record> Budget::see(const struct stat& st) {
  if (!S_ISREG(st.st_mode) || st.st_nlink > 1 || st.st_size < 0) {
    fail("task storage requires ordinary files with one link");
  }
  FileIdentity id = identity_of(st);
  std::shared_ptr<Record> record;
  if (auto it = records.find(id); it != records.end()) {
    record = it->second;
  } else {
    record = std::make_shared<Record>();
  }
  // Charging comes before the insertion, so a file refused for its size leaves no new record
  // behind.
  charge(*record, static_cast<std::uint64_t>(st.st_size));
  records[id] = record;
  return record;
}

// ---- Namespace ---------------------------------------------------------------

Namespace::Namespace(std::string path, std::int64_t device, std::uint64_t inode, std::shared_ptr<Budget> budget)
    : path_(std::move(path)), budget_(std::move(budget)) {
  if (path_.empty() || path_.front() != '/') fail("task namespace must be absolute");
  std::vector<std::string> parts = split_ordinary(std::string_view(path_).substr(1));
  if (parts.empty()) fail("task namespace cannot be the filesystem root");
  Fd parent;
  Fd current(::open("/", kDirFlags));
  if (current.get() < 0) fail_os("root open");
  // Opens "/" and then each component, keeping the last two descriptors. For "/tmp/ns" `parent`
  // ends as /tmp and `current` as ns. The parent is kept so that the directory itself can later be
  // checked and unlinked by its leaf name.
  for (const auto& part : parts) {
    Fd next(::openat(current.get(), part.c_str(), kDirFlags));
    if (next.get() < 0) fail_os("namespace ancestry open");
    parent = std::move(current);
    current = std::move(next);
  }
  struct stat st = descriptor_status(current.get());
  // The caller read this identity earlier; a difference means that the path now leads to another
  // directory.
  if (static_cast<std::int64_t>(st.st_dev) != device || static_cast<std::uint64_t>(st.st_ino) != inode) {
    fail("task namespace identity changed before native admission");
  }
  // Group and other bits must all be clear: 0700 passes, while 0750 leaves 050 and is refused.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) fail("task namespace must be private to its owner");
  leaf_ = parts.back();
  directory_ = std::move(current);
  parent_ = std::move(parent);
}

// ---- Handle ------------------------------------------------------------------

Handle::Handle(BoundedLocalFileSystem& fs, std::string path, duckdb::FileOpenFlags flags,
               std::shared_ptr<Namespace> ns, int fd, FileIdentity identity, std::shared_ptr<Record> record)
    : duckdb::FileHandle(fs, std::move(path), flags),
      ns_(std::move(ns)),
      fd_(fd),
      identity_(identity),
      record_(std::move(record)) {}

Handle::~Handle() {
  try {
    Close();
  } catch (...) {
    // A failed close leaves the accounting in doubt, so no further charges are accepted. The flag
    // is atomic and can be set here after Close has given up the mutex.
    ns_->budget().closed.exchange(true);
  }
}

void Handle::Close() {
  if (fd_ < 0) return;
  Budget& b = ns_->budget();
  std::lock_guard lock(b.mutex);
  // The member is cleared before the call, so a second Close does nothing and cannot hit a reused
  // descriptor number.
  int fd = std::exchange(fd_, -1);
  // EINTR counts as closed, since Linux has released the descriptor by then. After other errors
  // the handle count is not lowered, which keeps the file's extent charged.
  if (::close(fd) != 0 && errno != EINTR) {
    record_->uncertain = true;
    fail("task close result is uncertain");
  }
  --record_->open_handles;
  // An unlinked file still takes up space while it is open, so its extent is returned only when
  // the last handle closes.
  if (record_->open_handles == 0 && !record_->linked) b.forget(identity_, *record_);
}

// ---- BoundedLocalFileSystem --------------------------------------------------

duckdb::unique_ptr<duckdb::FileHandle> BoundedLocalFileSystem::OpenFile(const duckdb::string& path,
                                                                        duckdb::FileOpenFlags flags,
                                                                        duckdb::optional_ptr<duckdb::FileOpener>) {
  Resolved r = resolve(*ns_, path);
  Budget& b = ns_->budget();
  std::lock_guard lock(b.mutex);
  // Checked before openat, so a closed budget cannot lead to a new, uncounted file.
  b.require_open();
  if (flags.DirectIO()) fail("direct I/O is unsupported in isolated task storage");
  int oflags = O_NOFOLLOW | O_CLOEXEC;
  if (flags.OpenForWriting()) {
    oflags |= flags.OpenForReading() ? O_RDWR : O_WRONLY;
  } else {
    oflags |= O_RDONLY;
  }
  if (flags.OpenForAppending()) oflags |= O_APPEND;
  // ReturnNullIfExists also needs O_EXCL: the resulting EEXIST is what becomes a null handle
  // below.
  if (flags.ExclusiveCreate() || flags.ReturnNullIfExists()) {
    oflags |= O_CREAT | O_EXCL;
  } else if (flags.CreateFileIfNotExists() || flags.OverwriteExistingFile()) {
    oflags |= O_CREAT;
  }
  // O_TRUNC is not used even for an overwrite, so an existing file passes the checks in `see` with
  // its content intact.
  Fd fd(::openat(r.directory.get(), r.leaf.c_str(), oflags, 0600));
  if (fd.get() < 0) {
    int err = errno;
    if ((flags.ReturnNullIfNotExists() && err == ENOENT) || (flags.ReturnNullIfExists() && err == EEXIST)) {
      return nullptr;
    }
    fail_os("file open", err);
  }
  struct stat st = descriptor_status(fd.get());
  std::shared_ptr<Record> record = b.see(st);
  FileIdentity id = identity_of(st);
  // Counts admitted opens by path text, and one open may raise more than one counter.
  // "x.wal.checkpoint" counts as a side file but not as a WAL, because it does not end in ".wal".
  if (begins_with(path, ns_->path() + "/spill/")) ++b.spill_opens;
  if (ends_with(path, ".wal")) ++b.wal_opens;
  if (path.find(".wal.checkpoint") != std::string::npos || path.find(".wal.recovery") != std::string::npos) {
    ++b.wal_side_opens;
  }
  if (flags.OverwriteExistingFile()) {
    // `see` has charged the old size by now; once the file is empty, settling to 0 gives that
    // back.
    if (::ftruncate(fd.get(), 0) != 0) {
      record->uncertain = true;
      fail_os("overwrite truncate");
    }
    b.settle(*record, 0);
    record->uncertain = false;
  }
  auto lock_type = flags.Lock();
  if (lock_type != duckdb::FileLockType::NO_LOCK) {
    // LOCK_NB makes a conflicting lock fail at once instead of waiting with the budget's mutex
    // held.
    int op = (lock_type == duckdb::FileLockType::READ_LOCK ? LOCK_SH : LOCK_EX) | LOCK_NB;
    if (::flock(fd.get(), op) != 0) fail_os("file lock");
  }
  // Counted only after the steps above have succeeded, so a failed lock or truncate leaves no
  // phantom handle to hold the extent.
  ++record->open_handles;
  return duckdb::make_uniq<Handle>(*this, path, flags, ns_, fd.release(), id, std::move(record));
}

// Fills the whole buffer or throws. pread leaves the file position alone and no budget state is
// touched, so the mutex is not taken.
void BoundedLocalFileSystem::Read(duckdb::FileHandle& handle, void* buffer, int64_t nr_bytes, duckdb::idx_t location) {
  Handle& h = task_handle(handle);
  if (nr_bytes < 0 || location > kMaxOffset - static_cast<std::uint64_t>(nr_bytes)) fail("task read size overflow");
  auto* out = static_cast<char*>(buffer);
  std::uint64_t done = 0, total = static_cast<std::uint64_t>(nr_bytes);
  while (done < total) {
    ssize_t n = sys::restart_interrupted(
        [&] { return ::pread(h.fd(), out + done, total - done, static_cast<off_t>(location + done)); });
    if (n < 0) fail_os("positional read");
    // End of file before `total` bytes is an error here, unlike in the sequential Read, which
    // returns the short count.
    if (n == 0) fail("unexpected end of task file");
    done += static_cast<std::uint64_t>(n);
  }
}

void BoundedLocalFileSystem::Write(duckdb::FileHandle& handle, void* buffer, int64_t nr_bytes,
                                   duckdb::idx_t location) {
  Handle& h = task_handle(handle);
  Budget& b = ns_->budget();
  std::lock_guard lock(b.mutex);
  std::uint64_t end = write_end(h, nr_bytes, location);
  // The charge precedes the first byte, so a refused write leaves the file unchanged.
  b.charge(h.record(), end);
  const auto* in = static_cast<const char*>(buffer);
  std::uint64_t done = 0, total = static_cast<std::uint64_t>(nr_bytes);
  while (done < total) {
    ssize_t n = sys::restart_interrupted(
        [&] { return ::pwrite(h.fd(), in + done, total - done, static_cast<off_t>(location + done)); });
    if (n < 0) {
      // Some bytes may already be on disk. The charge for the full end stays in place and the
      // record is marked, so usage is not understated.
      h.record().uncertain = true;
      fail_os("positional write");
    }
    if (n == 0) {
      h.record().uncertain = true;
      fail("task positional write made no progress");
    }
    done += static_cast<std::uint64_t>(n);
  }
}

int64_t BoundedLocalFileSystem::Read(duckdb::FileHandle& handle, void* buffer, int64_t nr_bytes) {
  Handle& h = task_handle(handle);
  // The file position is shared with the sequential Write and Seek, so all three take the mutex.
  std::lock_guard lock(ns_->budget().mutex);
  if (nr_bytes < 0) fail("negative task read size");
  ssize_t n = ::read(h.fd(), buffer, static_cast<std::size_t>(nr_bytes));
  if (n < 0) fail_os("read");
  return n;
}

int64_t BoundedLocalFileSystem::Write(duckdb::FileHandle& handle, void* buffer, int64_t nr_bytes) {
  Handle& h = task_handle(handle);
  Budget& b = ns_->budget();
  std::lock_guard lock(b.mutex);
  // Position, charge and write happen under one lock; otherwise a Seek in between could move the
  // write past the end that was charged.
  off_t position = ::lseek(h.fd(), 0, SEEK_CUR);
  if (position < 0) fail_os("write position");
  std::uint64_t end = write_end(h, nr_bytes, static_cast<std::uint64_t>(position));
  b.charge(h.record(), end);
  ssize_t n = ::write(h.fd(), buffer, static_cast<std::size_t>(nr_bytes));
  if (n < 0) {
    h.record().uncertain = true;
    fail_os("write");
  }
  // A short write is returned to the caller, not retried. The charge still covers the full
  // requested end, so the record is marked uncertain.
  if (n < nr_bytes) h.record().uncertain = true;
  return n;
}

// False reports that nothing was trimmed; the file's extent stays charged.
bool BoundedLocalFileSystem::Trim(duckdb::FileHandle&, duckdb::idx_t, duckdb::idx_t) { return false; }

int64_t BoundedLocalFileSystem::GetFileSize(duckdb::FileHandle& handle) {
  return descriptor_status(task_handle(handle).fd()).st_size;
}

duckdb::timestamp_t BoundedLocalFileSystem::GetLastModifiedTime(duckdb::FileHandle& handle) {
  return duckdb::Timestamp::FromEpochSeconds(descriptor_status(task_handle(handle).fd()).st_mtime);
}

// Joins device, inode, size and modification second, for example "8:131:4096:1700000000".
duckdb::string BoundedLocalFileSystem::GetVersionTag(duckdb::FileHandle& handle) {
  struct stat st = descriptor_status(task_handle(handle).fd());
  return std::to_string(static_cast<std::int64_t>(st.st_dev)) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtime);
}

// Constant, because `see` admits only regular files when a handle is opened.
duckdb::FileType BoundedLocalFileSystem::GetFileType(duckdb::FileHandle&) { return duckdb::FileType::FILE_TYPE_REGULAR; }

void BoundedLocalFileSystem::Truncate(duckdb::FileHandle& handle, int64_t new_size) {
  if (new_size < 0) fail("negative task truncate size");
  Handle& h = task_handle(handle);
  Budget& b = ns_->budget();
  std::lock_guard lock(b.mutex);
  std::uint64_t size = static_cast<std::uint64_t>(new_size);
  // Growth is reserved first, while shrinking is given back only after the new size is confirmed.
  // From extent 40, a truncate to 60 charges 20 here; a truncate to 10 charges nothing and
  // `settle` later returns 30.
  b.charge(h.record(), size);
  if (::ftruncate(h.fd(), new_size) != 0) {
    h.record().uncertain = true;
    fail_os("truncate");
  }
  struct stat st = descriptor_status(h.fd());
  if (st.st_size != new_size) {
    h.record().uncertain = true;
    fail("task truncate result is uncertain");
  }
  b.settle(h.record(), size);
  // The size has just been confirmed by fstat, which also clears doubt left by an earlier failed
  // write.
  h.record().uncertain = false;
}

bool BoundedLocalFileSystem::DirectoryExists(const duckdb::string& directory, duckdb::optional_ptr<duckdb::FileOpener>) {
  if (!inside(*ns_, directory)) return false;
  // The root has no leaf, so `resolve` would throw for it; it is answered here.
  if (directory == ns_->path() || directory == ns_->path() + "/") return true;
  Resolved r = resolve(*ns_, directory);
  struct stat st {};
  // Only a missing leaf gives false. A missing parent has already thrown in `resolve`, and a link
  // throws below instead of counting as absent.
  if (::fstatat(r.directory.get(), r.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    fail_os("directory stat");
  }
  if (S_ISLNK(st.st_mode)) fail("task directory cannot be a symlink");
  return S_ISDIR(st.st_mode);
}

// Creates one level only: the parent must exist, and an existing directory of that name is an
// error. Mode 0700 keeps it private like the namespace.
void BoundedLocalFileSystem::CreateDirectory(const duckdb::string& directory, duckdb::optional_ptr<duckdb::FileOpener>) {
  Resolved r = resolve(*ns_, directory);
  if (::mkdirat(r.directory.get(), r.leaf.c_str(), 0700) != 0) fail_os("directory create");
}

// Removes children depth first, because AT_REMOVEDIR works only on an empty directory. The
// namespace root is refused by `resolve` after its children have been visited.
void BoundedLocalFileSystem::RemoveDirectory(const duckdb::string& directory, duckdb::optional_ptr<duckdb::FileOpener>) {
  ListFiles(directory, [&](const duckdb::string& name, bool is_directory) {
    std::string child = directory + "/" + name;
    if (is_directory) {
      RemoveDirectory(child);
    } else {
      RemoveFile(child);
    }
  });
  Resolved r = resolve(*ns_, directory);
  if (::unlinkat(r.directory.get(), r.leaf.c_str(), AT_REMOVEDIR) != 0) fail_os("directory remove");
}

bool BoundedLocalFileSystem::ListFiles(const duckdb::string& directory,
                                       const std::function<void(const duckdb::string&, bool)>& callback,
                                       duckdb::FileOpener*) {
  Fd fd;
  if (components(*ns_, directory).empty()) {
    fd = Fd(::fcntl(ns_->directory_fd(), F_DUPFD_CLOEXEC, 0));
    if (fd.get() < 0) fail_os("directory duplicate");
  } else {
    Resolved r = resolve(*ns_, directory);
    fd = Fd(::openat(r.directory.get(), r.leaf.c_str(), kDirFlags));
    if (fd.get() < 0) fail_os("directory open");
  }
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) fail_os("directory listing open");
  // The stream now owns the descriptor, so the wrapper must let go or it would be closed twice.
  // Before this point the wrapper still closes it on failure.
  fd.release();
  struct Closer {
    DIR* d;
    ~Closer() {
      if (d != nullptr) ::closedir(d);
    }
  } closer{dir};
  std::vector<std::pair<std::string, bool>> entries;
  for (;;) {
    // readdir returns null both at the end and on error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    dirent* ent = ::readdir(dir);
    if (ent == nullptr) {
      if (errno != 0) fail_os("directory listing");
      break;
    }
    std::string name = ent->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail_os("listing stat");
    // Entries are collected first, so a link found anywhere in the directory throws before the
    // first callback runs.
    if (S_ISLNK(st.st_mode)) fail("task namespace contains a symlink");
    entries.emplace_back(std::move(name), S_ISDIR(st.st_mode));
  }
  // Disarms the closer before the explicit close, whose result is checked. The callbacks then run
  // with the stream closed, so they may delete entries and recurse without holding a descriptor
  // for each level.
  closer.d = nullptr;
  if (::closedir(dir) != 0) fail_os("directory listing close");
  for (const auto& [name, is_directory] : entries) callback(name, is_directory);
  return true;
}

void BoundedLocalFileSystem::MoveFile(const duckdb::string& source, const duckdb::string& target,
                                      duckdb::optional_ptr<duckdb::FileOpener>) {
  Resolved from = resolve(*ns_, source);
  Resolved to = resolve(*ns_, target);
  Budget& b = ns_->budget();
  std::lock_guard lock(b.mutex);
  struct stat src {};
  if (::fstatat(from.directory.get(), from.leaf.c_str(), &src, AT_SYMLINK_NOFOLLOW) != 0) fail_os("rename source stat");
  // Makes sure the source is checked and charged. Records are keyed by identity, not path, so the
  // rename itself needs no change to them.
  b.see(src);
  std::shared_ptr<Record> replaced;
  FileIdentity replaced_id;
  struct stat dst {};
  if (::fstatat(to.directory.get(), to.leaf.c_str(), &dst, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) fail_os("rename target stat");
  } else {
    replaced = b.see(dst);
    replaced_id = identity_of(dst);
  }
  if (::renameat(from.directory.get(), from.leaf.c_str(), to.directory.get(), to.leaf.c_str()) != 0) {
    fail_os("rename");
  }
  // Moving a file onto itself gives equal identities; it keeps its name and must keep its record.
  // A target that was really replaced loses its link, and its extent is returned now or when its
  // last handle closes.
  if (replaced && replaced_id != identity_of(src)) {
    replaced->linked = false;
    if (replaced->open_handles == 0) b.forget(replaced_id, *replaced);
  }
}

bool BoundedLocalFileSystem::FileExists(const duckdb::string& filename, duckdb::optional_ptr<duckdb::FileOpener>) {
  // A path outside the namespace does not exist as far as DuckDB is concerned, while the root
  // itself throws in `resolve`.
  if (!inside(*ns_, filename)) return false;
  Resolved r = resolve(*ns_, filename);
  struct stat st {};
  if (::fstatat(r.directory.get(), r.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    fail_os("file stat");
  }
  if (S_ISLNK(st.st_mode)) fail("task file cannot be a symlink");
  return S_ISREG(st.st_mode);
}

bool BoundedLocalFileSystem::IsPipe(const duckdb::string& filename, duckdb::optional_ptr<duckdb::FileOpener>) {
  // Called only for its check: a path outside the namespace throws. Pipes are refused by `see`, so
  // the answer is false.
  components(*ns_, filename);
  return false;
}

void BoundedLocalFileSystem::RemoveFile(const duckdb::string& filename, duckdb::optional_ptr<duckdb::FileOpener>) {
  if (!TryRemoveFile(filename)) fail("task file to remove is missing");
}

bool BoundedLocalFileSystem::TryRemoveFile(const duckdb::string& filename, duckdb::optional_ptr<duckdb::FileOpener>) {
  Resolved r = resolve(*ns_, filename);
  Budget& b = ns_->budget();
  std::lock_guard lock(b.mutex);
  struct stat st {};
  if (::fstatat(r.directory.get(), r.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    fail_os("remove stat");
  }
  // A directory, or a file with a second link, is refused here before the unlink. The charge
  // inside also requires an open budget, so a closed one blocks removal.
  std::shared_ptr<Record> record = b.see(st);
  if (::unlinkat(r.directory.get(), r.leaf.c_str(), 0) != 0) {
    record->uncertain = true;
    fail_os("unlink");
  }
  record->linked = false;
  // With handles still open, the last Close calls `forget` instead.
  if (record->open_handles == 0) b.forget(identity_of(st), *record);
  return true;
}

void BoundedLocalFileSystem::FileSync(duckdb::FileHandle& handle) {
  if (::fsync(task_handle(handle).fd()) != 0) fail_os("sync");
}

// Gives at most one entry, the path itself when it is a regular file; a pattern throws rather than
// matching nothing.
duckdb::vector<duckdb::OpenFileInfo> BoundedLocalFileSystem::Glob(const duckdb::string& path, duckdb::FileOpener*) {
  if (duckdb::FileSystem::HasGlob(path)) fail("task storage does not allow filesystem glob patterns");
  duckdb::vector<duckdb::OpenFileInfo> out;
  if (FileExists(path)) out.emplace_back(path);
  return out;
}

void BoundedLocalFileSystem::Seek(duckdb::FileHandle& handle, duckdb::idx_t location) {
  Handle& h = task_handle(handle);
  std::lock_guard lock(ns_->budget().mutex);
  // No system call has failed here, so the error number is passed explicitly. The test also keeps
  // the cast below from producing a negative offset.
  if (location > kMaxOffset) fail_os("seek", EOVERFLOW);
  if (::lseek(h.fd(), static_cast<off_t>(location), SEEK_SET) < 0) fail_os("seek");
}

duckdb::idx_t BoundedLocalFileSystem::SeekPosition(duckdb::FileHandle& handle) {
  Handle& h = task_handle(handle);
  std::lock_guard lock(ns_->budget().mutex);
  // Moving by 0 from the current position reads the offset without changing it.
  off_t position = ::lseek(h.fd(), 0, SEEK_CUR);
  if (position < 0) fail_os("seek position");
  return static_cast<duckdb::idx_t>(position);
}

}  // namespace rudivedava
