#pragma once
// One exchange with a camera's worker in the session's lock order: the
// worker's mutex is held while the exchange runs, the files it saved are
// taken before the mutex is released and catalogued after, so a slow
// dataset write never holds up the camera's next operation. Failures of
// the exchange pass through; its saved files are catalogued either way.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "session/coordinator.hpp"
#include "session/datasets.hpp"
#include "session/handle.hpp"
#include "session/process.hpp"

namespace rudivedava::session {

// `fn()` with the worker in hand; its result.
template <class Fn>
decltype(auto) with_worker(const Coordinator& c, Process& process, Fn&& fn) {
  SavedFiles saved{c};  // released last: catalogues after the mutex
  std::lock_guard lock(process.mutex);
  TakeSavedOnExit take{saved, process};
  return std::forward<Fn>(fn)();
}

// `fn(id, process)` with the worker of the named camera (the active one
// when none is named).
template <class Fn>
decltype(auto) with_worker(const SessionHandle& handle, const std::optional<std::string>& camera, Fn&& fn) {
  auto [id, process] = handle.worker_for(camera);
  return with_worker(*handle.coordinator, *process, [&]() -> decltype(auto) { return fn(id, *process); });
}

// Marks the session's own upkeep while it holds a worker's mutex, so the
// worker does not count as busy meanwhile. Made once the mutex is held and
// ended before it is released.
class Upkeep {
 public:
  explicit Upkeep(Process& process) : process_(process) { process_.upkeep.fetch_add(1); }
  ~Upkeep() { process_.upkeep.fetch_sub(1); }
  Upkeep(const Upkeep&) = delete;
  Upkeep& operator=(const Upkeep&) = delete;

 private:
  Process& process_;
};

// `fn()` as the session's upkeep, only when the worker is free now; false
// when it is busy.
template <class Fn>
bool with_idle_worker(const Coordinator& c, Process& process, Fn&& fn) {
  SavedFiles saved{c};
  std::unique_lock lock(process.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  TakeSavedOnExit take{saved, process};
  Upkeep upkeep{process};
  std::forward<Fn>(fn)();
  return true;
}

// `fn()` once the worker is free, waiting for it until `until`; `while_busy`
// runs once when it is not free at first. False when it stayed busy.
template <class Busy, class Fn>
bool with_worker_by(const Coordinator& c, Process& process, std::chrono::steady_clock::time_point until,
                    Busy&& while_busy, Fn&& fn) {
  SavedFiles saved{c};
  std::unique_lock lock(process.mutex, std::defer_lock);
  for (bool told = false; !lock.try_lock();) {
    if (!told) std::forward<Busy>(while_busy)(), told = true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  TakeSavedOnExit take{saved, process};
  std::forward<Fn>(fn)();
  return true;
}

}  // namespace rudivedava::session
