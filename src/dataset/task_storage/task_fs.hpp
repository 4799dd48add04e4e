#pragma once
// The isolated task storage: one private directory (a namespace) whose
// files are reached only through descriptors opened from the namespace's
// own directory without following links, and whose logical file sizes
// (end-of-file extents, not disk blocks) are charged to a byte budget with a
// fixed limit before any file grows. It is a DuckDB file system, so a task
// database could run over it; here it is built only to remove a retained
// namespace and prove that every charged byte was released.
//
// Every failure is a duckdb::IOException; a failed system call reads
// "isolated task {word} failed: {strerror}".

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <sys/stat.h>

#include "duckdb/common/file_system.hpp"
#include "sys/fd.hpp"

namespace rudivedava {

// (device widened with its sign, inode), ordered by device then inode.
struct FileIdentity {
  std::int64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// The accounting entry of one file. Every field is guarded by its budget's
// mutex.
struct Record {
  std::uint64_t extent = 0;        // logical bytes charged for this file
  std::uint64_t open_handles = 0;  // Handles not yet closed
  bool linked = true;              // false once removed or replaced by a rename
  bool uncertain = false;          // its size on disk is in doubt
};

class Budget {
 public:
  explicit Budget(std::uint64_t limit) : limit(limit) {}

  // The operations below need `mutex` held.
  // Charges a record up to `extent`: refused past the limit (counted), and
  // always on a closed budget.
  void charge(Record& record, std::uint64_t extent);
  // Lowers a record to `size`; a size above its extent closes the budget.
  void settle(Record& record, std::uint64_t size);
  // Settles a record to 0 and drops it from the map.
  void forget(const FileIdentity& identity, Record& record);
  // Finds or makes the record of a file seen with this status, charged to
  // its current size. Only regular files with one link are accepted.
  std::shared_ptr<Record> see(const struct stat& st);
  // Refuses everything that charges once the accounting is broken.
  void require_open() const;

  std::mutex mutex;
  std::atomic<bool> closed{false};
  const std::uint64_t limit;
  std::uint64_t used = 0;
  std::uint64_t peak = 0;
  std::uint64_t refused = 0;
  std::uint64_t spill_opens = 0;
  std::uint64_t wal_opens = 0;
  std::uint64_t wal_side_opens = 0;
  std::map<FileIdentity, std::shared_ptr<Record>> records;
};

// An admitted namespace directory, held open from admission on.
class Namespace {
 public:
  // Admission: the path must be absolute and ordinary, every component a
  // real directory reached without links, the directory the one recorded
  // (device, inode) and private to the effective user.
  Namespace(std::string path, std::int64_t device, std::uint64_t inode, std::shared_ptr<Budget> budget);
  Namespace(const Namespace&) = delete;
  Namespace& operator=(const Namespace&) = delete;

  const std::string& path() const { return path_; }
  const std::string& leaf() const { return leaf_; }
  int directory_fd() const { return directory_.get(); }
  int parent_fd() const { return parent_.get(); }
  Budget& budget() const { return *budget_; }

 private:
  std::string path_;
  std::string leaf_;
  sys::Fd directory_;
  sys::Fd parent_;
  std::shared_ptr<Budget> budget_;
};

class BoundedLocalFileSystem final : public duckdb::FileSystem {
 public:
  explicit BoundedLocalFileSystem(std::shared_ptr<Namespace> ns) : ns_(std::move(ns)) {}

  duckdb::unique_ptr<duckdb::FileHandle> OpenFile(const duckdb::string& path, duckdb::FileOpenFlags flags,
                                                  duckdb::optional_ptr<duckdb::FileOpener> opener = nullptr) override;
  void Read(duckdb::FileHandle& handle, void* buffer, int64_t nr_bytes, duckdb::idx_t location) override;
  void Write(duckdb::FileHandle& handle, void* buffer, int64_t nr_bytes, duckdb::idx_t location) override;
  int64_t Read(duckdb::FileHandle& handle, void* buffer, int64_t nr_bytes) override;
  int64_t Write(duckdb::FileHandle& handle, void* buffer, int64_t nr_bytes) override;
  bool Trim(duckdb::FileHandle& handle, duckdb::idx_t offset_bytes, duckdb::idx_t length_bytes) override;
  int64_t GetFileSize(duckdb::FileHandle& handle) override;
  duckdb::timestamp_t GetLastModifiedTime(duckdb::FileHandle& handle) override;
  duckdb::string GetVersionTag(duckdb::FileHandle& handle) override;
  duckdb::FileType GetFileType(duckdb::FileHandle& handle) override;
  void Truncate(duckdb::FileHandle& handle, int64_t new_size) override;
  bool DirectoryExists(const duckdb::string& directory,
                       duckdb::optional_ptr<duckdb::FileOpener> opener = nullptr) override;
  void CreateDirectory(const duckdb::string& directory,
                       duckdb::optional_ptr<duckdb::FileOpener> opener = nullptr) override;
  void RemoveDirectory(const duckdb::string& directory,
                       duckdb::optional_ptr<duckdb::FileOpener> opener = nullptr) override;
  bool ListFiles(const duckdb::string& directory, const std::function<void(const duckdb::string&, bool)>& callback,
                 duckdb::FileOpener* opener = nullptr) override;
  void MoveFile(const duckdb::string& source, const duckdb::string& target,
                duckdb::optional_ptr<duckdb::FileOpener> opener = nullptr) override;
  bool FileExists(const duckdb::string& filename, duckdb::optional_ptr<duckdb::FileOpener> opener = nullptr) override;
  bool IsPipe(const duckdb::string& filename, duckdb::optional_ptr<duckdb::FileOpener> opener = nullptr) override;
  void RemoveFile(const duckdb::string& filename, duckdb::optional_ptr<duckdb::FileOpener> opener = nullptr) override;
  bool TryRemoveFile(const duckdb::string& filename,
                     duckdb::optional_ptr<duckdb::FileOpener> opener = nullptr) override;
  void FileSync(duckdb::FileHandle& handle) override;
  duckdb::vector<duckdb::OpenFileInfo> Glob(const duckdb::string& path, duckdb::FileOpener* opener = nullptr) override;
  void Seek(duckdb::FileHandle& handle, duckdb::idx_t location) override;
  duckdb::idx_t SeekPosition(duckdb::FileHandle& handle) override;
  bool CanSeek() override { return true; }
  bool OnDiskFile(duckdb::FileHandle&) override { return true; }
  std::string GetName() const override { return "RudivedavaTaskLocalFileSystem"; }

  using duckdb::FileSystem::ListFiles;
  using duckdb::FileSystem::OpenFile;

 private:
  std::shared_ptr<Namespace> ns_;
};

class Handle final : public duckdb::FileHandle {
 public:
  Handle(BoundedLocalFileSystem& fs, std::string path, duckdb::FileOpenFlags flags, std::shared_ptr<Namespace> ns,
         int fd, FileIdentity identity, std::shared_ptr<Record> record);
  // Closes a handle still open; a failed close breaks the accounting.
  ~Handle() override;
  // Settles the file's accounting; a closed handle does nothing.
  void Close() override;

  int fd() const { return fd_; }
  Record& record() const { return *record_; }
  Namespace& space() const { return *ns_; }

 private:
  std::shared_ptr<Namespace> ns_;
  int fd_;
  FileIdentity identity_;
  std::shared_ptr<Record> record_;
};

}  // namespace rudivedava
