/*
 * Takes one capture output from its first byte to a confirmed ledger entry. Bytes go to a file
 * under a working name while the writer counts and hashes them. Finishing flushes that file,
 * renames it to its target without replacing anything, checks that it is still the same file, and
 * only then completes the entry and drops the lease. Discarding deletes the file only when it
 * still matches what was written; otherwise the file stays and its entry is marked changed. The
 * flags failed_, published_ and finished_ tell later calls which of these steps still apply.
 */
#include "storage/writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "storage/manager.hpp"
#include "storage_identity/paths.hpp"
#include "storage/policy.hpp"
#include "sys/fd.hpp"

namespace rudivedava::storage {

namespace fs = std::filesystem;

namespace {

Error changed_externally(const fs::path& target) {
  return Error(fmt::format("capture output changed externally; preserving {} without enabling retention deletion",
                           target.string()));
}

}  // namespace

Error output_exists(const fs::path& path) {
  return Error(output_exists_code,
               fmt::format("output already exists: {}; Rudivedava never overwrites files, so choose a new name",
                           path.string()));
}

bool is_output_exists(const Error& error) { return error.has(output_exists_code); }

namespace {
constexpr std::string_view kWritingSuffix = ".writing";
constexpr std::string_view kIncompleteSuffix = ".incomplete";
// How much a writer writes before it hands that much to the disk.
constexpr std::uint64_t kWritebackWindow = 8u << 20;
}  // namespace

std::string writing_name(std::string_view name) { return fmt::format(".{}{}", name, kWritingSuffix); }

bool is_writing_name(std::string_view name) {
  // Something must stand between the dot and the suffix: ".a.writing" passes, "..writing" does
  // not.
  return name.size() > 1 + kWritingSuffix.size() && name.starts_with('.') && name.ends_with(kWritingSuffix);
}

std::string incomplete_name(std::string_view name) { return fmt::format("{}{}", name, kIncompleteSuffix); }

// The result points into the argument, so it must not outlive it. "clip.mp4.incomplete" gives
// "clip.mp4"; the bare suffix gives nothing.
std::optional<std::string_view> incomplete_of(std::string_view name) {
  if (name.size() <= kIncompleteSuffix.size() || !name.ends_with(kIncompleteSuffix)) return std::nullopt;
  return name.substr(0, name.size() - kIncompleteSuffix.size());
}

// Tries two names in turn: for clip.mp4 with id 7f these are clip.mp4.incomplete and
// clip.mp4.7f.incomplete. On success the caller has to put the returned path into the ledger
// entry; on nothing the file is still where it was.
std::optional<fs::path> set_aside(const fs::path& file, const fs::path& target, std::string_view id, int dir_fd,
                                  std::span<const Entry> entries) {
  const std::string name = target.filename().native();
  for (const std::string& aside : {incomplete_name(name), incomplete_name(fmt::format("{}.{}", name, id))}) {
    fs::path to = target.parent_path() / aside;
    // A name the ledger still gives a vanished file would be recorded twice.
    if (std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return paths::same(e.path, to.native()); })) {
      continue;
    }
    // With a real folder descriptor only the last path component is passed, so the rename stays in
    // that open folder even if its path now leads elsewhere.
    const bool relative = dir_fd != AT_FDCWD;
    int err = sys::rename_noreplace(dir_fd, relative ? file.filename().c_str() : file.c_str(), dir_fd,
                                    relative ? aside.c_str() : to.c_str());
    if (err == 0) {
      std::fprintf(stderr, "rudivedava: %s was never finished; its incomplete file is set aside as %s\n",
                   target.c_str(), to.c_str());
      return to;
    }
    // Only a taken name is a reason to try the next one.
    if (err != EEXIST) break;
  }
  std::fprintf(stderr, "rudivedava: %s was never finished; its incomplete file stays as %s\n", target.c_str(),
               file.c_str());
  return std::nullopt;
}

// ---- StorageWriter ------------------------------------------------------------

StorageWriter::StorageWriter(Ledgers& ledgers, Parts parts) : ledgers_(ledgers), parts_(std::move(parts)) {
  try {
    digest_.emplace();
  } catch (const Error&) {
    // Without a digest nothing could be confirmed; fail every write.
    failed_ = true;
  }
}

// The source is marked finished, so its destructor does not finish or discard the output that now
// belongs to the new object.
StorageWriter::StorageWriter(StorageWriter&& o) noexcept
    : ledgers_(o.ledgers_),
      parts_(std::move(o.parts_)),
      written_(o.written_),
      written_back_(o.written_back_),
      digest_(std::move(o.digest_)),
      recheck_(o.recheck_),
      failed_(o.failed_),
      finished_(std::exchange(o.finished_, true)),
      published_(o.published_),
      removed_(std::move(o.removed_)) {}

// A writer dropped without an explicit finish is finished here, which means discarded if an
// earlier write failed. Errors are printed because a destructor must not throw them. The lease is
// let go last, also when finishing failed before it could release it.
StorageWriter::~StorageWriter() {
  if (!finished_) {
    try {
      finish_output(*this);
    } catch (const Error& e) {
      std::fprintf(stderr, "rudivedava: storage finalization failed: %s\n", e.text().c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "rudivedava: storage finalization failed: %s\n", e.what());
    }
  }
  close_output();
  parts_.lease.reset();
}

void StorageWriter::close_output() noexcept { parts_.output.reset(); }

// Setting finished_ turns later finish and discard calls into no-ops. Call it only once the ledger
// no longer needs the lease.
void StorageWriter::release_lease() noexcept {
  finished_ = true;
  parts_.lease.reset();
  ::unlink(parts_.lease_path.c_str());
}

// May write less than asked, as the system call does, and returns the count; write_all loops over
// the rest. Any failure to write or hash sets failed_, after which every further write is refused.
std::size_t StorageWriter::write(const void* data, std::size_t size) {
  if (failed_) throw Error("capture writer stopped after an earlier storage failure");
  std::uint64_t after = 0;
  // The whole request is refused, not cut to fit: with a limit of 100 and 90 written, a write of
  // 20 puts nothing in the file. The overflow test stops a huge size from wrapping past the limit.
  if (__builtin_add_overflow(written_, static_cast<std::uint64_t>(size), &after) || after > parts_.limit) {
    failed_ = true;
    throw Error(full_code,
                fmt::format("Storage full: {} reached its maximum file size of {}; raise the maximum file size "
                            "(--max-file-size) or record shorter segments",
                            parts_.target.string(), human_bytes(parts_.limit)), Category::storage_full);
  }
  if (!parts_.output) throw Error("capture writer already finished");
  ssize_t n = sys::restart_interrupted([&] { return ::write(parts_.output.get(), data, size); });
  if (n < 0) {
    int err = errno;
    failed_ = true;
    throw Error::os_message(err, fmt::format("cannot write capture {}: {}; check free disk space, permissions, "
                                             "and storage limits",
                                             parts_.target.string(), std::strerror(err)));
  }
  // Count and digest advance by the bytes the system took, not by the bytes offered. Finishing
  // compares the file's size with this count and records this digest, so the two must describe the
  // same bytes.
  written_ += static_cast<std::uint64_t>(n);
  try {
    digest_->update(data, static_cast<std::size_t>(n));
  } catch (const Error&) {
    failed_ = true;
    throw;
  }
  // With writes of 5 MiB the second one brings the pending amount to 10 MiB, over the 8 MiB
  // window, so bytes 0 to 10 MiB are started and the count begins again from there.
  if (written_ - written_back_ >= kWritebackWindow) {
    // A large output starts reaching the disk while it is written, so the
    // closing flush waits for the last window, not for the whole file. The
    // flush still decides: a failure here shows there.
    ::sync_file_range(parts_.output.get(), static_cast<off_t>(written_back_),
                      static_cast<off_t>(written_ - written_back_), SYNC_FILE_RANGE_WRITE);
    written_back_ = written_;
  }
  return static_cast<std::size_t>(n);
}

void StorageWriter::write_all(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    std::size_t n = write(p, size);
    // Without this a write that makes no progress would loop forever.
    if (n == 0) throw Error("failed to write whole buffer");
    p += n;
    size -= n;
  }
}

std::string StorageWriter::sha256() const {
  if (!digest_) throw Error(sys::sha256_failed_code, "SHA-256 digest failed");
  return digest_->hex();
}

// Finishes an output without reading it back: recheck_ off skips the second hash and makes a taken
// name an error instead of a reason to rename. Only a busy storage manager is worth another try,
// three in all. A repeat does not flush or publish again, since the descriptor is gone and
// published_ is set.
void StorageWriter::finish_written() {
  recheck_ = false;
  std::optional<Error> last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      finish_output(*this);
      last.reset();
      break;
    } catch (const Error& e) {
      last = e;
      if (!is_busy(e)) break;
    }
  }
  // Set on failure too, so that the destructor does not try once more.
  finished_ = true;
  if (!last) return;
  if (is_busy(*last) && !failed_) {
    throw Error(fmt::format("capture {} is saved, but the storage manager stayed busy and did not record it; the "
                            "file is kept and never deleted by retention",
                            parts_.target.string()));
  }
  throw *last;
}

void StorageWriter::abort() {
  // A confirmed capture belongs to the ledger now; a late abort must not remove it.
  if (finished_) return;
  // Marked failed before the descriptor is closed, so a later write reports the stop.
  failed_ = true;
  close_output();
  try {
    discard_output(*this);
  } catch (...) {
    // Even a failed discard counts as the end; otherwise the destructor would run it again.
    finished_ = true;
    throw;
  }
  finished_ = true;
}

// ---- finishing and discarding -------------------------------------------------

namespace {

// 0 or the system error of flushing fd, retried while interrupted.
int flush_error_of(int fd) {
  return sys::restart_interrupted([fd] { return ::fsync(fd); }) == 0 ? 0 : errno;
}

// The stem and the extension (with its dot) of a file name; a leading dot
// starts no extension.
std::pair<std::string, std::string> split_name(const std::string& name) {
  // "a.tar.gz" splits into "a.tar" and ".gz", while ".env" is all stem.
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

// 0 or the system error of flushing the folder that holds the output.
int flush_folder(const StorageWriter::Parts& parts) {
  fs::path folder = parts.target.parent_path();
  if (folder.empty()) folder = ".";
  // A duplicate, because the descriptor is closed below and the anchored folder must keep its own.
  int fd = parts.anchored && parts.anchored->directory
               ? ::dup(parts.anchored->directory->fd())
               : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = flush_error_of(fd);
  ::close(fd);
  return error;
}

}  // namespace

// The order is flush, publish, check, then record, so the ledger never confirms bytes that were
// not flushed. With keep_partial a writer that failed earlier is still finished with the bytes it
// has; without it the partial file is discarded and an error thrown. Throwing at a later check
// leaves finished_ unset, so the call can be repeated.
void finish_confirm(StorageWriter& w, bool keep_partial) {
  if (w.finished_) return;
  // A reference on purpose: publish may change the target to another name, and the checks after it
  // must follow.
  const fs::path& target = w.parts_.target;
  // Moving the descriptor out makes the flush happen once; a repeated call finds none and goes on.
  if (sys::Fd fd = std::move(w.parts_.output)) {
    int flush_error = flush_error_of(fd.get());
    fd.reset();
    if (flush_error) {
      w.failed_ = true;
      discard_output(w);
      throw Error::os(flush_error)
          .context(fmt::format("cannot flush capture {}; check disk space and permissions", target.string()));
    }
  }
  if (w.failed_ && !keep_partial) {
    discard_output(w);
    throw Error(fmt::format("partial capture removed after a storage failure: {}", target.string()));
  }

  if (!w.published_) {
    // Only the writer's own file gets the output's name.
    auto st = statefile::status(w.parts_.writing, statefile::Follow::no);
    if (!st) throw st.error().context(fmt::format("capture output disappeared: {}", target.string()));
    if (!st->is_regular() || Identity::from_metadata(*st) != w.parts_.identity) {
      throw changed_externally(w.parts_.writing);
    }
    w.publish();
    // The full flush covers the folder too: a power loss must not take the
    // new file's name away after the ledger has confirmed it.
    if (int flush_error = flush_folder(w.parts_)) {
      w.failed_ = true;
      discard_output(w);
      throw Error::os(flush_error)
          .context(fmt::format("cannot flush capture {}; check disk space and permissions", target.string()));
    }
  }

  auto st = statefile::status(target, statefile::Follow::no);
  if (!st) throw st.error().context(fmt::format("capture output disappeared: {}", target.string()));
  if (!st->is_regular() || Identity::from_metadata(*st) != w.parts_.identity || st->size != w.written_) {
    throw changed_externally(target);
  }
  // Taken before the file is hashed and compared again under the lock, so a change made during the
  // long read shows as a different time.
  std::optional<std::uint64_t> modified = st->modified_ns;
  std::string digest = w.sha256();
  if (w.recheck_ && file_sha256(target) != digest) {
    throw Error(fmt::format("capture content changed externally; preserving {} without enabling retention deletion",
                            target.string()));
  }

  // The lock is taken only after hashing, which can be slow for a large file. The ledger may have
  // changed meanwhile, so the entry is looked up by id.
  Locked held = open_ledger(w.ledgers_, w.parts_.state_dir);
  auto index = held.find_id(w.parts_.id);
  if (!index) throw Error("capture reservation disappeared from storage ledger");
  // A streamed output whose name was taken while it was written was saved
  // under another one.
  Entry probe = held.entries()[*index];
  probe.path = target.native();
  DirCache cache;
  Tracked t = check_tracked(probe, cache);
  if (!t.status) throw Error(fmt::format("capture output disappeared: {}", target.string()));
  if (Identity::from_metadata(*t.status) != w.parts_.identity || t.status->size != w.written_ ||
      t.status->modified_ns != modified) {
    throw changed_externally(target);
  }
  // From here the entry describes a finished file: its size is final and nothing is reserved. The
  // journal is written before the lease goes; if journaling throws, the lease is still held.
  Entry& e = held.entry_mut(*index);
  e.path = target.native();
  e.bytes = w.written_;
  e.reserved = 0;
  e.lease.reset();
  e.sha256 = digest;
  e.modified_ns = modified;
  append_journal(held);
  w.release_lease();
}

// Gives the file its final name by a rename that refuses to replace an existing file, so a taken
// name is found by the rename itself and not by an earlier look.
void StorageWriter::publish() {
  const bool anchored = parts_.anchored && parts_.anchored->directory;
  if (anchored) output_directory::verify_anchor(*parts_.anchored->directory);
  const int dir = anchored ? parts_.anchored->directory->fd() : AT_FDCWD;
  // Inside an anchored folder names are relative to its descriptor.
  auto named = [&](const fs::path& p) { return anchored ? p.filename() : p; };
  int err = sys::rename_noreplace(dir, named(parts_.writing).c_str(), dir, named(parts_.target).c_str());
  if (err == 0) {
    published_ = true;
    return;
  }
  const fs::path wanted = parts_.target;
  if (err == EEXIST && recheck_) {
    // Something took the name while the recording or export was written;
    // what was written is kept whole under a name of its own.
    auto [stem, extension] = split_name(wanted.filename().native());
    // For clip.mp4 and an id starting with 1a2b3c4d the other name is clip-1a2b3c4d.mp4.
    fs::path other = wanted.parent_path() / fmt::format("{}-{}{}", stem, parts_.id.substr(0, 8), extension);
    // Renamed under the manager lock, so that no refresh in between takes
    // the other file at the entry's name for ours.
    Locked held = open_ledger(ledgers_, parts_.state_dir);
    err = sys::rename_noreplace(dir, named(parts_.writing).c_str(), dir, named(other).c_str());
    if (err == 0) {
      std::fprintf(stderr, "rudivedava: %s appeared while it was written; the output is saved as %s instead\n",
                   wanted.c_str(), other.c_str());
      // finish_confirm goes on with this path, so it has to change together with the ledger entry.
      parts_.target = other;
      published_ = true;
      if (auto index = held.find_id(parts_.id)) {
        held.entry_mut(*index).path = other.native();
        append_journal(held);
      }
      return;
    }
  }
  Error failure = err == EEXIST ? output_exists(wanted)
                                : Error::os(err).context(fmt::format(
                                      "cannot give capture {} its name; check directory permissions", wanted.string()));
  if (!recheck_) {
    // A whole-file save leaves nothing behind; its caller still has the bytes.
    failed_ = true;
    // A failing discard is swallowed so that the caller gets the naming error, which is the one to
    // act on.
    try {
      discard_output(*this);
    } catch (const Error&) {
    }
  }
  throw failure;
}

void finish_output(StorageWriter& w) { finish_confirm(w, false); }

void finish_kept(StorageWriter& w) { finish_confirm(w, true); }

// Checks ownership twice: first without the lock, where the file is hashed, then under it by
// identity, size and time, so the slow read does not hold up the ledger. A file that fails either
// check is not deleted.
void discard_output(StorageWriter& w) {
  if (w.finished_) return;
  const fs::path& file = w.location();
  bool ours = false;
  std::optional<std::uint64_t> modified;
  auto st = statefile::status(file, statefile::Follow::no);
  // The cheap comparisons run first, so a file that is plainly different is not read at all.
  if (st && st->is_regular() && Identity::from_metadata(*st) == w.parts_.identity && st->size == w.written_) {
    ours = file_sha256(file) == w.sha256();
    modified = st->modified_ns;
  }

  Locked held = open_ledger(w.ledgers_, w.parts_.state_dir);
  if (auto index = held.find_id(w.parts_.id)) {
    bool removed = false;
    Entry probe = held.entries()[*index];
    probe.path = file.native();
    if (ours) {
      DirCache cache;
      Tracked t = check_tracked(probe, cache);
      if (t.status && Identity::from_metadata(*t.status) == w.parts_.identity && t.status->size == w.written_ &&
          t.status->modified_ns == modified) {
        int rc;
        if (w.parts_.anchored) {
          // Checked right before the unlink, which then names the file relative to the folder's
          // descriptor.
          output_directory::verify_anchor(*w.parts_.anchored->directory);
          rc = ::unlinkat(w.parts_.anchored->directory->fd(), file.filename().c_str(), 0);
        } else {
          rc = ::unlink(file.c_str());
        }
        // Thrown before the entry is touched, so a file that could not be deleted is still in the
        // ledger.
        if (rc != 0) throw Error::os(errno);
        held.remove(*index);
        append_journal(held);
        removed = true;
      }
    }
    if (!removed) {
      // Not provably ours any more: keep the file and never delete it later;
      // one that never got its name is set aside under a name that says so.
      std::optional<fs::path> aside;
      // A published file keeps its name, and without a status there is nothing to move.
      if (!w.published_ && st) {
        const bool anchored = w.parts_.anchored && w.parts_.anchored->directory;
        aside = set_aside(file, w.parts_.target, w.parts_.id, anchored ? w.parts_.anchored->directory->fd() : AT_FDCWD,
                          held.entries());
      }
      // Clearing the reservation and the lease frees the room that was promised, while the entry
      // itself stays.
      Entry& e = held.entry_mut(*index);
      if (aside) e.path = aside->native();
      e.changed = true;
      e.reserved = 0;
      e.lease.reset();
      append_journal(held);
    }
  }
  // Also reached when the ledger has no entry for this id, so the lease file does not outlive the
  // writer's work.
  w.release_lease();
}

// ---- files ----------------------------------------------------------------------

fs::path capture_root() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME gives a path relative to the working directory.
  if (!home || !*home) return fs::path("Rudivedava");
  return fs::path(home) / "Rudivedava";
}

std::string file_sha256(const fs::path& path) {
  // A symbolic link as the last component is refused, and the open does not hang on a pipe that
  // has taken the file's name.
  sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) throw Error::os(errno);
  return sys::sha256_hex_of_fd(fd.get());
}

// The caller owns the returned descriptor and must close it. The name has to pass as a single
// component and the folder is verified before anything is opened.
int open_anchored_file(const output_directory::Directory& directory, std::string_view name) {
  output_directory::check_component(name);
  output_directory::verify_anchor(directory);
  std::string file(name);
  int fd = ::openat(directory.fd(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw Error::os(errno).context("open anchored staging file");
  return fd;
}

}  // namespace rudivedava::storage
