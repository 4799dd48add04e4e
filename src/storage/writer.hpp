#pragma once
// The budgeted writer: every admitted output is written through one
// StorageWriter, which refuses to go past the reserved byte count, hashes
// everything written with SHA-256, and at the end either confirms the file
// in the ledger or removes it again, but only when it is provably the
// writer's own unchanged file. An output name that is taken fails with
// output_exists (output_exists_code), which naming code recognises in
// order to try the next name.
//
// A file that is not whole never bears its name: the writer writes under a
// hidden temporary name in the output's own folder (writing_name) and gives
// the file its name, never over another file, only once every byte is
// written and flushed. The ledger entry names the output's final path from
// the start; a writer that dies leaves its temporary file, which the next
// ledger open sets aside as "{name}.incomplete" (Locked::refresh).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "sys/fd.hpp"
#include "sys/sha256.hpp"
#include "storage_identity/identity.hpp"
#include "storage/output_directory/output_directory.hpp"
#include "storage/ledger.hpp"
#include "storage/policy.hpp"

namespace rudivedava::storage {

// "output already exists: {}; Rudivedava never overwrites files, so choose a
// new name", carrying output_exists_code.
inline constexpr ErrorCode output_exists_code{"storage.output_exists"};
Error output_exists(const std::filesystem::path& path);
bool is_output_exists(const Error& error);

// ".{name}.writing": the name a file has while it is written.
std::string writing_name(std::string_view name);
bool is_writing_name(std::string_view name);
// "{name}.incomplete": the name an unfinished file is set aside under.
std::string incomplete_name(std::string_view name);
// The output name an incomplete file was set aside from, if it is one.
std::optional<std::string_view> incomplete_of(std::string_view name);
// Sets aside a file that never became whole: `file` takes the name
// incomplete_name(target's name), or that of "{name}.{id}" when taken on
// disk or by one of `entries`, in the same folder and never over another
// file (names relative to dir_fd when it is not AT_FDCWD), and standard
// error says so. The new path, or none when neither name could be made and
// the file stays where it is.
std::optional<std::filesystem::path> set_aside(const std::filesystem::path& file, const std::filesystem::path& target,
                                               std::string_view id, int dir_fd, std::span<const Entry> entries);

class StorageWriter;

// Confirms the output: flush, identity and size checks, the content re-read
// when the writer's re-check flag is set, then the ledger entry completed
// with its digest. Streaming callers (recordings, exports) call it when done.
void finish_output(StorageWriter& writer);
// The same, but a writer stopped on a storage failure (its maximum file size
// reached, or a write refused by the system) is confirmed with the bytes it
// counted instead of being removed: a failed write adds nothing, so the file
// still holds exactly what was counted and hashed. Recordings keep what they
// wrote up to their size limit; a partial still image is never kept this way.
void finish_kept(StorageWriter& writer);
// Removes the output when it is still exactly what was written and drops its
// entry; otherwise keeps it and marks the entry changed. Releases the lease.
void discard_output(StorageWriter& writer);

class Ledgers;

class StorageWriter {
 public:
  // Made by storage::reserve.
  struct Parts {
    Identity identity;
    std::filesystem::path state_dir;
    std::string id;
    std::filesystem::path target;
    // The temporary name the file has until it is whole (same folder).
    std::filesystem::path writing;
    std::filesystem::path lease_path;
    std::uint64_t limit = 0;
    output_directory::OutputDirectory anchored;
    sys::Fd output;
    sys::Fd lease;
  };
  // Confirms and discards through the ledgers its reservation came from.
  StorageWriter(Ledgers& ledgers, Parts parts);
  StorageWriter(StorageWriter&& other) noexcept;
  StorageWriter& operator=(StorageWriter&&) = delete;
  StorageWriter(const StorageWriter&) = delete;
  StorageWriter& operator=(const StorageWriter&) = delete;
  // Dropping an unsettled writer finishes it (with the content re-check); a
  // failure is reported on standard error as
  // "rudivedava: storage finalization failed: {}".
  ~StorageWriter();

  // One system write of at most `size` bytes; returns how many were written.
  std::size_t write(const void* data, std::size_t size);
  // Writes everything, repeating partial writes; a write that accepts
  // nothing fails with "failed to write whole buffer".
  void write_all(const void* data, std::size_t size);
  void write_all(std::string_view bytes) { write_all(bytes.data(), bytes.size()); }

  // Digest text (64 lower-case hexadecimal digits) of the bytes so far.
  std::string sha256() const;
  // Confirms a whole file written by this writer without re-reading it; a
  // busy manager is retried twice. Settles the writer whatever the outcome.
  void finish_written();
  // Removes the output when it is still ours and releases the reservation.
  void abort();

  const std::filesystem::path& path() const { return parts_.target; }
  std::uint64_t written() const { return written_; }
  std::uint64_t limit() const { return parts_.limit; }
  const std::string& id() const { return parts_.id; }
  bool failed() const { return failed_; }
  bool finished() const { return finished_; }
  // The older outputs retention deleted to admit this one, in order.
  const std::vector<Removal>& removed() const { return removed_; }
  void set_removed(std::vector<Removal> removed) { removed_ = std::move(removed); }

 private:
  friend void finish_confirm(StorageWriter& writer, bool keep_partial);
  friend void discard_output(StorageWriter& writer);
  void close_output() noexcept;
  void release_lease() noexcept;
  // Where the file is now: its temporary name until published.
  const std::filesystem::path& location() const { return published_ ? parts_.target : parts_.writing; }
  // Gives the whole, flushed file its name. A name taken meanwhile keeps a
  // streamed output under another free name; a whole-file save is removed
  // and fails with output_exists, so its caller can choose another name.
  void publish();

  Ledgers& ledgers_;
  Parts parts_;
  std::uint64_t written_ = 0;
  // Bytes already handed to the disk ahead of the closing flush.
  std::uint64_t written_back_ = 0;
  std::optional<sys::Sha256> digest_;  // none when OpenSSL could not start one
  bool recheck_ = true;
  bool failed_ = false;
  bool finished_ = false;
  bool published_ = false;
  std::vector<Removal> removed_;
};

// $HOME/Rudivedava, or the relative path Rudivedava when HOME is unset or empty.
std::filesystem::path capture_root();
// SHA-256 text of a file's whole content.
std::string file_sha256(const std::filesystem::path& path);
// Opens an existing file of an anchored directory read-only (no final link,
// non-blocking, close-on-exec) after re-verifying the chain. Returns the fd.
int open_anchored_file(const output_directory::Directory& directory, std::string_view name);

}  // namespace rudivedava::storage
