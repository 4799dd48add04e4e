#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include "storage_identity/paths.hpp"
#include "storage/manager.hpp"
#include "storage/writer.hpp"
#include "sys/fd.hpp"

namespace rudivedava::storage {

namespace fs = std::filesystem;

namespace {

constexpr auto kFullCheckInterval = std::chrono::seconds(60);

std::optional<std::string> real_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

enum class Lease { alive, missing, unlocked };

// A lease is alive while some process holds its exclusive lock; we take the
// lock only for an instant and without waiting.
Lease test_lease(const fs::path& dir, const std::string& name, std::string_view context) {
  fs::path path = dir / name;
  try {
    check_bookkeeping_file(path, 0);
  } catch (const Error& e) {
    if (e.os_error() == ENOENT) return Lease::missing;
    throw;
  }
  sys::Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) {
    if (errno == ENOENT) return Lease::missing;
    throw Error::os(errno, std::string(context));
  }
  int rc = sys::restart_interrupted([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); });
  int err = errno;
  fd.reset();
  if (rc == 0) return Lease::unlocked;
  if (err == EWOULDBLOCK) return Lease::alive;
  throw Error::os(err, std::string(context));
}

void remove_quietly(const fs::path& path) { ::unlink(path.c_str()); }

// The file at the temporary name of a writer's output, in a folder that is
// still the one recorded.
struct Writing {
  fs::path path;
  FileStatus status;
  bool published = false;  // the output's name leads to the same file
};
std::optional<Writing> find_writing(const Entry& e) {
  auto real = real_path(e.base);
  if (!real || !paths::same(*real, e.base)) return std::nullopt;
  fs::path path = fs::path(e.base) / writing_name(fs::path(e.path).filename().native());
  auto st = statefile::status(path, statefile::Follow::no);
  if (!st || !st->is_regular()) return std::nullopt;
  auto named = statefile::status(e.path, statefile::Follow::no);
  bool published = named && Identity::from_metadata(*named) == Identity::from_metadata(*st);
  return Writing{std::move(path), *st, published};
}

}  // namespace

Tracked check_tracked(const Entry& entry, DirCache& cache) {
  auto parent = paths::parent(entry.path);
  if (entry.path.empty() || entry.path.front() != '/' || entry.base.empty() || entry.base.front() != '/' ||
      !parent || !paths::same(*parent, entry.base)) {
    throw Error("storage ledger path escaped its recorded directory");
  }
  auto st = statefile::status(entry.path, statefile::Follow::no);
  if (!st) {
    if (st.error().os_error() == ENOENT) return Tracked{};
    throw st.error().context("inspect retained capture " + entry.path);
  }
  if (!cache.contains(entry.base)) {
    char buf[PATH_MAX];
    if (!::realpath(entry.base.c_str(), buf)) throw Error::os(errno);
    if (!paths::same(buf, entry.base)) {
      throw Error(fmt::format("capture directory identity changed: {}; retention stopped", entry.base));
    }
    cache.insert(entry.base);
  }
  if (!st->is_regular()) {
    throw Error(fmt::format("tracked capture became a non-file: {}; retention stopped", entry.path));
  }
  return Tracked{*st};
}

namespace namespace_ {

bool identity_matches(const fs::path& path, const Identity& identity) {
  auto real = real_path(path.native());
  if (!real || !paths::same(*real, path.native())) return false;
  auto st = statefile::status(path, statefile::Follow::no);
  return st && st->is_directory() && Identity::from_metadata(*st) == identity;
}

}  // namespace namespace_

void Locked::sweep_leftovers() noexcept {
  // A lease or temporary of this folder nobody holds locked is what a killed
  // process left: reserve() creates and locks its lease, and write_private
  // its temporary, before anything names them, and both writers hold the
  // manager lock we hold now. Capture files are never touched here.
  try {
    DIR* d = ::opendir(dir_.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* ent = ::readdir(d)) {
      std::string_view name = ent->d_name;
      if (is_lease_name(name) || is_temporary_name(name)) names.emplace_back(name);
    }
    ::closedir(d);
    for (const auto& name : names) {
      bool lease = is_lease_name(name);
      if (lease && std::find(live_leases_.begin(), live_leases_.end(), name) != live_leases_.end()) continue;
      if (lease && std::any_of(ledger_.entries.begin(), ledger_.entries.end(),
                               [&](const Entry& e) { return e.lease == name; })) {
        continue;  // the refresh decides about named leases
      }
      // Leases are empty; a file with content is not one of ours.
      statefile::remove_unheld(dir_ / name, lease ? std::optional<std::uint64_t>(0) : std::nullopt);
    }
  } catch (...) {
    // Best effort: a leftover only keeps its name taken.
  }
}

void Locked::settle_interrupted_deletions() {
  if (!deletion_interrupted_) return;
  for (const auto& id : deletion_named_) {
    auto index = find_id(id);
    if (!index) continue;
    // Only a file that is gone is decided here; one still present stays as
    // recorded, for the full check and retention's own verification to judge.
    auto st = statefile::status(ledger_.entries[*index].path, statefile::Follow::no);
    if (!st && st.error().os_error() == ENOENT) remove(*index);
  }
  deletion_named_.clear();
  deletion_interrupted_ = false;
}

void Locked::refresh(FullCheck full_check) {
  auto now = std::chrono::steady_clock::now();
  if (!last_full_check_) last_full_check_ = now;
  bool full = !full_check_done_ && (full_check == FullCheck::now || now - *last_full_check_ >= kFullCheckInterval);
  consistent_ = false;
  settle_interrupted_deletions();
  live_leases_.clear();

  DirCache cache;
  std::vector<std::size_t> removals;
  for (std::size_t i = 0; i < ledger_.entries.size(); ++i) {
    Entry& e = ledger_.entries[i];
    bool touched = false;

    if (e.namespace_) {
      NamespaceRecord& ns = *e.namespace_;
      bool parent_intact = namespace_::identity_matches(e.base, ns.parent_identity);
      bool confirmed = parent_intact;
      if (ns.phase != Phase::pending) {
        auto st = statefile::status(e.path, statefile::Follow::no);
        confirmed = st && st->is_directory() && Identity::from_metadata(*st) == e.identity && parent_intact;
      }
      if (!confirmed && !ns.uncertain) {
        ns.uncertain = true;
        touched = true;
      }
      if (e.lease) {
        if (test_lease(dir_, *e.lease, "inspect task namespace liveness") == Lease::alive) {
          live_leases_.push_back(*e.lease);
          if (touched) touched_.push_back(e.id);
          continue;
        }
        remove_quietly(dir_ / *e.lease);
        e.lease.reset();
        if (ns.phase != Phase::retained) ns.uncertain = true;
        touched = true;
      }
      if (ns.phase == Phase::pending && parent_intact) {
        auto st = statefile::status(e.path, statefile::Follow::no);
        if (!st && st.error().os_error() == ENOENT) {
          removals.push_back(i);
          continue;
        }
      }
      if (touched) touched_.push_back(e.id);
      continue;
    }

    if (!full && !e.lease) continue;
    Tracked t = check_tracked(e, cache);
    // A writer's file has its temporary name until it is whole.
    std::optional<Writing> writing;
    if (e.lease) writing = find_writing(e);
    if (writing && !writing->published) t.status = writing->status;
    if (t.status) {
      if (Identity::from_metadata(*t.status) != e.identity && !e.changed) {
        e.changed = true;
        touched = true;
      }
      if (!e.lease && (t.status->size != e.bytes || t.status->modified_ns != e.modified_ns) && !e.changed) {
        e.changed = true;
        touched = true;
      }
    }
    std::uint64_t now_bytes = t.status ? t.status->size : 0;
    if (now_bytes != e.bytes) {
      e.bytes = now_bytes;
      if (!e.lease) touched = true;  // a live writer's size is kept in memory only
    }
    Lease lease = Lease::missing;
    if (e.lease) {
      lease = test_lease(dir_, *e.lease, "inspect capture reservation lease");
      if (lease == Lease::alive) {
        live_leases_.push_back(*e.lease);
        if (touched) touched_.push_back(e.id);
        continue;
      }
    }
    std::optional<std::string> dead_lease = e.lease;
    if (writing && writing->published) {
      // Killed right after naming its file: the old name is a second link.
      ::unlink(writing->path.c_str());
    } else if (writing && writing->status.size == 0 && Identity::from_metadata(writing->status) == e.identity) {
      // Nothing was written yet: the file goes with its reservation.
      if (::unlink(writing->path.c_str()) == 0) t.status.reset();
    } else if (writing) {
      // Never finished: kept, and never again under a name it would bear whole.
      if (auto aside = set_aside(writing->path, e.path, e.id, AT_FDCWD, ledger_.entries)) {
        e.path = aside->native();
      } else {
        e.path = writing->path.native();
      }
      touched = true;
    }
    if (!t.status) {
      removals.push_back(i);
    } else if (e.lease) {
      // The writer is gone: keep its file, but never as ours to delete.
      e.reserved = 0;
      e.lease.reset();
      e.changed = true;
      e.sha256.reset();
      e.modified_ns = t.status->modified_ns;
      touched = true;
    }
    if (dead_lease && lease == Lease::unlocked) remove_quietly(dir_ / *dead_lease);
    if (touched && t.status) touched_.push_back(e.id);
  }

  for (auto it = removals.rbegin(); it != removals.rend(); ++it) remove(*it);
  if (full) {
    last_full_check_ = std::chrono::steady_clock::now();
    full_check_done_ = true;
  }
  consistent_ = true;
  append_journal(*this);
}

}  // namespace rudivedava::storage
