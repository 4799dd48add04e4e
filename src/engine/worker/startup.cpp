/*
 * Brings a worker process up, runs its command loop on standard input and output, and winds it
 * down. A buffer reservation named in the environment is checked and locked first, then tied to
 * the ring, which moves into the worker handle. An error from the command loop is passed on only
 * after the worker has shut down.
 */
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "efficiency/efficiency.hpp"
#include "engine/worker/parts.hpp"
#include "engine/worker/ring.hpp"
#include "error/error.hpp"
#include "logins/store/logins.hpp"
#include "resources/buffers/buffers.hpp"
#include "runtime/settings.hpp"
#include "engine/worker/worker.hpp"
#include "shared_memory/ring.hpp"
#include "sys/fd.hpp"

namespace rudivedava::engine {

namespace {

namespace fs = std::filesystem;
namespace buffers = resources::buffers;

// Takes over the reservation the session made for this worker's ring: the
// record must sit in the camera-buffers folder, and this process's own
// shared lock keeps it counted for the worker's life.
std::shared_ptr<buffers::Lease> inherited_lease(const char* value) {
  const fs::path dir = buffers::record_path();
  const fs::path path(value);
  // The value comes from the environment, so only a direct child of the record folder is accepted:
  // with the folder /a, /a/b/x is refused whatever its name.
  if (!path.has_parent_path() || path.parent_path() != dir || !buffers::is_lease_path(path))
    throw Error("Invalid inherited camera buffer reservation.");
  // Lives until the function returns, so opening, locking and reading the record all happen under
  // the same admission.
  sys::Fd admission = buffers::admission(dir);
  sys::Fd file;
  try {
    file = buffers::open_record(path);
  } catch (const Error& e) {
    throw e.context("Camera buffer reservation expired before its worker started.");
  }
  // LOCK_NB makes a conflicting exclusive lock fail at once with EWOULDBLOCK instead of blocking
  // the start.
  if (sys::restart_interrupted([&] { return ::flock(file.get(), LOCK_SH | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK) throw Error("Camera buffer reservation is unavailable.");
    throw Error::os(errno).context("Camera buffer reservation is unavailable.");
  }
  const std::uint64_t capacity = buffers::Record::deserialize(file.get());
  // The lock belongs to the open file, so the descriptor moves into the lease; closing it here
  // would give the lock up.
  return std::make_shared<buffers::Lease>(path, capacity, std::move(file), std::vector<std::string>{});
}

}  // namespace

void run_worker(std::string_view ring_argument, const camera::SourceFamilies& families, runtime::Settings& settings,
                storage::Ledgers& ledgers, std::shared_ptr<media::Programs> programs,
                accel::Accelerators& accelerators) {
  // A background process that writes to its terminal can be stopped by SIGTTOU; ignoring the
  // signal keeps the worker running.
  std::signal(SIGTTOU, SIG_IGN);
  std::shared_ptr<buffers::Lease> lease;
  if (const char* value = std::getenv("RUDIVEDAVA_BUFFER_LEASE")) lease = inherited_lease(value);
  shared_memory::SharedRing ring = shared_memory::SharedRing::open_argument(ring_argument);
  // Attached before the ring is moved into the worker, so the reservation goes along with it.
  if (lease) ring.attach_lease(std::move(lease));

  std::optional<WorkerHandle> worker;
  try {
    worker = WorkerHandle::create(frame_ring(std::move(ring), settings), logins::Logins::system(),
                                          families, settings, ledgers, std::move(programs), accelerators);
  } catch (const Error& e) {
    // No failure line: the worker cannot run at all.
    std::fprintf(stderr, "%s\n", e.text().c_str());
    // Ends the process with status 1 without running destructors or exit handlers.
    std::_Exit(1);
  }
  std::optional<Error> failure;
  try {
    command_loop(*worker, STDIN_FILENO, STDOUT_FILENO, [&](std::string_view word) {
      // Any word other than these two selects Auto.
      settings.efficiency().configure(word == "smooth"      ? efficiency::Mode::Smooth
                                      : word == "efficient" ? efficiency::Mode::Efficient
                                                            : efficiency::Mode::Auto);
    });
  } catch (const Error& e) {
    // Kept rather than thrown on, so that the shutdown and the release of the handle below still
    // happen.
    failure = e;
  }
  // Flag, stop request, join: shutdown does all three in this order.
  worker->shutdown();
  worker.reset();
  if (failure) throw *failure;
}

}  // namespace rudivedava::engine
