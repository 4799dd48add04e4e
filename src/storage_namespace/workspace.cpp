/*
 * Takes over ledger entries that hold a task namespace, then copies or removes the directory
 * behind them. A listing locks a lease file for each entry it accepts and hands back a shared
 * object; copies and removals of that namespace work on the object under its mutex. Removal runs
 * in two halves, the proof first and the ledger entry second, with the stored receipt between
 * them, so a failed release can be repeated without removing the files again. A copy checks sizes
 * and budget before it creates the destination folder.
 */
#include "storage_namespace/workspace.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "storage/admission.hpp"
#include "storage_identity/paths.hpp"
#include "storage/manager.hpp"
#include "storage/namespaces.hpp"
#include "storage/state.hpp"
#include "storage/writer.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::storage::namespace_ {

namespace fs = std::filesystem;
using output_directory::Directory;
using output_directory::OutputDirectory;

namespace {

constexpr const char* kProbeName = ".anchor-probe";
// Large pieces: a database of gigabytes is read and written in a few
// thousand calls, not a few hundred thousand.
constexpr std::size_t kCopyPiece = 1u << 20;

// Read from the open descriptor, not the path, so the answer stays with the opened directory even
// if its name is moved or reused.
Identity held_identity(const Directory& directory) {
  auto st = statefile::status(directory.fd());
  if (!st) throw std::move(st).error();
  return Identity::from_metadata(*st);
}

// The lease file of an entry, created empty or reopened when a refresh left
// it, then locked for this process.
sys::Fd take_lease(const fs::path& path) {
  // O_EXCL tells a new lease file from one left behind. Only the latter goes through
  // check_bookkeeping_file before it is opened without O_CREAT; O_NOFOLLOW refuses a symbolic link
  // in both cases.
  sys::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    if (errno != EEXIST) throw Error::os(errno, "create workspace recovery lease " + path.string());
    check_bookkeeping_file(path, 0);
    fd.reset(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) throw Error::os(errno, "open workspace recovery lease " + path.string());
  }
  // The lock belongs to this open descriptor, so the returned Fd must live as long as the claim.
  // LOCK_NB turns a lease held elsewhere into an error at once; waiting would stall the listing
  // while it holds the ledger.
  if (sys::restart_interrupted([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) {
    throw Error::os(errno).context("another recovery owns this workspace");
  }
  return fd;
}

// Takes one namespace entry over, or throws why it cannot be.
RecoveredRef take_over(Locked& held, std::size_t index) {
  const Entry& e = held.entries()[index];
  const NamespaceRecord& ns = *e.namespace_;
  // The refusals come before anything is changed: until take_lease below, a throw leaves both the
  // entry and the lease file as they were.
  if (e.lease) throw Error("This workspace is still owned by a running session.");
  if (ns.phase == Phase::pending) throw Error("Workspace publication did not finish; reservation retained for review.");
  if (!identity_matches(e.base, ns.parent_identity)) {
    throw Error("The original workspace parent changed; reservation retained.");
  }
  // The probe name is never created: it only makes the namespace directory
  // itself the approved root, so the anchor is that directory.
  output_directory::PlannedFolder planned = output_directory::anchor_root(fs::path(e.path) / kProbeName, fs::path(e.path));
  // Exactly the probe name may be missing. Another pending component would mean that part of the
  // recorded path no longer exists, and a different anchor path would mean that the anchor is not
  // the recorded directory.
  if (planned.pending != std::vector<std::string>{kProbeName} ||
      !paths::same(planned.anchor->path().native(), e.path)) {
    throw Error("retained namespace ancestry changed");
  }
  output_directory::verify_anchor(*planned.anchor);
  auto st = statefile::status(planned.anchor->fd());
  if (!st) throw std::move(st).error();
  if (Identity::from_metadata(*st) != e.identity) {
    throw Error("The original workspace directory changed; reservation retained.");
  }
  // Any permission bit for group or others refuses the workspace: 0700 passes, while 0750 leaves
  // 050 under the mask and is refused.
  if (st->uid != ::geteuid() || (st->mode & 077) != 0) {
    throw Error("Retained workspace must remain private to its owner.");
  }
  const fs::path lease_path = held.dir() / lease_name(e.id);
  sys::Fd lease = take_lease(lease_path);
  const std::string id = e.id;
  // The entry names its lease before the journal is written, so that the record on disk includes
  // it. If writing fails, the name is taken back in memory, or later work under this ledger would
  // see an owner that was never recorded.
  held.entry_mut(index).lease = lease_name(id);
  try {
    append_journal(held);
  } catch (...) {
    held.entry_mut(index).lease.reset();
    throw;
  }
  auto directory = std::make_shared<const output_directory::OutputDirectoryData>(
      output_directory::OutputDirectoryData{fs::path(e.path), planned.anchor});
  RetainedNamespaceLease::Parts parts{held.dir(), id, lease_path, std::move(directory), ns.cap, std::move(lease), true};
  return std::make_shared<RecoveredNamespace>(std::make_shared<RetainedNamespaceLease>(held.ledgers(), std::move(parts)));
}

void check_namespace_path(const std::string& path) {
  if (path.empty() || path.front() != '/') throw Error("task namespace must be absolute");
  if (!utf8::is_valid(path)) throw Error("task namespace requires UTF-8");
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string_view part(path.data() + i, j - i);
    bool ordinary = part != "." && part != "..";
    // Bytes are compared unsigned, so the bytes of a multi-byte UTF-8 character, all 0x80 or
    // above, are not mistaken for control characters. Empty parts are let through: "/a//b/" is
    // accepted, "/a/b:c" is not.
    for (unsigned char c : part) ordinary = ordinary && c != ':' && c >= 0x20;
    if (!part.empty() && !ordinary) {
      throw Error("task namespace path requires ordinary components without colons or control characters");
    }
    i = j + 1;
  }
}

// The receipt must name the lease's own directory.
void check_receipt(const RemovalReceipt& receipt, const RetainedNamespaceLease& lease) {
  if (receipt.directory != lease.directory()->directory || !paths::same(receipt.path.native(), lease.directory()->path.native())) {
    throw Error("task namespace removal receipt belongs to another reservation");
  }
}

void remove_files_locked(RecoveredNamespace& recovered) {
  // The caller holds recovered.mutex. A stored receipt means that the directory is already proved
  // gone, and verifying the lease's directory again could then only fail.
  if (recovered.receipt) return;
  const LeaseRef& lease = recovered.lease();
  OutputDirectory directory = lease->verify();
  const std::string path = directory->path.native();
  check_namespace_path(path);
  dataset::task::BudgetRef budget = dataset::task::TaskExtentBudget::create(lease->cap());
  if (!utf8::is_valid(path)) throw Error("workspace path requires UTF-8");
  auto st = statefile::status(directory->directory->fd());
  if (!st) throw std::move(st).error();
  if (!st->is_directory()) throw Error("original namespace anchor is not a directory");
  rudivedava_task_namespace* native_ns = nullptr;
  dataset::task::create_namespace(path.c_str(), static_cast<std::int64_t>(st->device), st->inode, *budget, &native_ns);
  if (native_ns == nullptr) throw Error("missing recovery namespace");
  dataset::task::TaskDataset context(
      dataset::task::TaskDataset::Parts{std::nullopt, lease, directory, budget, native_ns, nullptr});
  // Stored only when the whole proof has succeeded. After a failure there is no receipt, so the
  // next call starts again from the lease check.
  recovered.receipt = prove_removal(context);
}

void release_reservation_locked(RecoveredNamespace& recovered) {
  const RemovalReceipt& receipt = *recovered.receipt;
  RetainedNamespaceLease& lease = *recovered.lease();
  check_receipt(receipt, lease);
  if (lease.released()) return;
  Locked held = open_ledger(lease.ledgers(), lease.state_dir());
  auto entries = held.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // An entry that is no longer in the ledger is not an error: the loop finds nothing and the
    // lease is still marked released below.
    if (entries[i].id != lease.id()) continue;
    // The reservation is checked again under the ledger just before its entry goes. The loop stops
    // after the removal because positions counted earlier no longer hold.
    verify_reservation(lease, entries);
    held.remove(i);
    append_journal(held);
    break;
  }
  // Reached only after the journal is written. If that write throws, the lease stays unreleased
  // and its file stays in place, so a repeated removal comes back here with the receipt it already
  // has.
  lease.mark_released();
  ::unlink(lease.lease_path().c_str());
}

// Opens a workspace file through the namespace's descriptor and checks it.
std::optional<WorkspaceFile> open_workspace_file(const Directory& directory, const char* name, bool required,
                                                 std::uint64_t cap) {
  int raw = -1;
  try {
    raw = open_anchored_file(directory, name);
  } catch (const Error& e) {
    // Only a missing optional file counts as absent. Other failures, such as a refused permission,
    // are passed on, so a log that exists but cannot be read never leads to a copy without it.
    if (!required && e.os_error() == ENOENT) return std::nullopt;
    throw;
  }
  sys::Fd fd(raw);
  // The checks read the open descriptor, so they describe the very file that is copied later,
  // whatever happens to its name.
  auto st = statefile::status(fd.get());
  if (!st) throw std::move(st).error();
  if (!st->is_regular()) throw Error("Retained database is not a regular file.");
  if (st->nlink != 1) throw Error("Retained database has additional links.");
  if (st->size > cap) throw Error("Workspace files exceed their reservation; copy refused.");
  return WorkspaceFile{name, std::move(fd), st->size};
}

}  // namespace

std::vector<NamespaceRecovery> list_workspaces(Ledgers& ledgers) {
  Locked held = open_ledger(ledgers, state_dir());
  std::vector<NamespaceRecovery> out;
  for (std::size_t i = 0; i < held.entries().size(); ++i) {
    const Entry& e = held.entries()[i];
    if (!e.namespace_) continue;
    NamespaceRecovery record{e.id, e.path, std::nullopt, e.namespace_->cap, nullptr};
    // A namespace that cannot be taken over is still listed, with the reason as its error, and the
    // loop goes on to the next one. The ledger stays open throughout, so positions remain valid
    // while take_over edits entries in place.
    try {
      record.recovered = take_over(held, i);
    } catch (const Error& failure) {
      record.error = failure.text();
    }
    out.push_back(std::move(record));
  }
  return out;
}

void remove_files(RecoveredNamespace& recovered) {
  std::lock_guard lock(recovered.mutex);
  remove_files_locked(recovered);
}

void remove_workspace(RecoveredNamespace& recovered) {
  std::lock_guard lock(recovered.mutex);
  // Both halves run under one hold of the mutex. Calling remove_files here would lock the same
  // non-recursive mutex twice.
  remove_files_locked(recovered);
  release_reservation_locked(recovered);
}

RemovalReceipt prove_removal(dataset::task::TaskDataset& context) {
  if (!context.lease()) throw Error("this task namespace has no retained reservation");
  // The mark is set only after the native call has passed its check, so a proof that fails further
  // down can be tried again on the same context without a second native removal.
  if (!context.namespace_removed()) {
    context.close();
    const dataset::TaskNative& native = context.budget()->functions();
    char* error = nullptr;
    std::int32_t result = native.namespace_remove(context.native_namespace(), &error);
    dataset::task::check(native, result, error);
    context.mark_namespace_removed();
  }
  dataset::task::Usage usage = context.budget()->usage();
  if (usage.used != 0 || usage.uncertain_files != 0 || usage.closed != 0) {
    throw Error("task namespace removal cannot prove that all native extents are released");
  }
  const OutputDirectory& directory = context.directory();
  const output_directory::DirectoryRef& held = directory->directory;
  if (!held->parent()) throw Error("namespace has no parent anchor");
  output_directory::verify_anchor(*held->parent());
  const char* replaced = "task namespace name remains or was replaced; storage reservation retained";
  // Only ENOENT counts as gone. A link or a new directory under the name fails the proof, and so
  // does a status error that leaves the question open.
  auto gone = [&] {
    auto st = statefile::status(directory->path, statefile::Follow::no);
    return !st && st.error().os_error() == ENOENT;
  };
  if (!gone()) throw Error(replaced);
  auto st = statefile::status(held->fd());
  if (!st) throw std::move(st).error();
  if (!st->is_directory()) throw Error("original namespace anchor is not a directory");
  const Identity before = Identity::from_metadata(*st);
  const std::string marker = ".rudivedava-unlink-proof-" + reservation_nonce();
  // A missing name does not prove removal, since the directory may have been renamed. Creating an
  // entry through the held descriptor settles it: success means that the directory still lives, so
  // the marker is taken away and the proof fails; a removed directory answers ENOENT.
  if (::mkdirat(held->fd(), marker.c_str(), 0700) == 0) {
    if (::unlinkat(held->fd(), marker.c_str(), AT_REMOVEDIR) != 0) {
      throw Error::os(errno).context("cannot remove live-directory proof marker; storage reservation retained");
    }
    throw Error("original task namespace still exists; storage reservation retained");
  }
  // Other errors, such as a full disk or a refused permission, say nothing about whether the
  // directory exists, so they keep the reservation.
  if (errno != ENOENT) {
    throw Error(fmt::format("cannot prove original task namespace removal; storage reservation retained: {}",
                            std::strerror(errno)));
  }
  if (held_identity(*held) != before) {
    throw Error("original task namespace identity changed; storage reservation retained");
  }
  // The parent and the name are checked a second time because either could have changed while the
  // marker was tried.
  output_directory::verify_anchor(*held->parent());
  if (!gone()) throw Error(replaced);
  return RemovalReceipt{directory->path, held};
}

void copy_workspace(RecoveredNamespace& recovered, const fs::path& destination, const StoragePolicy& policy) {
  std::lock_guard lock(recovered.mutex);
  if (recovered.receipt) throw Error("Workspace was already removed.");
  const RetainedNamespaceLease& lease = *recovered.lease();
  lease.verify();
  output_directory::PlannedFolder planned = output_directory::anchor_root(destination, std::nullopt);
  const Directory& source = *lease.directory()->directory;
  output_directory::verify_anchor(source);

  std::vector<WorkspaceFile> files;
  // Dereferencing is sound because a required file is either returned or reported by a throw.
  files.push_back(*open_workspace_file(source, kDatabaseFile, true, lease.cap()));
  std::uint64_t total = files[0].size;
  if (auto log = open_workspace_file(source, kLogFile, false, lease.cap())) {
    if (__builtin_add_overflow(total, log->size, &total)) throw Error("Workspace copy size overflow");
    // Each file passed the cap alone, but the sum must pass too: with a cap of 100, a database of
    // 70 and a log of 40 are refused at 110.
    if (total > lease.cap()) throw Error("Workspace files exceed their reservation; copy refused.");
    files.push_back(std::move(*log));
  }
  {
    // The budget is checked before the folder is created, so a copy that cannot fit leaves nothing
    // behind. The scope lets go of the ledger before copy_files makes its own reservations.
    Locked held = open_ledger(lease.ledgers(), lease.state_dir());
    guard_output(held.entries(), destination);
    StoragePolicy effective = effective_policy(policy, read_policy(held.dir()));
    std::uint64_t in_use = total_allocated(held.entries());
    // Unsigned subtraction would wrap when usage is above a lowered limit: a limit of 100 with 120
    // in use must give 0, not a huge number.
    std::uint64_t room = effective.max_bytes > in_use ? effective.max_bytes - in_use : 0;
    if (room < total) {
      throw Error(full_code, fmt::format("Storage full: workspace copy needs {} additional bytes.", total),
                  Category::storage_full);
    }
    // Each copied file needs its own entry: 9 entries and 2 files make 11, which a limit of 10
    // refuses.
    if (effective.max_files < held.entries().size() + files.size()) {
      throw Error(full_code, "Storage full: workspace copy exceeds the file limit.", Category::storage_full);
    }
  }
  OutputDirectory folder = output_directory::create_folder(std::move(planned));
  try {
    copy_files(lease.ledgers(), files, source, folder, lease.state_dir(), policy);
  } catch (const Error& e) {
    throw e.context(
        fmt::format("Workspace copy at {} may be incomplete; inspect it before retrying.", destination.string()));
  }
}

void copy_files(Ledgers& ledgers, std::vector<WorkspaceFile>& files, const Directory& source,
                const OutputDirectory& destination, const fs::path& state_dir, const StoragePolicy& policy) {
  std::vector<StorageWriter> writers;
  writers.reserve(files.size());
  std::vector<char> piece(kCopyPiece);
  char* buffer = piece.data();
  for (auto& file : files) {
    output_directory::verify_anchor(source);
    // At least one byte is reserved, so an empty log still gets a reservation that is not zero.
    writers.push_back(
        reserve(ledgers, state_dir, destination->path / file.name, policy, std::max<std::uint64_t>(file.size, 1),
                destination));
    StorageWriter& writer = writers.back();
    std::uint64_t copied = 0;
    while (copied < file.size) {
      // A file of 2.5 MiB asks for 1 MiB, 1 MiB and 0.5 MiB; short reads only add rounds. Bytes
      // past the recorded size are never asked for, so the writer stays within its reservation.
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyPiece, file.size - copied));
      std::size_t got = sys::read_some(file.fd.get(), buffer, want);
      if (got == 0) break;
      writer.write_all(buffer, got);
      copied += got;
    }
    auto after = statefile::status(file.fd.get());
    if (!after) throw std::move(after).error();
    // A source that shrank ends the loop early and leaves copied too small; one that grew shows in
    // the second status. A rewrite that keeps the size is not noticed here.
    if (copied != file.size || after->size != file.size) throw Error("Retained database changed while copying.");
    file.fd.reset();
  }
  // Each file was written whole, in one pass, by this writer from a source
  // it checked after the pass: confirmed as a saved still is, without
  // reading a copy of up to the workspace's size back (retention still
  // compares the digest before it removes one).
  for (auto& writer : writers) writer.finish_written();
}

}  // namespace rudivedava::storage::namespace_
