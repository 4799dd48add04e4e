#include "storage/writer.hpp"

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

// ---- StorageWriter ------------------------------------------------------------

StorageWriter::StorageWriter(Ledgers& ledgers, Parts parts) : ledgers_(ledgers), parts_(std::move(parts)) {
  try {
    digest_.emplace();
  } catch (const Error&) {
    // Without a digest nothing could be confirmed; fail every write.
    failed_ = true;
  }
}

StorageWriter::StorageWriter(StorageWriter&& o) noexcept
    : ledgers_(o.ledgers_),
      parts_(std::move(o.parts_)),
      written_(o.written_),
      digest_(std::move(o.digest_)),
      recheck_(o.recheck_),
      failed_(o.failed_),
      finished_(std::exchange(o.finished_, true)),
      removed_(std::move(o.removed_)) {}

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

void StorageWriter::release_lease() noexcept {
  finished_ = true;
  parts_.lease.reset();
  ::unlink(parts_.lease_path.c_str());
}

std::size_t StorageWriter::write(const void* data, std::size_t size) {
  if (failed_) throw Error("capture writer stopped after an earlier storage failure");
  std::uint64_t after = 0;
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
  written_ += static_cast<std::uint64_t>(n);
  try {
    digest_->update(data, static_cast<std::size_t>(n));
  } catch (const Error&) {
    failed_ = true;
    throw;
  }
  return static_cast<std::size_t>(n);
}

void StorageWriter::write_all(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    std::size_t n = write(p, size);
    if (n == 0) throw Error("failed to write whole buffer");
    p += n;
    size -= n;
  }
}

std::string StorageWriter::sha256() const {
  if (!digest_) throw Error(sys::sha256_failed_code, "SHA-256 digest failed");
  return digest_->hex();
}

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
  failed_ = true;
  close_output();
  try {
    discard_output(*this);
  } catch (...) {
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

// 0 or the system error of flushing the folder that holds the output.
int flush_folder(const StorageWriter::Parts& parts) {
  fs::path folder = parts.target.parent_path();
  if (folder.empty()) folder = ".";
  int fd = parts.anchored && parts.anchored->directory
               ? ::dup(parts.anchored->directory->fd())
               : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = flush_error_of(fd);
  ::close(fd);
  return error;
}

}  // namespace

void finish_confirm(StorageWriter& w, bool keep_partial) {
  if (w.finished_) return;
  const fs::path& target = w.parts_.target;
  if (sys::Fd fd = std::move(w.parts_.output)) {
    int flush_error = flush_error_of(fd.get());
    fd.reset();
    // The full flush covers the folder too: a power loss must not take the
    // new file's name away after the ledger has confirmed it.
    if (!flush_error) flush_error = flush_folder(w.parts_);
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

  auto st = statefile::status(target, statefile::Follow::no);
  if (!st) throw st.error().context(fmt::format("capture output disappeared: {}", target.string()));
  if (!st->is_regular() || Identity::from_metadata(*st) != w.parts_.identity || st->size != w.written_) {
    throw changed_externally(target);
  }
  std::optional<std::uint64_t> modified = st->modified_ns;
  std::string digest = w.sha256();
  if (w.recheck_ && file_sha256(target) != digest) {
    throw Error(fmt::format("capture content changed externally; preserving {} without enabling retention deletion",
                            target.string()));
  }

  Locked held = open_ledger(w.ledgers_, w.parts_.state_dir);
  auto index = held.find_id(w.parts_.id);
  if (!index) throw Error("capture reservation disappeared from storage ledger");
  DirCache cache;
  Tracked t = check_tracked(held.entries()[*index], cache);
  if (!t.status) throw Error(fmt::format("capture output disappeared: {}", target.string()));
  if (Identity::from_metadata(*t.status) != w.parts_.identity || t.status->size != w.written_ ||
      t.status->modified_ns != modified) {
    throw changed_externally(target);
  }
  Entry& e = held.entry_mut(*index);
  e.bytes = w.written_;
  e.reserved = 0;
  e.lease.reset();
  e.sha256 = digest;
  e.modified_ns = modified;
  append_journal(held);
  w.release_lease();
}

void finish_output(StorageWriter& w) { finish_confirm(w, false); }

void finish_kept(StorageWriter& w) { finish_confirm(w, true); }

void discard_output(StorageWriter& w) {
  if (w.finished_) return;
  const fs::path& target = w.parts_.target;
  bool ours = false;
  std::optional<std::uint64_t> modified;
  auto st = statefile::status(target, statefile::Follow::no);
  if (st && st->is_regular() && Identity::from_metadata(*st) == w.parts_.identity && st->size == w.written_) {
    ours = file_sha256(target) == w.sha256();
    modified = st->modified_ns;
  }

  Locked held = open_ledger(w.ledgers_, w.parts_.state_dir);
  if (auto index = held.find_id(w.parts_.id)) {
    bool removed = false;
    if (ours) {
      DirCache cache;
      Tracked t = check_tracked(held.entries()[*index], cache);
      if (t.status && Identity::from_metadata(*t.status) == w.parts_.identity && t.status->size == w.written_ &&
          t.status->modified_ns == modified) {
        int rc;
        if (w.parts_.anchored) {
          output_directory::verify_anchor(*w.parts_.anchored->directory);
          rc = ::unlinkat(w.parts_.anchored->directory->fd(), target.filename().c_str(), 0);
        } else {
          rc = ::unlink(target.c_str());
        }
        if (rc != 0) throw Error::os(errno);
        held.remove(*index);
        append_journal(held);
        removed = true;
      }
    }
    if (!removed) {
      // Not provably ours any more: keep the file and never delete it later.
      Entry& e = held.entry_mut(*index);
      e.changed = true;
      e.reserved = 0;
      e.lease.reset();
      append_journal(held);
    }
  }
  w.release_lease();
}

// ---- files ----------------------------------------------------------------------

fs::path capture_root() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fs::path("Rudivedava");
  return fs::path(home) / "Rudivedava";
}

std::string file_sha256(const fs::path& path) {
  sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) throw Error::os(errno);
  return sys::sha256_hex_of_fd(fd.get());
}

int open_anchored_file(const output_directory::Directory& directory, std::string_view name) {
  output_directory::check_component(name);
  output_directory::verify_anchor(directory);
  std::string file(name);
  int fd = ::openat(directory.fd(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw Error::os(errno).context("open anchored staging file");
  return fd;
}

}  // namespace rudivedava::storage
