/*
 * Decides whether a new output of a given size may exist, then creates its temporary file, lease
 * and ledger entry. reserve checks the requested budget, opens the ledger, applies the saved
 * policy, resolves the target, makes sure it is new, lets make_room free budget or disk space, and
 * only then creates the file. The Locked ledger is held from its opening until reserve returns, so
 * the figures checked and the entry recorded belong to one critical section. create_writer and
 * save_bytes are thin callers that differ in how the reserved size was chosen.
 */
#include "storage/admission.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include "storage_identity/paths.hpp"
#include "storage/host.hpp"
#include "storage/namespaces.hpp"
#include "storage/retention.hpp"
#include "volumes/volumes.hpp"
#include "sys/fd.hpp"
#include "sys/scope.hpp"

namespace rudivedava::storage {

namespace fs = std::filesystem;

namespace {


// Saturates at UINT64_MAX, so a sum too large to represent reads as more than a disk can hold
// instead of wrapping round to a small number that would fit.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

std::string subject(std::uint64_t bytes, bool streaming) {
  return streaming ? fmt::format("the {} recording reservation", human_bytes(bytes))
                   : fmt::format("this {} file", human_bytes(bytes));
}

// Whether the disk's deletions stalled, and whether a stream is saving.
struct FloorCase {
  bool stalled = false;
  bool streaming = false;
};

// Passes human_bytes along with the raw counts, so the floor refusal writes its sizes in the same
// way as the other messages here.
Error floor_message(const fs::path& parent, std::uint64_t bytes, std::uint64_t available, std::uint64_t needed,
                    FloorCase c) {
  return Error(full_code,
               free_space::refusal(free_space::Save{.folder = parent.string(),
                                                    .bytes = bytes,
                                                    .free = available,
                                                    .needed = needed,
                                                    .stalled = c.stalled,
                                                    .streamed = c.streaming,
                                                    .text = &human_bytes}),
               Category::storage_full);
}

// Used only when retention may not delete. Expired age alone can lead here with both printed
// figures inside their limits, which is why the age note is appended.
Error limit_message(std::uint64_t usage, std::size_t files, const StoragePolicy& policy, bool age) {
  return Error(full_code,
               fmt::format("Storage full: {} allocated and {} retained files (limits: {}, {} files{}); enable "
                           "explicit --delete-oldest retention, remove old captures yourself, or raise "
                           "--max-space/--max-files (storage configure keeps them)",
                           human_bytes(usage), files, human_bytes(policy.max_bytes), policy.max_files,
                           age ? "; maximum age reached" : ""), Category::storage_full);
}

bool some_expired(std::span<const Entry> entries, std::uint64_t max_age) {
  std::uint64_t now = now_secs();
  for (const auto& e : entries) {
    // A creation time in the future counts as age 0, since the unsigned subtraction would
    // otherwise wrap to a huge age. The comparison is inclusive: with a limit of 3600, an entry
    // exactly 3600 seconds old has expired.
    if (is_removable(e) && (now > e.created ? now - e.created : 0) >= max_age) return true;
  }
  return false;
}

// Reserved bytes not yet written by live writers and namespaces on a disk.
std::uint64_t outstanding(std::span<const Entry> entries, std::optional<std::uint64_t> device) {
  // Free space reported by the disk does not yet show what admitted writers will still write. An
  // entry with 100 MiB reserved and 30 MiB written adds 70 MiB. Without a device, the entries of
  // all disks are counted.
  std::uint64_t sum = 0;
  for (const auto& e : entries) {
    if (!e.lease && !e.namespace_) continue;
    if (device && e.identity.device != *device) continue;
    // The test also guards the unsigned subtraction: an entry that holds at least its reservation
    // adds nothing.
    if (e.reserved > e.bytes) sum = sat_add(sum, e.reserved - e.bytes);
  }
  return sum;
}

void make_dirs(const fs::path& dir) {
  struct stat st {};
  // Returns for anything that exists, even a plain file; prepare_output checks afterwards that the
  // result is a directory.
  if (::stat(dir.c_str(), &st) == 0) return;
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // Each prefix is tried in turn, for /a/b first /, then /a, then /a/b. EEXIST is the normal
    // answer for the prefixes already there, and it also covers another process creating the same
    // directory meanwhile.
    if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) throw Error::os(errno);
  }
}

sys::Fd create_lease(const fs::path& path) {
  // O_EXCL makes an existing lease name an error, so two reservations cannot share one lease file.
  sys::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) throw Error::os(errno);
  if (sys::restart_interrupted([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) {
    // errno is copied before the close and the unlink, because either of them may overwrite it.
    int err = errno;
    fd.reset();
    ::unlink(path.c_str());
    throw Error::os(err);
  }
  return fd;
}

}  // namespace

// ---- disk space -------------------------------------------------------------------

std::optional<DiskSpace> disk_space(const fs::path& path, const Host& host) {
  if (host.disk) return host.disk(path);
  struct statvfs sv {};
  if (::statvfs(path.c_str(), &sv) != 0) return std::nullopt;
  // Block counts are in units of f_frsize, and are widened to 64 bits before the multiplication so
  // that large disks do not overflow a narrower type. f_bavail leaves out the blocks kept for
  // privileged users.
  return DiskSpace{static_cast<std::uint64_t>(sv.f_blocks) * sv.f_frsize,
                   static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize};
}

std::optional<std::uint64_t> free_bytes(const fs::path& path, const Host& host) {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  // Climbs until something exists, so a folder not yet created is measured on the disk it would
  // land on: for /data/new/clips with only /data present, /data is asked. The root is its own
  // parent, which ends the climb.
  for (;;) {
    if (statefile::status(p, statefile::Follow::yes)) break;
    fs::path up = p.parent_path();
    if (up == p || up.empty()) return std::nullopt;
    p = up;
  }
  auto space = disk_space(p, host);
  // A total of 0 is treated as no answer rather than as a full disk.
  if (!space || space->total == 0) return std::nullopt;
  return space->available;
}

// ---- paths ------------------------------------------------------------------------

PreparedOutput prepare_output(const fs::path& output) {
  const std::string& text = output.native();
  // Reads the bytes as unsigned, so the bytes of UTF-8 text from 0x80 up are not negative and do
  // not fall under the test for values below 32.
  for (unsigned char c : text) {
    if (c < 32 || c == 127) throw Error("capture output path must not contain control characters");
  }
  auto name = paths::last(text);
  if (!name || !paths::is_plain(*name)) throw Error("capture output must name a file");
  fs::path parent(paths::parent(text).value_or(""));
  // A bare file name has an empty parent, which means the current directory; /clip.mp4 yields /
  // and is left alone.
  if (parent.empty()) parent = ".";
  // Comes before make_dirs, so that when this check throws, no directory has been created on the
  // way.
  volumes::ensure_present(parent);
  try {
    make_dirs(parent);
  } catch (const Error& e) {
    throw e.context(
        fmt::format("cannot create capture directory {}; check permissions and free disk space", parent.string()));
  }
  char buf[PATH_MAX];
  // realpath needs an existing path, so it must follow make_dirs. The ledger compares paths as
  // text, and resolving links here gives two spellings of the same folder one form.
  if (!::realpath(parent.c_str(), buf)) throw Error::os(errno);
  fs::path canonical(buf);
  auto st = statefile::status(canonical, statefile::Follow::yes);
  if (!st || !st->is_directory()) throw Error("capture output parent is not a directory");
  return PreparedOutput{canonical, canonical / std::string(*name)};
}

int create_anchored_file(int directory_fd, std::string_view name) {
  output_directory::check_component(name);
  // openat needs a terminated string, which a string_view does not promise.
  std::string file(name);
  // Opens relative to the descriptor, so the file lands in the folder that was opened even if that
  // folder's path has since been renamed or replaced.
  int fd = ::openat(directory_fd, file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw Error::os(errno);
  return fd;
}

// ---- the admission loop -------------------------------------------------------

std::vector<Removal> make_room(Locked& held, const StoragePolicy& policy, std::uint64_t bytes, const fs::path& parent,
                               std::optional<std::uint64_t> device, bool streaming, const Host& host) {
  std::vector<Removal> deleted;
  bool age_counts = true;
  bool disk_pass_ran = false;
  bool any_pass_deleted = false;
  std::uint64_t previous_shortfall = 0;
  std::uint64_t deleted_on_disk = 0;
  for (;;) {
    // Read anew each round, because both the refresh and a deletion pass can change the ledger.
    auto entries = held.entries();
    std::uint64_t usage = total_allocated(entries);
    std::size_t files = entries.size();
    bool age = age_counts && policy.max_age_seconds && some_expired(entries, *policy.max_age_seconds);
    std::uint64_t after = 0;
    // The new output adds one file, so a count already equal to max_files is over the limit: with
    // a limit of 10, ten retained files leave no place. A sum that overflows also counts as over
    // budget.
    bool limit = files >= policy.max_files || __builtin_add_overflow(usage, bytes, &after) || after > policy.max_bytes;

    std::uint64_t shortfall = 0;
    std::uint64_t available = 0;
    std::uint64_t needed = 0;
    // Without disk figures the shortfall stays 0, and only the budget and age limits decide.
    if (auto space = disk_space(parent, host); space && space->total > 0) {
      available = space->available;
      // With 100 MiB still owed to other writers and a 50 MiB output, needed is 100 + 50 + 512 =
      // 662 MiB; 600 MiB available then gives a shortfall of 62 MiB.
      needed = free_space::with_floor(sat_add(outstanding(entries, device), bytes));
      shortfall = needed > available ? needed - available : 0;
    }

    if (shortfall == 0) {
      // Enough space ends the disk's stalled mark, even when a budget or age limit still keeps the
      // loop going.
      held.set_stalled(device, false);
      if (!age && !limit) return deleted;
    }
    if (!held.full_check_done()) {
      // Settles dead writers and vanished files before anything is refused or deleted.
      held.refresh(Locked::FullCheck::now);
      // Starts over because the refresh may have changed usage, file count and reservations, which
      // can make the refusal or the deletion needless.
      continue;
    }
    if (!policy.delete_oldest() && (age || limit)) throw limit_message(usage, files, policy, age);
    if (shortfall > 0) {
      if (disk_pass_ran) {
        // Compares the shortfall before and after the pass. If 1000 MiB were deleted and the
        // shortfall went from 600 to 550 MiB, the gain is 50 MiB; ten times that is less than
        // 1000, so the disk is marked stalled. A gain of at least a tenth does not mark it.
        std::uint64_t gained = previous_shortfall > shortfall ? previous_shortfall - shortfall : 0;
        std::uint64_t tenfold = 0;
        if (__builtin_mul_overflow(gained, 10u, &tenfold)) tenfold = UINT64_MAX;
        if (tenfold < deleted_on_disk) held.set_stalled(device, true);
      }
      // Read after the mark above may have been set, so the refusal below can already explain the
      // stall.
      const auto& stalled = held.stalled();
      bool is_stalled = device && std::find(stalled.begin(), stalled.end(), *device) != stalled.end();
      // One pass per call is the most that is spent on a disk shortage. A stalled disk gets none,
      // since deleting more captures there would lose them without gaining room.
      if (!policy.delete_oldest() || !device || disk_pass_ran || is_stalled) {
        throw floor_message(parent, bytes, available, needed, {.stalled = is_stalled, .streaming = streaming});
      }
    }
    PassResult pass = deletion_pass(held, policy, bytes, device, shortfall);
    // With no candidate left, another round would change nothing. A budget problem takes the
    // retention refusal even when the disk is short too.
    if (!pass.selected) {
      if (limit) throw retention_refusal(held, any_pass_deleted);
      throw floor_message(parent, bytes, available, needed, {.streaming = streaming});
    }
    if (shortfall > 0) {
      disk_pass_ran = true;
      // Kept for the next round, which measures the disk again and judges this pass by the
      // difference.
      previous_shortfall = shortfall;
      deleted_on_disk = pass.deleted_on_disk;
    }
    // A pass whose victims all turned out changed deleted nothing.
    if (pass.removed > 0) any_pass_deleted = true;
    deleted.insert(deleted.end(), std::make_move_iterator(pass.deleted.begin()), std::make_move_iterator(pass.deleted.end()));
    // Age asks for one pass at most. Later rounds go on only for the budget or the disk, so an
    // expired file that stays cannot keep the loop running.
    age_counts = false;
  }
}

// ---- admission ------------------------------------------------------------------

namespace {

// Creates the temporary file an output is written under, locked for as long
// as its writer lives. A temporary of the same name that nobody holds and
// that is empty was left by a reservation killed before it was recorded (it
// is made under the manager lock we hold, so every live one is in the
// ledger, whose refresh sets aside those of dead writers); it is removed.
sys::Fd create_writing(const fs::path& writing, const output_directory::OutputDirectory& anchored) {
  const std::string name = writing.filename().native();
  for (int attempt = 0;; ++attempt) {
    sys::Fd out;
    if (anchored) {
      out.reset(create_anchored_file(anchored->directory->fd(), name));
    } else {
      out.reset(::open(writing.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    }
    if (!out) {
      int err = errno;
      // Retries once at most, and only after the leftover was removed. Anchored creation never
      // gets here with a failure, because create_anchored_file throws.
      if (err == EEXIST && attempt == 0 && !anchored && statefile::remove_unheld(writing, 0)) continue;
      throw Error::os(err);
    }
    if (sys::restart_interrupted([&] { return ::flock(out.get(), LOCK_EX | LOCK_NB); }) != 0) throw Error::os(errno);
    return out;
  }
}

// Where a new output goes: its canonical parent, its path, and its name
// inside an anchored folder.
struct Target {
  fs::path parent;
  fs::path path;
  std::string name;
};
// The steps of reserve after the budgets: resolve the target, make sure it
// is new on disk and in the ledger, and (once room is made) create the file
// with its lease and journaled entry.
Target resolve_target(const fs::path& output, const output_directory::OutputDirectory& anchored);
void ensure_new(Locked& held, const fs::path& target);
StorageWriter create_output(Locked& held, const Target& t, std::uint64_t bytes,
                            const output_directory::OutputDirectory& anchored);

}  // namespace

StorageWriter reserve(Ledgers& ledgers, const fs::path& state_dir, const fs::path& output, const StoragePolicy& policy,
                      std::uint64_t bytes, const output_directory::OutputDirectory& anchored, Sizing sizing,
                      const Host& host) {
  const bool streaming = sizing == Sizing::streamed;
  policy.validate();
  // This also means that save_bytes refuses empty content, as its reservation is the content's
  // length.
  if (bytes == 0) throw Error("capture storage reservation must be positive");
  // Tested before the ledger is opened: an output larger than the whole budget cannot fit however
  // much is deleted, so it is refused without taking the lock.
  if (policy.max_bytes < bytes) {
    throw Error(full_code,
                fmt::format("Storage full: {} exceeds the {} budget; {}", subject(bytes, streaming),
                            human_bytes(policy.max_bytes),
                            streaming ? "lower --max-file-size or explicitly configure a larger storage budget"
                                      : "raise --max-space or the saved budget (storage configure --max-space)"), Category::storage_full);
  }

  Locked held = open_ledger(ledgers, state_dir);
  namespace_::guard_output(held.entries(), output);
  // The saved policy is read under the lock and combined with the requested one, so the size must
  // be tested again against the result.
  StoragePolicy effective = effective_policy(policy, read_policy(held.dir()));
  if (effective.max_bytes < bytes) {
    throw Error(full_code,
                fmt::format("Storage full: {} exceeds the configured {} global budget; {}", subject(bytes, streaming),
                            human_bytes(effective.max_bytes),
                            streaming ? "lower --max-file-size or explicitly configure a larger storage policy"
                                      : "raise it with storage configure --max-space"), Category::storage_full);
  }

  const Target t = resolve_target(output, anchored);
  ensure_new(held, t.path);
  // resolve_target has to come first, because it may create the parent whose device is looked up
  // here. Room is made before the new file exists, so the file is not counted among the entries.
  std::vector<Removal> deleted = make_room(held, effective, bytes, t.parent, device_of(t.parent), streaming, host);
  StorageWriter writer = create_output(held, t, bytes, anchored);
  writer.set_removed(std::move(deleted));
  return writer;
}

namespace {

Target resolve_target(const fs::path& output, const output_directory::OutputDirectory& anchored) {
  Target t;
  // An anchored folder is already open, so no directories are created and no path is resolved;
  // only the last component of the output is used, under the anchor's own path.
  if (anchored) {
    output_directory::verify_anchor(*anchored->directory);
    auto last = paths::last(output.native());
    if (!last) throw Error("capture output must name a file");
    t.name = std::string(*last);
    t.parent = anchored->path;
    t.path = anchored->path / t.name;
  } else {
    PreparedOutput prepared = prepare_output(output);
    t.parent = prepared.parent;
    t.path = prepared.target;
  }
  return t;
}

void ensure_new(Locked& held, const fs::path& target) {
  // Does not follow a final link, so a dangling symbolic link also counts as an existing output.
  auto existing = statefile::status(target, statefile::Follow::no);
  if (existing) throw output_exists(target);
  // Only ENOENT shows that the name is free. Another error, such as a denied directory, leaves
  // that unknown and is reported.
  if (existing.error().os_error() != ENOENT) {
    throw existing.error().context(
        fmt::format("capture output cannot be inspected: {}; check directory permissions", target.string()));
  }
  auto recorded = [&] {
    for (const auto& e : held.entries()) {
      if (e.path == target.native()) return true;
    }
    return false;
  };
  if (recorded()) {
    // The file is gone, but an entry may still name it: settle the ledger first.
    held.refresh(Locked::FullCheck::now);
    // The lambda reads the entries again, so a claim that outlives the refresh still blocks the
    // name.
    if (recorded()) throw output_exists(target);
  }
}

StorageWriter create_output(Locked& held, const Target& t, std::uint64_t bytes,
                            const output_directory::OutputDirectory& anchored) {
  const fs::path& parent = t.parent;
  const fs::path& target = t.path;
  std::string id = reservation_nonce();
  fs::path lease_path = held.dir() / lease_name(id);
  sys::Fd lease = create_lease(lease_path);
  // Until the writer holds the lease, a failure removes it again.
  sys::ScopeExit drop_lease([&] {
    lease.reset();
    ::unlink(lease_path.c_str());
  });

  // Written under a temporary name until it is whole (see writer.hpp).
  const fs::path writing = parent / writing_name(target.filename().native());
  sys::Fd out;
  try {
    out = create_writing(writing, anchored);
  } catch (const Error& e) {
    // A taken temporary name means another output is being written for this target, so it is
    // reported as the target existing.
    if (e.os_error() == EEXIST) throw output_exists(target);
    throw e.context(fmt::format(
        "cannot create capture output {}; check parent directory permissions, free disk space, and the storage "
        "limits",
        target.string()));
  }

  // Taken from the open descriptor, not from the path, so the identity is that of the file just
  // created even if the name changes hands.
  auto created = statefile::status(out.get());
  if (!created) throw created.error();
  Identity identity = Identity::from_metadata(*created);

  Entry entry;
  entry.id = id;
  entry.path = target.native();
  entry.base = parent.native();
  entry.identity = identity;
  entry.created = now_secs();
  // The full amount is recorded at once; together with the lease it makes outstanding() count the
  // unwritten part in later admissions.
  entry.reserved = bytes;
  entry.lease = lease_name(id);
  held.push(std::move(entry));
  try {
    // The writer is handed out only after the entry is journaled, so no output bytes are written
    // without a record.
    append_journal(held);
  } catch (const Error& e) {
    out.reset();
    if (!anchored) {
      // Only the empty file we just made goes; anything else stays.
      auto now = statefile::status(writing, statefile::Follow::no);
      // Identity and size are compared first, so a file that replaced ours, or one that holds
      // data, is left in place.
      if (now && Identity::from_metadata(*now) == identity && now->size == 0) ::unlink(writing.c_str());
    }
    if (anchored) {
      throw e.context(fmt::format("new empty export file {} remains without a confirmed storage record after the "
                                  "ledger failure; inspect this file before removing the export folder",
                                  writing.string()));
    }
    throw;
  }

  StorageWriter::Parts parts;
  parts.identity = identity;
  parts.state_dir = held.dir();
  parts.id = id;
  parts.target = target;
  parts.writing = writing;
  parts.lease_path = lease_path;
  parts.limit = bytes;
  parts.anchored = anchored;
  parts.output = std::move(out);
  parts.lease = std::move(lease);
  // The descriptor now belongs to the parts, and the guard would otherwise unlink the lease file
  // of a live writer.
  drop_lease.dismiss();
  return StorageWriter(held.ledgers(), std::move(parts));
}

}  // namespace

StorageWriter create_writer(Ledgers& ledgers, const fs::path& output, const StoragePolicy& policy,
                            std::uint64_t max_bytes, const Host& host) {
  // The whole max_bytes counts against the budget and the disk at admission, however short the
  // recording turns out.
  return reserve(ledgers, state_dir(), output, policy, max_bytes, nullptr, Sizing::streamed, host);
}

Saved save_bytes(Ledgers& ledgers, std::string_view bytes, const fs::path& output, const StoragePolicy& policy,
                 const Host& host) {
  // Reserves exactly the content's length, so the single write below uses the reservation up.
  StorageWriter writer = reserve(ledgers, state_dir(), output, policy, bytes.size(), nullptr, Sizing::whole_file, host);
  writer.write_all(bytes);
  std::string digest = writer.sha256();
  writer.finish_written();
  return Saved{digest, bytes.size(), writer.removed()};
}

}  // namespace rudivedava::storage
