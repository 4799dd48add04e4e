/*
 * Keeps the saved hub list as one JSON file that is read, checked and rewritten whole. Changes are
 * made to a list read under the lock and written back before it is released, so none made in
 * between is lost; set_rejected also takes an early look without the lock. Saving runs in two
 * halves, prepare_save for the checks and the lock, and place for putting the record in the list.
 * Since each change begins with read(), a file that fails its checks is never overwritten.
 */
#include "hubs/registry/store.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "json/fields.hpp"
#include "sys/private_dir.hpp"
#include "sys/random.hpp"
#include "sys/text.hpp"
#include "sys/utc.hpp"

namespace rudivedava::hubs::registry {
namespace {

constexpr std::string_view kTooLarge = "the saved hub list is too large";
constexpr std::string_view kTooMany = "too many saved hubs (maximum 256)";

constexpr json::Field<File> kFileFields[] = {
    json::field<&File::version>("version"),
    json::field<&File::hubs>("hubs"),
};
constexpr json::Record<File> kFile{"struct File", kFileFields};

void prepare(const std::filesystem::path& dir) { sys::ensure_private_dir(dir); }

// Compares names byte for byte, so looking up Porch does not find porch. The index serves both to
// read the record and to erase it.
std::optional<std::size_t> find_exact(const File& file, std::string_view name) {
  for (std::size_t i = 0; i < file.hubs.size(); ++i) {
    if (file.hubs[i].name == name) return i;
  }
  return std::nullopt;
}

[[noreturn]] void not_found(std::string_view name) {
  throw Error(fmt::format("hub {} not found; list hubs with `rudivedava hub list`", name));
}

}  // namespace

Store Store::system() { return Store(statefile::state_dir()); }

statefile::Lock Store::lock() const {
  prepare(dir_);
  const auto path = dir_ / "hubs.lock";
  statefile::Lock lock = statefile::Lock::open(path, {}, "create " + path.string());
  lock.wait_for(patience_, fmt::format("the saved hub list is busy: another rudivedava process holds {}; try "
                                       "again when it has finished",
                                       path.string()));
  return lock;
}

File Store::read() const {
  const auto path = dir_ / "hubs.json";
  const std::optional<std::string> text = statefile::read_capped(path, kMaxFileBytes, kTooLarge);
  if (!text) return File{};
  File file;
  try {
    file = json::read_text(*text, [](const json::In& in) { return json::read_record(in, kFile); });
  } catch (const Error& e) {
    throw Error(e).context("invalid saved hub list " + path.string());
  }
  if (file.version != 1) throw Error("unsupported saved hub list version");
  if (file.hubs.size() > kMaxHubs) throw Error(std::string(kTooMany));
  std::vector<std::string> seen;
  seen.reserve(file.hubs.size());
  // One record that breaks its rules refuses the whole list, also for a caller who wants another
  // hub.
  for (const Hub& hub : file.hubs) {
    try {
      hub.validate();
    } catch (const Error& e) {
      throw Error(e).context("invalid saved hub " + hub.name);
    }
    // Names are compared in lower case, so Porch and porch count as duplicates though find_exact
    // tells them apart.
    std::string lower = sys::ascii_lower(hub.name);
    if (std::find(seen.begin(), seen.end(), lower) != seen.end())
      throw Error("duplicate saved hub name " + hub.name);
    seen.push_back(std::move(lower));
  }
  return file;
}

void Store::write(const File& file) const {
  prepare(dir_);
  std::string text;
  json::Writer w(text, json::Layout::pretty);
  json::write_record(w, file, kFile);
  if (text.size() > kMaxFileBytes) throw Error(std::string(kTooLarge));
  statefile::WriteOptions options;
  // The process id keeps the temporary files of two processes apart; threads of one process share
  // the name and rely on the lock.
  options.temp_name = fmt::format("hubs.json.{}.tmp", ::getpid());
  statefile::replace(dir_, "hubs.json", text, options);
}

Hub Store::get(std::string_view name) const {
  validate_name(name);
  File file = read();
  auto at = find_exact(file, name);
  if (!at) not_found(name);
  return std::move(file.hubs[*at]);
}

Hub Store::remove(std::string_view name) const {
  validate_name(name);
  auto held = lock();
  File file = read();
  auto at = find_exact(file, name);
  if (!at) not_found(name);
  Hub removed = std::move(file.hubs[*at]);
  file.hubs.erase(file.hubs.begin() + static_cast<std::ptrdiff_t>(*at));
  write(file);
  return removed;
}

void Store::set_rejected(std::string_view name, const Fingerprint& digest, bool mark, std::uint16_t status,
                         MarkWait wait) const {
  {
    const File file = read();
    auto at = find_exact(file, name);
    if (!at) return;
    const Hub& hub = file.hubs[*at];
    // Nothing to do when the record has changed since the caller took its digest, or is already in
    // the wanted state; leaving here costs no lock.
    if (hub.digest() != digest || hub.rejected.has_value() == mark) return;
  }
  std::optional<statefile::Lock> held;
  if (wait == MarkWait::once) {
    prepare(dir_);
    statefile::Lock lock = statefile::Lock::open(dir_ / "hubs.lock", {}, "create " + (dir_ / "hubs.lock").string());
    if (!lock.try_now()) return;  // another change is in progress; a later refusal marks it
    held.emplace(std::move(lock));
  } else {
    held.emplace(lock());
  }
  // The list may have changed before the lock was held, so the name and digest are looked up
  // afresh.
  File file = read();
  if (auto at = find_exact(file, name)) {
    Hub& hub = file.hubs[*at];
    if (hub.digest() == digest) {
      if (mark) {
        hub.rejected = Rejected{sys::utc_timestamp_now(), status};
      } else {
        hub.rejected.reset();
      }
    }
  }
  write(file);
}

Store::Pending Store::prepare_save(Hub& hub) const {
  hub.validate();
  if (hub.rejected) throw Error("a newly saved hub is never rejected");
  // Each save draws a new revision, before the lock is taken, so a failure here holds up nobody.
  if (!sys::fill_random(hub.revision.data(), hub.revision.size()))
    throw Error(fmt::format("cannot create a saved hub revision: {}", Error::os(errno).message()));
  // Braced initializers run left to right, so the list is read with the lock already held.
  Pending pending{lock(), read(), std::nullopt};
  for (std::size_t i = 0; i < pending.file.hubs.size(); ++i) {
    const std::string& existing = pending.file.hubs[i].name;
    if (existing == hub.name) {
      pending.replaces = i;
    } else if (sys::iequals_ascii(existing, hub.name)) {
      throw Error(fmt::format("a hub named {} already exists; hub names are case-insensitive", existing));
    }
  }
  // Replacing keeps the count, so a full list of 256 still takes a new version of a saved hub and
  // refuses just a 257th.
  if (!pending.replaces && pending.file.hubs.size() >= kMaxHubs) throw Error(std::string(kTooMany));
  return pending;
}

std::optional<Hub> Store::place(Pending& pending, Hub hub) {
  std::optional<Hub> replaced;
  auto& hubs = pending.file.hubs;
  if (pending.replaces) {
    replaced = std::exchange(hubs[*pending.replaces], std::move(hub));
  } else {
    hubs.push_back(std::move(hub));
  }
  // Byte order puts capitals first, Zoo before attic. Sorting ends the use of pending.replaces,
  // which may now point to another record.
  std::stable_sort(hubs.begin(), hubs.end(), [](const Hub& a, const Hub& b) { return a.name < b.name; });
  return replaced;
}

std::optional<Hub> Store::save(Hub hub) const {
  // The step returns a dummy 0 because Saved needs a result value to hold; there is nothing to
  // undo.
  return save_with(std::move(hub), [] { return 0; }, [](int) {}).replaced;
}

}  // namespace rudivedava::hubs::registry
