/*
 * Keeps each setup as one JSON file in a folder, and finds, lists, writes and deletes those files.
 * Reads of a setup go through Store::read, which checks the file name, cleans the note, validates
 * the document and compares its name with the one asked for. What happens on failure is up to the
 * caller: get throws a repair message, list makes a row with a reason, and load records the file
 * name. save and remove take the folder lock before they look at the folder, so that their checks
 * still hold when they change it; the reading operations take no lock.
 */
#include "setup/store.hpp"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "context/text.hpp"
#include "hint/hint.hpp"
#include "json/fields.hpp"
#include "setup/records.hpp"
#include "sys/private_dir.hpp"

namespace rudivedava::setup {

namespace fs = std::filesystem;
namespace text = context::text;

namespace {

// lstat does not follow links, so a dangling symbolic link counts as present and its name as
// taken. Any lstat failure reads as absent.
bool present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

bool is_regular(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Cuts the five characters of ".json", so it is meant for paths that files() let through:
// "bench.json" gives "bench".
std::string stem_of(const fs::path& p) {
  std::string f = p.filename().string();
  return f.substr(0, f.size() - 5);
}

template <class T, class Key>
void sort_by_lower_name(std::vector<T>& items, Key&& name_of) {
  // Stable, so names that differ only in case keep the path order in which files() gave them.
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
    return text::ascii_lower(name_of(a)) < text::ascii_lower(name_of(b));
  });
}

}  // namespace

std::string_view status_word(SummaryStatus status) {
  return status == SummaryStatus::unreadable ? "unreadable" : "newer_version";
}

namespace {
// In the order of the SummaryStatus enumerators, with the same words status_word returns; a new
// status needs a change in all three places.
constexpr std::string_view kStatusWords[] = {"unreadable", "newer_version"};
constexpr auto kOptional = json::Presence::optional;
constexpr auto kOmitted = json::Omit::when_empty;
constexpr json::Field<Summary> kSummaryFields[] = {
    json::field<&Summary::name>("name"),
    json::field<&Summary::transport>("transport", kOptional, kOmitted),
    json::field<&Summary::vendor>("vendor"),
    json::field<&Summary::model>("model"),
    json::field<&Summary::serial>("serial", kOptional, kOmitted),
    json::field<&Summary::saved_at>("saved_at"),
    json::field<&Summary::values>("values"),
    json::field<&Summary::note>("note", kOptional, kOmitted),
    json::field<&Summary::status>("status", kOptional, kOmitted),
    json::field<&Summary::reason>("reason", kOptional, kOmitted),
};
constexpr json::Record<Summary> kSummary{"struct Summary", kSummaryFields};
}  // namespace

json::WordSet words_of(SummaryStatus) { return {kStatusWords, "enum SummaryStatus"}; }
const json::Record<Summary>& record_of(const Summary*) { return kSummary; }

Store Store::session() { return Store(statefile::state_dir() / "setups"); }

// Lower-casing makes names unique whatever their case: "Bench" and "bench" both lead to
// bench.json.
fs::path Store::path(std::string_view name) const { return folder_ / (text::ascii_lower(name) + ".json"); }

std::vector<fs::path> Store::files() const {
  std::vector<fs::path> out;
  DIR* d = ::opendir(folder_.c_str());
  if (!d) {
    // A folder that was not created yet simply holds no setups; any other failure is reported.
    if (errno == ENOENT) return out;
    throw Error::os(errno, fmt::format("read {}", folder_.string()));
  }
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
    // it must be zero before each call.
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      // Saved before closedir, which may set errno itself.
      int err = errno;
      ::closedir(d);
      if (err != 0) throw Error::os(err, fmt::format("read {}", folder_.string()));
      break;
    }
    fs::path p = folder_ / e->d_name;
    if (name_of_file(p)) out.push_back(std::move(p));
  }
  std::sort(out.begin(), out.end());
  return out;
}

Setup Store::read(const fs::path& file, std::string_view name) const {
  const std::string shown = file_name(file);
  // Compares the entry as it stands on disk with the name path() would give it. Bench.json read
  // under the name "Bench" is refused, because path() gives bench.json and get would never find
  // it.
  if (file.filename() != path(name).filename()) {
    throw Error(fmt::format(
        "{} has capital letters; Rudivedava names setup files in lower case. Rename it to {}.json", shown,
        text::ascii_lower(name)));
  }
  // Read without validation, so that the note can be cleaned before validate judges it.
  Setup s = document_from_text(read_bounded(file));
  if (s.note) {
    std::string cleaned;
    // Each control character becomes one space; bytes that yield no code point are copied
    // unchanged for validate to judge.
    for (std::size_t i = 0; i < s.note->size();) {
      std::size_t start = i;
      auto c = text::next_code_point(*s.note, i);
      if (c && text::is_control(*c)) {
        cleaned.push_back(' ');
      } else {
        cleaned.append(*s.note, start, i - start);
      }
    }
    s.note = std::move(cleaned);
  }
  validate(s);
  // The document may spell its name in other case than the file, so bench.json may hold "Bench"; a
  // file copied to another name fails here.
  if (!text::iequals_ascii(s.name, name)) throw misnamed_error(shown, printable(s.name), name);
  return s;
}

statefile::Lock Store::lock() const {
  // The folder must exist first, because the lock file lives in it.
  sys::ensure_private_dir(folder_);
  statefile::Messages messages{"setups lock {} must be an empty regular file",
                               "setups lock {} must be private (chmod 600 it)"};
  const auto file = folder_ / "setups.lock";
  auto lock = statefile::Lock::open(file, messages, fmt::format("create {}", file.string()));
  // A process that holds the lock for ever must not hang every later save.
  lock.wait_for(lock_patience_,
                fmt::format("setups are being changed by another process (it holds {}); try again when it has "
                            "finished",
                            file.string()));
  return lock;
}

Error Store::not_found(std::string_view name) const {
  std::string suggestion;
  // The suggestion is a courtesy: if the folder cannot be listed, the error goes out without one.
  // On equal distances the first name in list order stays.
  try {
    std::size_t best = SIZE_MAX;
    for (const Summary& s : list()) {
      if (!hint::is_close(name, s.name)) continue;
      std::size_t d = hint::edit_distance(name, s.name);
      if (d < best) {
        best = d;
        suggestion = fmt::format(" Did you mean {}?", s.name);
      }
    }
  } catch (const Error&) {
    suggestion.clear();
  }
  return Error(Category::unavailable,
               fmt::format("No saved setup named {}.{} See rudivedava setup list", name, suggestion));
}

void Store::check_free(std::string_view name, bool replace) const {
  const fs::path target = path(name);
  if (present(target)) {
    // Replacing leaves the number of files as it is, so the limit below is not tested, and a
    // damaged file may be overwritten as well.
    if (replace) return;
    std::optional<std::string> problem;
    try {
      read(target, name);
    } catch (const Error& e) {
      problem = is_newer_version(e) ? "was saved by a newer Rudivedava" : "cannot be read";
    }
    throw name_taken_error(name, problem);
  }
  // Counts files by name, so damaged ones use up places too.
  if (files().size() >= kMaxSetups) {
    throw Error(fmt::format("{} setups are saved; delete one first (rudivedava setup delete NAME)", kMaxSetups));
  }
}

Setup Store::get(std::string_view name) const {
  validate_name(name);
  const fs::path file = path(name);
  // Tested before reading, so that an unknown name gets the suggestion of not_found and not a read
  // failure.
  if (!present(file)) throw not_found(name);
  try {
    return read(file, name);
  } catch (const Error& e) {
    throw read_failure(name, file, e);
  }
}

std::vector<Summary> Store::list() const {
  std::vector<Summary> out;
  for (const fs::path& file : files()) {
    const std::string expected = stem_of(file);
    Summary s;
    try {
      Setup doc = read(file, expected);
      s.name = doc.name;
      s.transport = doc.camera.transport;
      s.vendor = doc.camera.vendor;
      s.model = doc.camera.model;
      s.serial = doc.camera.serial;
      s.saved_at = doc.saved_at;
      s.values = doc.values.size();
      s.note = doc.note;
    } catch (const Error& e) {
      // read throws before any field is filled, so a damaged file's row holds just its file stem,
      // status and reason.
      s.name = expected;
      s.status = is_newer_version(e) ? SummaryStatus::newer_version : SummaryStatus::unreadable;
      s.reason = printable(e.chain().back().message);
    }
    out.push_back(std::move(s));
  }
  sort_by_lower_name(out, [](const Summary& s) -> const std::string& { return s.name; });
  return out;
}

Loaded Store::load() const {
  Loaded out;
  for (const fs::path& file : files()) {
    try {
      out.setups.push_back(read(file, stem_of(file)));
    } catch (const Error&) {
      out.unreadable.push_back(text::lossy(file.filename().native()));
    }
  }
  sort_by_lower_name(out.setups, [](const Setup& s) -> const std::string& { return s.name; });
  return out;
}

fs::path Store::save(const Setup& setup, bool replace) const {
  validate(setup);
  statefile::Lock held = lock();
  // Must run under the lock: otherwise two processes could both find the name free, and the later
  // write would replace the earlier one.
  check_free(setup.name, replace);
  const fs::path target = path(setup.name);
  const std::string file = target.filename().string();
  // For bench.json and process 1234 this is ".bench.json.1234.tmp". It does not end in .json, so
  // files() passes over it, and the process number keeps writers apart. A leftover of the same
  // name is unlinked before writing.
  const std::string temp = fmt::format(".{}.{}.tmp", file, ::getpid());
  std::string bytes = encode_pretty(setup);
  // Measured before anything is written, because read_bounded refuses a longer file.
  if (bytes.size() > kMaxBytes) throw Error("a setup is at most 256 KiB");
  ::unlink((folder_ / temp).c_str());
  try {
    statefile::replace(folder_, file, bytes, statefile::WriteOptions{true, temp, false});
  } catch (const Error& e) {
    throw e.context(fmt::format("write {}", target.string()));
  }
  return target;
}

Removed Store::remove(std::string_view name) const {
  validate_name(name);
  statefile::Lock held = lock();
  fs::path file = path(name);
  if (!present(file)) {
    // Falls back to the name as typed, so that a file such as Bench.json, which read refuses for
    // its capitals, can still be deleted.
    fs::path as_written = folder_ / (std::string(name) + ".json");
    if (!is_regular(as_written)) throw not_found(name);
    file = as_written;
  }
  std::optional<std::string> stored;
  try {
    // Read before the file goes, to report the name in its stored spelling. A file that cannot be
    // read is deleted all the same and reported under the name given.
    stored = read(file, name).name;
  } catch (const Error&) {
    stored.reset();
  }
  if (::unlink(file.c_str()) != 0) throw Error::os(errno, fmt::format("delete {}", file.string()));
  return stored ? Removed{*stored, true} : Removed{std::string(name), false};
}

}  // namespace rudivedava::setup
