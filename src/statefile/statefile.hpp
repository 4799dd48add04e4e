#pragma once
// Small private state files. Every store of the program (storage policy and
// bookkeeping, destinations, setups, hubs, sign-ins, preferences, assistant
// settings) keeps one versioned JSON document in the private state directory
// and follows the same rules, all of them here:
//
//   * where state lives: `state_dir()` for stores that must survive a logout
//     (the runtime directory is cleared by the system), `runtime_dir()` for
//     session descriptors, locks and frame rings;
//   * the directory is created 0700 and must stay a private real directory
//     (`sys::ensure_private_dir`, `prepare_dir`);
//   * a file is accepted only as a regular file within its size cap and with
//     no group or other permission bit (`check_file`, `read`); the workbench
//     preferences, which hold nothing private, are read whatever their read
//     bits by a reader of their own;
//   * a change runs under an exclusive advisory lock on a sibling lock file
//     (`Lock`), and the document is replaced atomically: a new 0600 temporary
//     file, written whole, flushed, renamed over the old one, and the
//     directory flushed so the rename itself is durable (`replace`).
//
// Typical store:
//   auto dir = statefile::prepare_dir(statefile::state_dir());
//   auto lock = statefile::Lock::open(dir / "hubs.lock", kHubMessages, "create hub lock");
//   lock.wait();
//   std::optional<std::string> text = statefile::read(dir / "hubs.json", 1 << 20, kHubMessages);
//   ... parse (json::read_text), change, serialise ...
//   statefile::replace(dir, "hubs.json", bytes);
//
// Failures are thrown as rudivedava::Error; operating-system failures keep
// their errno (Error::os_error), so callers can tell "not found" apart.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "sys/fd.hpp"

namespace rudivedava::statefile {

// ---- where state lives --------------------------------------------------

// $XDG_STATE_HOME/rudivedava when that is absolute, else $HOME/.local/state/
// rudivedava, else the temporary directory joined with .local/state/rudivedava.
// Creates nothing and cannot fail.
std::filesystem::path default_state_dir();
// $XDG_RUNTIME_DIR/rudivedava when that is absolute, else $HOME/.cache/
// rudivedava/sessions, else the temporary directory joined with
// .cache/rudivedava/sessions. Creates nothing and cannot fail.
std::filesystem::path default_runtime_dir();
// RUDIVEDAVA_SESSION_DIR when it is set and not empty, else the default.
std::filesystem::path state_dir();
std::filesystem::path runtime_dir();
// The value of RUDIVEDAVA_SESSION_DIR when set and not empty.
std::optional<std::filesystem::path> session_dir_override();
// The user's private cache directory: RUDIVEDAVA_CACHE_DIR when it is set
// and not empty, else $XDG_CACHE_HOME/rudivedava when that is absolute, else
// $HOME/.cache/rudivedava when HOME is set and not empty, else none. Creates
// nothing and cannot fail.
std::optional<std::filesystem::path> cache_dir();

// sys::ensure_private_dir, then the canonical absolute path, so that two
// spellings of one directory share one lock.
std::filesystem::path prepare_dir(const std::filesystem::path& dir);

// ---- file status ----------------------------------------------------------

struct Status {
  std::uint32_t mode = 0;  // type and permission bits, as st_mode
  std::uint32_t uid = 0;
  std::uint64_t nlink = 0;
  std::uint64_t size = 0;
  std::uint64_t device = 0;  // the whole dev_t
  std::uint64_t inode = 0;
  std::optional<std::uint64_t> modified_ns;  // since the epoch; none before it or beyond 64 bits
  std::optional<std::uint64_t> created_ns;   // birth time, where the file system records one

  bool is_regular() const;
  bool is_directory() const;
  bool is_symlink() const;
};

enum class Follow { no, yes };

// Status with birth time (statx). Failures are Error::os(errno) without context.
Result<Status> status(const std::filesystem::path& path, Follow follow);
Result<Status> status(int fd);

// Nanoseconds since the epoch of a file time, or none when the time lies
// before the epoch or does not fit in 64 bits.
std::optional<std::uint64_t> time_ns(std::int64_t seconds, std::uint32_t nanoseconds);

// ---- checking and reading -----------------------------------------------

// The refusals of a store, each with one {} for the path.
struct Messages {
  std::string_view invalid = "invalid state file {}";             // not regular, or over its cap
  std::string_view not_private = "state file must be private: {}";  // group or other bits set
  std::string_view changed = "state file changed while being opened: {}";  // another file at the name now
};

// Reads the path's own status (a final symbolic link is not followed) and
// refuses anything but a private regular file within `cap` bytes. The size
// is tested before the permissions. A status failure, "not found" included,
// is thrown as that operating-system error.
Status check_file(const std::filesystem::path& path, std::uint64_t cap, const Messages& messages = {});

// The whole content of a checked file, or nothing when it does not exist.
// The open descriptor is checked again, so a file swapped in between, or one
// that grew past its cap, is refused rather than read.
std::optional<std::string> read(const std::filesystem::path& path, std::uint64_t cap,
                                const Messages& messages = {});

// The content of a store's file as its own rules read it: nothing when it
// does not exist, `too_large` (a whole message) when it holds more than
// `cap` bytes, and any other failure to open or read as "read {path}" with
// the operating-system error as its cause. No status checks.
std::optional<std::string> read_capped(const std::filesystem::path& path, std::uint64_t cap,
                                       std::string_view too_large);

// ---- writing ----------------------------------------------------------------

struct WriteOptions {
  // Flush the file and its directory to stable storage (fsync of both).
  bool full_sync = true;
  // Name of the temporary file in the same directory; empty gives
  // "<name>.<32 random hex digits>.tmp" (sys::random_hex).
  std::string temp_name;
  // The new file is in place once renamed: stores whose callers must not be
  // told a save failed when it did not treat the directory flush as best effort.
  bool directory_flush_required = true;
  // Gives the temporary file's name for each attempt, replacing temp_name.
  std::function<std::string()> temp_namer;
};

// Replaces dir/name atomically with the bytes: the temporary file is created
// new (0600, never over an existing file), written whole, optionally flushed,
// renamed over dir/name and closed; then the directory is flushed. On any
// failure the temporary file is removed and the old file is untouched. The
// operating-system error is thrown without context; callers add their own.
// The writer holds an exclusive flock on its temporary file for as long as
// the file has its name, so remove_unheld() can tell a live write from the
// leftover of a killed one.
void replace(const std::filesystem::path& dir, std::string_view name, std::string_view bytes,
             const WriteOptions& options = {});

// Removes the file when it is a regular file (of `size` bytes, when given)
// on which no process holds a flock, taking that lock itself while it
// unlinks. For leftovers of killed writers (temporaries of replace(), lease
// files): their writers lock them from creation. False when the file was
// kept or could not be inspected.
bool remove_unheld(const std::filesystem::path& path, std::optional<std::uint64_t> size = std::nullopt);

// Opens a directory read-only and flushes it, so a rename in it is durable.
void sync_dir(const std::filesystem::path& dir);

// ---- locks --------------------------------------------------------------

// Another holder kept a lock past the caller's patience.
inline constexpr ErrorCode lock_busy_code{"statefile.lock_busy"};
// Lock files carry no data: they must be empty and private (0600, ours), so
// nothing can be smuggled into them and no other user can hold our stores
// hostage by locking a file they could open.

// An open lock file carrying an exclusive advisory lock (flock) for as long
// as the value lives. flock belongs to the open descriptor, so two threads
// of one process that open the same lock file exclude each other too.
class Lock {
 public:
  // Opens dir/name: creates it empty with mode 0600 when missing; an existing
  // file must pass check_file with cap 0 (an empty private regular file).
  // A creation failure other than "exists" is thrown with `create_context`.
  // The file is checked again after opening. No lock is taken yet.
  static Lock open(const std::filesystem::path& file, const Messages& messages,
                   std::string_view create_context);

  // Waits as long as needed for the lock. Failures are Error::os(errno).
  void wait();
  // Waits at most `patience`: a holder that keeps the lock longer (a stuck or
  // stopped process) makes this fail with `busy_text` under lock_busy_code,
  // so a change is refused with a reason instead of hanging.
  void wait_for(std::chrono::milliseconds patience, std::string busy_text);
  // Tries every 10 ms until the deadline; false when another holder kept it.
  bool try_for(std::chrono::milliseconds patience);
  // One attempt without waiting.
  bool try_now();

  bool locked() const { return locked_; }
  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }

  Lock(Lock&& other) noexcept;
  Lock& operator=(Lock&& other) noexcept;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  // Unlocks (a failure is ignored) and closes.
  ~Lock();

 private:
  Lock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void release() noexcept;
  sys::Fd fd_;
  bool locked_ = false;
  std::filesystem::path path_;
};

}  // namespace rudivedava::statefile
