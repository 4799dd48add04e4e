/*
 * Keeps a list of named destination folders in one JSON file, changes it under a lock, and tests
 * whether a folder can be written. `read` parses the file and checks the whole list, and the
 * lookups build on it. The changing functions hand a lambda to `locked_change`, which reads a
 * fresh copy, lets the lambda edit it in memory and passes it to `write`; a lambda that throws
 * leaves the saved list as it was. Edits that carry a before and an after state, undo and redo
 * included, share `replace_in_file`, which first checks that the list still matches what the
 * caller saw.
 */
#include "destination/destination.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "context/text.hpp"
#include "destination/paths.hpp"
#include "error/error.hpp"
#include "json/fields.hpp"
#include "statefile/statefile.hpp"
#include "sys/fd.hpp"
#include "sys/private_dir.hpp"
#include "sys/random.hpp"
#include "volumes/volumes.hpp"

namespace rudivedava::destination {

namespace fs = std::filesystem;
namespace text = context::text;

// ---- rules ------------------------------------------------------------------

void validate_name(std::string_view name) {
  // The empty check must stay ahead of `front()`, which is undefined on an empty view. The limit
  // counts bytes, which equal characters here because only ASCII passes. "nas-1" is accepted;
  // ".nas" and "my nas" are refused.
  bool ok = !name.empty() && name.size() <= 64 && name.front() != '.' &&
            std::all_of(name.begin(), name.end(),
                        [](char c) { return text::is_ascii_alnum(c) || c == '.' || c == '-' || c == '_'; });
  if (!ok) throw Error("destination names are 1-64 letters, digits, '.', '-' and '_' and cannot start with '.'");
}

void Destination::validate() const {
  validate_name(name);
  const std::string& p = path.native();
  // Tested first so that a badly encoded path gets its own advice instead of the general message
  // below.
  if (!text::is_utf8(p)) {
    throw Error("a folder destination needs a path with valid UTF-8; rename the folder or choose another destination");
  }
  bool ok = !p.empty() && p.front() == '/' &&
            std::none_of(p.begin(), p.end(), [](char c) {
              // Where `char` is signed, the bytes of non-ASCII letters are negative and would
              // count as below 0x20. With the cast, "é" (0xC3 0xA9) passes while a tab (0x09) is
              // still refused.
              auto b = static_cast<unsigned char>(c);
              return b < 0x20 || b == 0x7F;
            });
  if (!ok) throw Error("a folder destination needs an absolute path without control characters");
}

// For messages only: the conversion may lose bytes, so the result must not be used to open the
// folder.
std::string Destination::describe() const { return text::lossy(path.native()); }

// ---- the saved file ------------------------------------------------------------

static const json::Record<Destination>& record_of(const Destination*);

namespace {

constexpr std::array<std::string_view, 1> kKinds = {"folder"};
constexpr json::TagWord kFolder{"folder", {kKinds, "a destination kind"}};

// An entry whose kind is missing, not a string or unknown is not treated as remote. It goes on to
// the record reader, rather than being passed over silently.
bool is_remote_entry(const json::Value& v) {
  if (!v.is_object() || v.empty()) return false;
  auto kind = v.find("kind");
  if (kind == v.end() || !kind->is_string()) return false;
  const std::string& k = kind->get_ref<const std::string&>();
  return k == "sftp" || k == "ftp" || k == "s3";
}

// Paths are kept as the text the file holds.
struct PathText {
  static fs::path read(const json::In& in) { return in.string(); }
  static void write(json::Writer& w, const fs::path& p) { w.string(p.native()); }
  static json::Value value(const fs::path& p) { return json::Value(p.native()); }
};

// A folder entry; keys this program does not define are skipped.
constexpr json::Field<Destination> kDestinationFields[] = {
    json::field<&Destination::name>("name"),
    json::tag<Destination, kFolder>("kind"),
    json::field<&Destination::path, PathText>("path"),
};
constexpr json::Record<Destination> kDestination{"internally tagged enum Destination", kDestinationFields,
                                                 json::Unknown::skip};

// The saved entries: folders, passing over entries of remote kinds.
struct Entries {
  static std::vector<Destination> read(const json::In& in) {
    auto entries = in.array("a sequence");
    // Counts the raw entries before remote ones are passed over, so 250 folders and 10 remote
    // entries are refused although only 250 would be kept.
    if (entries.size() > kMaxDestinations) in.fail("too many saved destinations (maximum 256)");
    std::vector<Destination> out;
    std::size_t next = 0;
    while (auto d = Destination::deserialize_value(entries, next)) out.push_back(std::move(*d));
    return out;
  }
  static void write(json::Writer& w, const std::vector<Destination>& list) {
    json::Codec<std::vector<Destination>>::write(w, list);
  }
  static json::Value value(const std::vector<Destination>& list) {
    return json::Codec<std::vector<Destination>>::value(list);
  }
};

}  // namespace

static const json::Record<Destination>& record_of(const Destination*) { return kDestination; }

namespace {

// Members of later versions are skipped.
constexpr json::Field<File> kFileFields[] = {
    json::field<&File::version>("version"),
    json::field<&File::destinations, Entries>("destinations"),
    json::field<&File::preferred>("preferred", json::Presence::optional, json::Omit::when_empty),
};
constexpr json::Record<File> kFile{"struct File", kFileFields, json::Unknown::skip};

}  // namespace

// Returns the next folder entry and leaves `next` just behind it, or nothing at the end of the
// array. For [sftp, folder], the first call passes over index 0, returns index 1 and leaves `next`
// at 2; the second call returns nothing.
std::optional<Destination> Destination::deserialize_value(const json::ArrayIn& entries, std::size_t& next) {
  while (next < entries.size()) {
    json::In entry = entries.at(next++);
    if (is_remote_entry(entry.value())) continue;
    return json::read_record(entry, kDestination);
  }
  return std::nullopt;
}

fs::path file_path() { return statefile::state_dir() / "destinations.json"; }

namespace {

File parse_file(const json::In& in) { return json::read_record(in, kFile); }

// Two-space indented; every saved list is version 1.
std::string file_text(const File& f) {
  std::string out;
  json::Writer w(out, json::Layout::pretty);
  json::write_record(w, f, kFile);
  return out;
}

// Orders by byte value, so upper case comes before lower case: "Zip" sorts ahead of "backup".
void sort_by_name(File& f) {
  std::sort(f.destinations.begin(), f.destinations.end(),
            [](const Destination& a, const Destination& b) { return a.name < b.name; });
}

// Gives `end()` when no entry has the name. The iterator is stale once the list has been added to,
// sorted or erased from.
std::vector<Destination>::iterator find(File& f, std::string_view name) {
  return std::find_if(f.destinations.begin(), f.destinations.end(),
                      [&](const Destination& d) { return d.name == name; });
}

// Compares the split components rather than the text, so two spellings that split alike count as
// one folder. The disk is not consulted.
bool same_path(const fs::path& a, const fs::path& b) {
  return path_components(a.native()) == path_components(b.native());
}

// The frame of every change: the lock held from before the read until after
// the rename, so no concurrent change is lost.
template <class Change>
void locked_change(Change&& change) {
  const fs::path dir = statefile::state_dir();
  sys::ensure_private_dir(dir);
  statefile::Messages messages{"destination lock {} must be an empty regular file",
                               "destination lock {} must be private (chmod 600 it)"};
  // The lock needs a file of its own: `destinations.json` is replaced by a rename, so a lock held
  // on it would stay with the old file while another process locked the new one.
  const fs::path file = dir / "destinations.lock";
  auto lock = statefile::Lock::open(file, messages, fmt::format("create {}", file.string()));
  // A process that holds the lock for ever must not hang every later change.
  lock.wait_for(kLockPatience, fmt::format("destinations are being changed by another process (it holds {}); try "
                                           "again when it has finished",
                                           file.string()));
  // Must come after the lock is obtained; a copy read earlier could miss a change saved while
  // waiting.
  File f = read();
  // The change edits only this copy. If it throws, `write` is not reached and the lock object is
  // released on the way out.
  change(f);
  write(f);
}

// A folder that already exists is no error, so a repeated call is harmless. Missing parents are
// created too.
void create_folder(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // The folder in the text: the reason alone ("Not a directory") does not
  // say which of the user's folders failed.
  if (ec) throw Error::os(ec.value(), fmt::format("create folder {}", path.string()));
}

}  // namespace

// Returns the checked list, or an empty one when nothing has been saved yet. It takes no lock
// itself; `locked_change` calls it with the lock held.
File read() {
  const fs::path path = file_path();
  auto st = statefile::status(path, statefile::Follow::no);
  if (!st) {
    // Only a missing file means an empty list. Any other failure has to surface, since a change
    // would otherwise replace an unreadable list with a nearly empty one.
    if (st.error().os_error() == ENOENT) return File{};
    throw st.error().context(fmt::format("read {}", path.string()));
  }
  if (st->is_regular() && st->size > kMaxFileBytes) throw Error("destination list is too large");
  std::optional<std::string> bytes;
  try {
    // The limit is passed again because the file may have grown or been swapped since its status
    // was taken.
    bytes = statefile::read(path, kMaxFileBytes,
                            {"destination list {} is not a regular file of at most 1 MiB",
                             "destination list {} must be private (chmod 600 it)"});
  } catch (const Error& e) {
    throw e.context(fmt::format("read {}", path.string()));
  }
  if (!bytes) return File{};
  File f;
  try {
    f = json::read_text(*bytes, parse_file);
  } catch (const Error& e) {
    throw e.context(fmt::format("invalid destination list {}", path.string()));
  }
  if (f.version != 1) throw Error("unsupported destination list version");
  if (f.destinations.size() > kMaxDestinations) throw Error("too many saved destinations (maximum 256)");
  // One bad entry fails the whole read, and with it every change, because each change starts by
  // reading.
  for (std::size_t i = 0; i < f.destinations.size(); ++i) {
    const Destination& d = f.destinations[i];
    try {
      d.validate();
    } catch (const Error& e) {
      throw e.context(fmt::format("invalid saved destination {}", d.name));
    }
    // Names must be unique: `find` stops at the first match, whereas `replace_in_file` erases
    // every match. Comparing each pair is cheap at this size, at most 32,640 comparisons for 256
    // entries.
    for (std::size_t j = 0; j < i; ++j) {
      if (f.destinations[j].name == d.name) throw Error(fmt::format("duplicate saved destination name {}", d.name));
    }
  }
  return f;
}

std::vector<Destination> list() { return read().destinations; }

Destination get(std::string_view name) {
  // A malformed name gets the naming rule as its error instead of "not found".
  validate_name(name);
  for (Destination& d : list()) {
    if (d.name == name) return d;
  }
  throw Error(fmt::format("destination {} not found; list them with `rudivedava destination list`", name));
}

// A preference that cannot be determined counts as none. That covers an unreadable list as well as
// a saved name with no entry, which `remove` can leave behind.
std::optional<std::string> preferred() {
  try {
    File f = read();
    if (f.preferred && find(f, *f.preferred) != f.destinations.end()) return f.preferred;
  } catch (const Error&) {
  }
  return std::nullopt;
}

// Replaces the saved list with `file` as given, without validating it or taking the lock. A caller
// that changes an existing list must hold the lock from its read onwards, as `locked_change` does.
void write(const File& file) {
  const fs::path dir = statefile::state_dir();
  sys::ensure_private_dir(dir);
  // The process id keeps the temporary files of different processes apart; calls within one
  // process share the name.
  const std::string temp = fmt::format("destinations.json.{}.tmp", ::getpid());
  // A leftover of an earlier failed write of this process id is reused.
  ::unlink((dir / temp).c_str());
  statefile::replace(dir, "destinations.json", file_text(file), statefile::WriteOptions{true, temp, false});
}

// ---- changes --------------------------------------------------------------------

void create(const Destination& destination) {
  // Checked before the lock, so bad input neither waits for another process nor touches the state
  // directory.
  destination.validate();
  locked_change([&](File& f) {
    if (find(f, destination.name) != f.destinations.end()) {
      throw Error(fmt::format("a destination named {} already exists; choose another name", destination.name));
    }
    // With 255 entries one more fits; with 256 it is refused. A longer list would be rejected by
    // `read`, which would block all later changes.
    if (f.destinations.size() >= kMaxDestinations) throw Error("too many destinations");
    // Has to precede `create_folder`, which would otherwise create the missing part of the path on
    // whatever disk is found there.
    volumes::ensure_present(destination.path);
    try {
      // The folder is made before the entry is saved, so a failure here saves nothing. If saving
      // then fails, the new folder stays on disk.
      create_folder(destination.path);
    } catch (const Error& e) {
      throw e.context(fmt::format("create destination folder {}", destination.describe()));
    }
    f.destinations.push_back(destination);
    sort_by_name(f);
  });
}

// Adds the entry or overwrites the one with the same name. Unlike `create`, it does not look at
// the volume or make the folder.
void save(const Destination& destination) {
  destination.validate();
  locked_change([&](File& f) {
    if (auto it = find(f, destination.name); it != f.destinations.end()) {
      *it = destination;
    } else {
      // The limit applies only to a new name; overwriting does not lengthen the list.
      if (f.destinations.size() >= kMaxDestinations) throw Error("too many destinations");
      f.destinations.push_back(destination);
    }
    sort_by_name(f);
  });
}

// Removes the saved entry only; the folder on disk is left alone. The copy is returned once the
// shorter list has been saved, since a failed save throws first.
Destination remove(std::string_view name) {
  validate_name(name);
  Destination removed;
  locked_change([&](File& f) {
    auto it = find(f, name);
    if (it == f.destinations.end()) throw Error(fmt::format("destination {} not found", name));
    removed = *it;
    f.destinations.erase(it);
  });
  return removed;
}

// An empty optional clears the preference. Existence is checked under the lock, so the entry
// cannot be removed by another locked change between check and save.
void set_preferred(const std::optional<std::string>& name) {
  if (name) validate_name(*name);
  locked_change([&](File& f) {
    if (name && find(f, *name) == f.destinations.end()) throw Error("preferred destination no longer exists");
    f.preferred = name;
  });
}

// Edits the list in memory: `before` alone deletes, `after` alone adds, both together edit or
// rename, and neither changes nothing. It may throw with `file` partly edited, so the caller must
// then discard that copy.
void replace_in_file(File& file, const std::optional<Destination>& before, const std::optional<Destination>& after) {
  auto changed = [](std::string_view name) {
    return Error(fmt::format("destination {} changed outside this edit; reload it before trying again", name));
  };
  // The old entry must still exist with the same folder, otherwise someone changed it after the
  // caller loaded it and this edit would overwrite that change.
  if (before) {
    auto it = find(file, before->name);
    if (it == file.destinations.end() || !same_path(it->path, before->path)) throw changed(before->name);
  }
  // A new name must be free. The test is skipped when the name stays the same, because the old
  // entry is still in the list and would clash with itself.
  if (after && (!before || after->name != before->name) && find(file, after->name) != file.destinations.end()) {
    throw changed(after->name);
  }
  if (before) {
    std::erase_if(file.destinations, [&](const Destination& d) { return d.name == before->name; });
  }
  if (after) {
    // Counted after the old entry is gone, so a full list can still be edited: 256 drops to 255
    // and returns to 256. A plain addition to 256 is refused.
    if (file.destinations.size() >= kMaxDestinations) throw Error("too many destinations");
    file.destinations.push_back(*after);
    sort_by_name(file);
  }
  // The preference follows a rename, so "a" becomes "b" when "a" was preferred. Deleting the
  // preferred entry clears it.
  if (before && file.preferred == before->name) {
    file.preferred = after ? std::optional<std::string>(after->name) : std::nullopt;
  }
}

void replace(const std::optional<Destination>& before, const std::optional<Destination>& after) {
  if (after) after->validate();
  locked_change([&](File& f) { replace_in_file(f, before, after); });
}

namespace {

[[noreturn]] void gone(std::string_view name) {
  throw Error(fmt::format("destination {} no longer exists; cannot restore its selection", name));
}

}  // namespace

void restore_selection(const ChangedDestination& change) {
  change.edited.validate();
  locked_change([&](File& f) {
    replace_in_file(f, change.previous, change.edited);
    if (find(f, change.edited.name) == f.destinations.end()) gone(change.edited.name);
    // Set after the replacement, so it overrides the preference carried over there. Without the
    // flag that preference stands.
    if (change.make_preferred) f.preferred = change.edited.name;
    // Done before the list is saved, so a missing volume or a failed folder leaves the saved list
    // unchanged.
    volumes::ensure_present(change.edited.path);
    create_folder(change.edited.path);
  });
}

// Returns nothing on success and the message to show on failure. If the saved change fails, the
// picker keeps its state.
std::optional<std::string> revert_change(PickerState& picker, const RecordedChange& change, Direction direction) {
  if (picker.job_running) return std::string("A destination change is still running");
  const bool undo = direction == Direction::undo;
  // Undo swaps the roles. After a rename from "a" to "b", undo replaces "b" with "a" and redo
  // replaces "a" with "b".
  const std::optional<Destination>& from = undo ? change.after : change.before;
  const std::optional<Destination>& to = undo ? change.before : change.after;
  const std::optional<std::string>& preferred_to = undo ? change.preferred_before : change.preferred_after;
  try {
    if (to) to->validate();
    locked_change([&](File& f) {
      replace_in_file(f, from, to);
      // Looked up after the replacement because the name may be the one just put back. It is
      // checked even when the picker does not follow the preference.
      if (preferred_to && find(f, *preferred_to) == f.destinations.end()) gone(*preferred_to);
      if (picker.follow_preferred) f.preferred = preferred_to;
    });
  } catch (const Error& e) {
    return e.text();
  }
  try {
    // The change is already saved here, so a failed reload empties the shown list instead of
    // reporting the whole step as failed.
    picker.destinations = list();
  } catch (const Error&) {
    picker.destinations.clear();
  }
  picker.selected = to ? std::optional<std::string>(to->name) : std::nullopt;
  picker.refreshed_at = std::chrono::system_clock::now();
  picker.editing = false;
  return std::nullopt;
}

// ---- write test -------------------------------------------------------------------

void test(const Destination& destination) {
  destination.validate();
  volumes::ensure_present(destination.path);
  struct stat st {};
  // `stat` follows links, so a link to a folder is accepted.
  if (::stat(destination.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw Error(fmt::format("destination folder {} does not exist", destination.describe()));
  }
  std::string hex;
  try {
    hex = sys::random_hex();
  } catch (const Error& e) {
    throw Error(fmt::format("generate destination test name: {}", e.text()));
  }
  const fs::path probe = destination.path / (".rudivedava-write-test-" + hex);
  // `O_EXCL` makes the open fail if the name exists, so no existing file is overwritten.
  sys::Fd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) throw Error::os(errno, "create destination write test");
  struct stat held {};
  std::optional<Error> kept;
  if (::fstat(fd.get(), &held) != 0) kept = Error::os(errno);
  // A write or sync error is kept rather than thrown, so that the probe is still removed below.
  if (!kept) {
    try {
      sys::write_all(fd.get(), "rudivedava");
      sys::full_sync(fd.get());
    } catch (const Error& e) {
      kept = e;
    }
  }
  fd.reset();
  struct stat now {};
  if (::lstat(probe.c_str(), &now) != 0) throw Error::os(errno, "inspect destination write test");
  // Device and inode must match the descriptor that was opened; otherwise the name now leads to
  // another file, which must not be deleted.
  if (!S_ISREG(now.st_mode) || now.st_dev != held.st_dev || now.st_ino != held.st_ino) {
    throw Error("destination write-test file changed; refusing to remove it");
  }
  if (::unlink(probe.c_str()) != 0) throw Error::os(errno, "remove destination write test");
  // Reported last, so a failure to inspect or remove the probe takes precedence over the write
  // error.
  if (kept) throw kept->context("write destination test");
}

}  // namespace rudivedava::destination
