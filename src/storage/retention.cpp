/*
 * Makes room by deleting finished captures, oldest first. deletion_pass chooses victims from the
 * ledger's figures alone and deletes nothing if the whole choice would not be enough. Otherwise
 * verify_victim checks each file on disk again before unlinking it, so a pass may remove fewer
 * files than it chose. Both need the held ledger, whose indices shift with each removal.
 * retention_refusal words the error for the case where no room can be made.
 */
#include "storage/retention.hpp"

#include <algorithm>
#include <cerrno>
#include <numeric>

#include <unistd.h>

#include <fmt/format.h>

#include "storage/writer.hpp"

namespace rudivedava::storage {

namespace {

// Victims taken only for their age, at most this many per pass.
constexpr std::size_t kAgeBatch = 32;

// Stops at 0 instead of wrapping, so a capture dated ahead of the clock has age 0.
std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

bool same_record(const FileStatus& st, const Entry& e) {
  return Identity::from_metadata(st) == e.identity && st.size == e.bytes && st.modified_ns == e.modified_ns;
}

}  // namespace

// Drops the entry when the file is gone or deleted, after which index no longer names it. A file
// that fails a comparison stays on disk, and its entry is marked changed.
Victim verify_victim(Locked& held, std::size_t index) {
  const Entry& e = held.entries()[index];
  DirCache first_cache;
  Tracked t = check_tracked(e, first_cache);
  if (!t.status) {
    held.remove(index);
    return Victim::gone;
  }
  if (is_removable(e) && same_record(*t.status, e)) {
    // The dereference relies on is_removable accepting only entries with a recorded hash.
    if (file_sha256(e.path) == *e.sha256) {
      // Hashing takes time, so the file is checked again. A fresh cache is needed because
      // check_tracked does not resolve a folder again once it is cached.
      DirCache second_cache;
      Tracked again = check_tracked(e, second_cache);
      if (!again.status) throw Error("capture disappeared during retention verification");
      if (!same_record(*again.status, e)) throw Error("capture changed during retention verification; deletion stopped");
      // Journaled before the file goes, so a kill from here on cannot leave
      // the ledger confirming a file that is gone.
      held.before_delete(e.id);
      // The entry is removed only after the unlink succeeds, so a failure leaves the file tracked.
      if (::unlink(e.path.c_str()) != 0) {
        throw Error::os(errno).context(fmt::format(
            "retention cannot remove {}; check directory permissions or select a different output directory", e.path));
      }
      held.remove(index);
      return Victim::deleted;
    }
  }
  Entry& changed = held.entry_mut(index);
  changed.changed = true;
  changed.bytes = t.status->size;
  return Victim::kept;
}

// First simulates deletions until the limits, the device shortfall and the age rule are met, then
// carries them out. bytes is the room the new output needs within the budget.
PassResult deletion_pass(Locked& held, const StoragePolicy& policy, std::uint64_t bytes,
                         std::optional<std::uint64_t> device, std::uint64_t shortfall) {
  auto entries = held.entries();
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (is_removable(entries[i])) candidates.push_back(i);
  }
  // Captures with equal times keep their ledger order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](std::size_t a, std::size_t b) { return entries[a].created < entries[b].created; });

  std::uint64_t usage = total_allocated(entries);
  std::uint64_t files = entries.size();
  std::uint64_t now = now_secs();
  auto exceeded = [&] {
    std::uint64_t after = 0;
    // The new output needs a slot too: with a limit of 10, 9 files pass and 10 do not. A sum that
    // overflows counts as over budget.
    return files >= policy.max_files || __builtin_add_overflow(usage, bytes, &after) || after > policy.max_bytes;
  };
  auto on_disk = [&](std::size_t i) { return device && entries[i].identity.device == *device; };
  auto expired = [&](std::size_t i) {
    return policy.max_age_seconds && sat_sub(now, entries[i].created) >= *policy.max_age_seconds;
  };

  std::vector<std::size_t> victims;
  // The cursor never goes back. That loses nothing: files and usage only fall, so once the limits
  // are met they stay met, and a candidate passed over for the shortfall would not be taken by the
  // age rule later.
  std::size_t cursor = 0;
  // The next candidate from the cursor that passes `fits`, or none.
  auto next = [&](auto fits) -> std::optional<std::size_t> {
    while (cursor < candidates.size()) {
      std::size_t c = candidates[cursor++];
      if (fits(c)) return c;
    }
    return std::nullopt;
  };
  bool failed = false;
  for (;;) {
    std::optional<std::size_t> taken;
    if (exceeded()) {
      taken = next([](std::size_t) { return true; });
      if (!taken) break;
    } else if (!policy.max_age_seconds) {
      if (!device || shortfall == 0) break;
      taken = next(on_disk);
      if (!taken) {
        failed = true;
        break;
      }
    } else if (shortfall > 0) {
      // Files on the short device are taken without a cap; expired files elsewhere only while
      // fewer than 32 victims are chosen.
      taken = next([&](std::size_t c) { return on_disk(c) || (victims.size() < kAgeBatch && expired(c)); });
      if (!taken) {
        failed = true;
        break;
      }
    } else {
      // Victims taken for room count as well: after 40 of those, none is added for age alone.
      if (victims.size() >= kAgeBatch) break;
      taken = next(expired);
      if (!taken) break;
    }
    const Entry& v = entries[*taken];
    victims.push_back(*taken);
    --files;
    // The budget gets back the larger of size and reservation, but the device only the bytes
    // really in the file.
    usage = sat_sub(usage, std::max(v.bytes, v.reserved));
    if (on_disk(*taken)) shortfall = sat_sub(shortfall, v.bytes);
  }
  // Nothing has been deleted yet, so giving up here costs no capture.
  if (failed || exceeded() || shortfall > 0) return PassResult{};

  // Indices move as entries are removed, so victims are found again by id.
  std::vector<std::string> ids;
  // Worked out now, because on_disk uses indices that the removals below make stale.
  std::vector<bool> victim_on_disk;
  for (auto i : victims) {
    ids.push_back(entries[i].id);
    victim_on_disk.push_back(on_disk(i));
  }
  PassResult result{true, 0};
  held.plan_deletions(ids);
  // An error is held back until the plan is cleared and the removals already made are journaled.
  std::optional<Error> failure;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    auto index = held.find_id(ids[k]);
    if (!index) continue;
    // Copied first, since verify_victim may remove the entry.
    std::uint64_t victim_bytes = held.entries()[*index].bytes;
    std::string victim_path = held.entries()[*index].path;
    try {
      const Victim outcome = verify_victim(held, *index);
      // A file already gone counts as removed, but only one deleted here is listed in
      // result.deleted.
      if (outcome != Victim::kept) {
        ++result.removed;
        if (victim_on_disk[k]) result.deleted_on_disk += victim_bytes;
      }
      if (outcome == Victim::deleted) result.deleted.push_back({std::move(victim_path), victim_bytes});
    } catch (const Error& e) {
      failure = e;
      break;
    }
  }
  held.plan_deletions({});
  append_journal(held);
  if (failure) throw *failure;
  return result;
}

Error retention_refusal(const Locked& held, bool earlier_pass_deleted) {
  auto entries = held.entries();
  bool any = std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return is_removable(e); });
  if (!any) {
    return Error(full_code,
                 "Storage full: no unchanged, completed Rudivedava files can be removed safely; active recordings "
                 "and externally changed files are protected. Stop recordings, remove files yourself, or increase "
                 "the storage limits", Category::storage_full);
  }
  return Error(full_code,
               fmt::format("Storage full: removing every unchanged, completed Rudivedava file would still not make "
                           "room, so {} removed; active recordings, files awaiting upload and externally changed "
                           "files are protected. Stop recordings, remove files yourself, or increase the storage "
                           "limits",
                           earlier_pass_deleted ? "no more were" : "none were"), Category::storage_full);
}

}  // namespace rudivedava::storage
