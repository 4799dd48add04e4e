#pragma once
// The parent side of a JPEG helper process: the backend descriptors, the
// shared file, starting a helper and waiting for its greeting, the I/O
// thread that owns its pipes, stopping and reaping, and the probe.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "accel/channel.hpp"
#include "accel/protocol.hpp"
#include "process/process.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::accel {

class Accelerator;

using EnvPair = std::pair<std::string_view, std::string_view>;

// One hardware backend held in a helper process. Static values only: the
// encode state lives in the process's Accelerators.
struct HelperBackend {
  std::string_view name;        // in messages
  std::string_view mode;        // the helper's only argument
  std::string_view env_switch;  // exactly "0" turns the backend off
  bool (*present)() = nullptr;  // is the hardware on this host
  std::span<const EnvPair> helper_env;
  bool supported = true;  // whether the backend exists on this platform
};

// Whether the backends in helper processes exist on this platform.
#ifdef __APPLE__
inline constexpr bool kHelperBackendsSupported = false;
#else
inline constexpr bool kHelperBackendsSupported = true;
#endif

// RUDIVEDAVA_EXECUTABLE when set (even empty; a hook for tests), else the
// running executable, else "/proc/self/exe": a child of ours is always this
// program, never a "rudivedava" found on the search path.
std::string helper_executable();

// The switch variable is exactly "0".
bool switched_off(const HelperBackend& backend);

// The file shared with a helper: the image at its start, the JPEG after it.
class SharedBuffer {
 public:
  // A new file "{mode without leading underscores}-{16 hex}.shm" of exactly
  // `capacity` bytes in the private runtime directory, mapped read-write.
  // The first `reserve` bytes (the image the parent writes) get real blocks
  // now, so a full file system fails here instead of faulting the process
  // on its first write into the mapping.
  static SharedBuffer create(std::string_view mode, std::uint64_t capacity, std::uint64_t reserve);

  SharedBuffer(SharedBuffer&& o) noexcept;
  SharedBuffer& operator=(SharedBuffer&& o) noexcept;
  SharedBuffer(const SharedBuffer&) = delete;
  SharedBuffer& operator=(const SharedBuffer&) = delete;
  // Unlinks the file unless removed already, and unmaps it.
  ~SharedBuffer();

  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  std::span<std::uint8_t> bytes() const { return {map_, static_cast<std::size_t>(size_)}; }
  bool removed() const { return removed_; }
  // Unlinks the file; on failure a later call tries again.
  void remove();

 private:
  SharedBuffer() = default;
  void release();
  std::string path_;
  std::uint8_t* map_ = nullptr;
  std::uint64_t size_ = 0;
  bool removed_ = false;
};

// A helper process. Its pipes belong to the helper's I/O thread, not to
// this handle.
using Child = process::Child;

// Kills the child unless it is known to have ended, and reaps it on a
// thread "rudivedava-jpeg-reap" of the process's threads; the caller does
// not wait.
void abandon(runtime::Threads& threads, Child child);

// An I/O thread's answer to one request: the reply, or why there is none.
using Outcome = std::variant<Reply, std::string>;

// A helper that greeted with ok false because its libraries were not found:
// the backend is absent here, which is not worth a line on standard error.
inline constexpr ErrorCode libraries_missing_code{"accel.libraries_missing"};

class Helper {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `executable` with the backend's mode and waits for the greeting:
  // without limit when `greeting_limit` is none, else at most that long
  // ("helper did not start within {}"), and never past a stop request of
  // `stop` ("stopped while the helper started"). On success the I/O thread
  // "rudivedava-jpeg-helper" of `threads` serves `jobs` and feeds `replies`
  // until the helper's pipes close or the thread is asked to stop.
  static Helper start(const HelperBackend& backend, const std::string& executable,
                      std::optional<std::chrono::milliseconds> greeting_limit, runtime::Threads& threads,
                      std::stop_token stop = {});

  Helper(Helper&&) noexcept = default;
  Helper& operator=(Helper&&) noexcept = default;

  Channel<Request>::Sender jobs;
  Channel<Outcome>::Receiver replies;
  std::string version;
  std::optional<SharedBuffer> buffer;
  Child child;
  Clock::time_point last_used;

 private:
  Helper() = default;
};

// Starts a helper only to learn whether it greets, then stops it. Fails with
// "not available on this platform or disabled by {}=0", "no {} device found
// on this host", "helper did not start within {}" or the start's error;
// returns the greeting's version, or "ready" when it has none. The start
// runs on a thread of `threads`.
std::string probe(const HelperBackend& backend, runtime::Threads& threads,
                  std::chrono::milliseconds wait = std::chrono::seconds(30));

// One line on standard error; a failure to write is ignored.
void print_stderr_line(std::string_view line);

}  // namespace rudivedava::accel
