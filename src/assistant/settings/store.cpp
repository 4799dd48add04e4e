/*
 * Loads and saves the assistant settings file in the state directory. Reading goes through
 * read_current(), which turns a caught Error into defaults plus a warning. The public setters all
 * end in save(), which takes the lock, reads the file afresh, applies one change and lets write()
 * check and replace the file. Problems on that path travel as a thrown Error and leave save() as a
 * failed Result.
 */
#include "assistant/settings/store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>

#include <fmt/format.h>

#include "statefile/statefile.hpp"

namespace rudivedava::assistant::settings {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFile = "assistant.json";
constexpr const char* kBackup = "assistant.json.bak";
constexpr std::string_view kInvalid = "Use a regular private assistant settings file no larger than 64 KiB.";
constexpr std::string_view kNotPrivate = "Keep assistant settings private (chmod 600).";
const statefile::Messages kMessages{kInvalid, kNotPrivate, "The assistant settings lock changed while opening it."};
constexpr std::string_view kFallback = "Assistant settings could not be read safely; using defaults.";

std::atomic<std::uint64_t> saves{0};
std::atomic<std::uint64_t> temp_counter{1};

// Tells write() whether a backup is due. A missing file leaves bytes empty and clean true; a
// failed read leaves bytes empty and clean false; text that fails to parse or draws warnings gives
// bytes with clean false, the one case write() backs up.
struct Current {
  LoadedSettings loaded;
  std::optional<std::string> bytes;  // the file as read, when it could be
  bool clean = true;                 // read without any fallback or warning
};

Current read_current(const fs::path& dir) {
  Current out;
  try {
    out.bytes = statefile::read(dir / kFile, kMaxFileBytes, kMessages);
  } catch (const Error&) {
    out.loaded.warnings.emplace_back(kFallback);
    out.clean = false;
    return out;
  }
  if (!out.bytes) return out;
  try {
    json::ParseOptions options;
    options.max_depth = 128;
    out.loaded = from_value(json::parse(*out.bytes, options));
  } catch (const Error&) {
    out.loaded = {};
    out.loaded.warnings.emplace_back(kFallback);
  }
  out.clean = out.loaded.warnings.empty();
  return out;
}

// Looks at the path itself, so a symlink is refused rather than followed. One permission bit for
// group or others is enough to fail: 0640 & 0077 leaves 0040, while 0600 leaves 0.
void check_target(const fs::path& path) {
  auto st = statefile::status(path, statefile::Follow::no);
  if (!st) return;  // normally: not written yet
  if (!st->is_regular() || st->size > kMaxFileBytes) throw Error(std::string(kInvalid));
  if ((st->mode & 0077) != 0) throw Error(std::string(kNotPrivate));
}

std::string temp_name(const fs::path& dir) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = fmt::format("assistant-{}-{}.tmp", ::getpid(), temp_counter.fetch_add(1));
    struct stat st {};
    // Only ENOENT means the name is free. lstat also finds a dangling symlink, which counts as
    // taken.
    if (::lstat((dir / name).c_str(), &st) != 0 && errno == ENOENT) return name;
  }
  throw Error("Choose a new temporary assistant settings file.");
}

// Writes the document under the held lock; the warnings of a save that
// replaced a file it could not read cleanly.
Saved write(const fs::path& dir, const Settings& settings, const Current& current) {
  // The checks come before the first write, so a refused save leaves both the settings file and
  // the backup as they were.
  if (auto problem = settings.validate()) throw Error(*problem);
  const std::string bytes = encode(settings);
  if (bytes.size() > kMaxFileBytes) throw Error("Keep assistant settings within 64 KiB.");
  check_target(dir / kFile);
  Saved saved;
  if (current.bytes && !current.clean) {
    // The old file held settings this version could not read; keep them.
    statefile::replace(dir, kBackup, *current.bytes);
    saved.warnings.push_back(fmt::format(
        "The previous assistant settings could not be read in full and were kept as {}.", (dir / kBackup).string()));
  }
  statefile::WriteOptions options;
  options.temp_namer = [&dir] { return temp_name(dir); };
  // Once renamed the new file is in place: a failed directory flush does not undo the save.
  options.directory_flush_required = false;
  statefile::replace(dir, kFile, bytes, options);
  saves.fetch_add(1);
  return saved;
}

Result<Saved> save(const std::function<void(Settings&)>& change) {
  try {
    const fs::path dir = statefile::prepare_dir(state_dir());
    statefile::Lock lock = statefile::Lock::open(dir / "assistant.lock", kMessages, "create the assistant settings lock");
    lock.wait_for(std::chrono::seconds(5), "Assistant settings are busy; try saving again.");
    // Read only once the lock is held; a copy taken earlier could miss another process's save and
    // overwrite it.
    Current current = read_current(dir);
    Settings settings = current.loaded.settings;
    change(settings);
    return write(dir, settings, current);
  } catch (const Error& e) {
    return unexpected(e);
  }
}

Result<Saved> save_provider(ProviderId id, ProviderSettings given, bool select) {
  const provider::SettingsErrors errors = ProviderSettings::validate(given, id);
  if (!errors.empty()) {
    std::string text;
    for (const auto& e : errors) text += (text.empty() ? "" : " ") + e.message;
    return unexpected(Error(text));
  }
  return save([&](Settings& s) {
    // The caller's flag is ignored: the stored one is copied in under the lock, so editing
    // settings cannot alter what set_saved_key() recorded.
    given.saved_key = s.provider_settings(id).saved_key;
    if (auto problem = s.set_provider_settings(id, given)) throw Error(*problem);
    if (select) s.provider = id;
  });
}

}  // namespace

fs::path state_dir() { return statefile::state_dir(); }

LoadedSettings load() { return load_in(state_dir()); }

LoadedSettings load_in(const fs::path& dir) { return read_current(dir).loaded; }

Result<Saved> select(ProviderId id, ProviderSettings settings) { return save_provider(id, std::move(settings), true); }

Result<Saved> set_provider_settings(ProviderId id, ProviderSettings settings) {
  return save_provider(id, std::move(settings), false);
}

Result<Saved> set_saved_key(ProviderId id, bool saved) {
  // Creates a default entry when the provider has none yet. The provider's own check is not run
  // here, but write() still validates the whole document.
  return save([&](Settings& s) { s.providers[id].saved_key = saved; });
}

std::uint64_t revision() { return saves.load(); }

std::uint64_t file_stamp() {
  struct stat st {};
  if (::stat((state_dir() / kFile).c_str(), &st) != 0) return 0;
  // Saves replace the file, so a new one has a new inode or time.
  std::uint64_t h = 1469598103934665603ull;
  for (const std::uint64_t part :
       {static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
        static_cast<std::uint64_t>(st.st_mtim.tv_sec), static_cast<std::uint64_t>(st.st_mtim.tv_nsec)})
    h = (h ^ part) * 1099511628211ull;
  // 0 is kept for a file that cannot be examined, so a hash that happens to be 0 becomes 1.
  return h == 0 ? 1 : h;
}

}  // namespace rudivedava::assistant::settings
