#pragma once
// One frame through a hardware backend held in a helper process. Nothing
// here ever fails a frame: it returns a JPEG or declines, and a helper that
// misbehaves turns its backend off for the rest of the process.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "accel/helper.hpp"
#include "frame/work.hpp"
#include "runtime/threads.hpp"
#include "types/types.hpp"

namespace rudivedava::accel {

using Bytes = std::vector<std::uint8_t>;

struct Timing {
  std::chrono::milliseconds frame_timeout{2000};  // base of the reply deadline
  std::chrono::milliseconds idle_timeout{60000};  // a helper without frames this long is stopped
  // A helper that has not greeted by then is given up and its backend turned
  // off. Deliberately bounded: a helper hung in its driver would otherwise
  // keep the backend "starting" (every frame on the software encoder) and
  // its process alive until exit; 30 s is far beyond any driver's loading.
  std::chrono::milliseconds start_timeout{30000};
  // The clock a helper's last frame and its idle time are read from; a test
  // moves its own instead of sleeping past the idle time.
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
};

enum class StateKind { Idle, Starting, Ready, Disabled };

class Accelerator {
 public:
  // The helper's start, its idle watcher, its I/O and its reaping run on
  // threads of `threads`, which must outlive the accelerator.
  Accelerator(const HelperBackend& backend, std::string executable, runtime::Threads& threads, Timing timing = {});
  Accelerator(const Accelerator&) = delete;
  Accelerator& operator=(const Accelerator&) = delete;
  // Stops a running helper, so that no child outlives its accelerator.
  ~Accelerator();

  // The JPEG, or nothing when the frame goes to the next encoder; `work`:
  // the threads the frame's conversion into the helper's buffer may use.
  std::optional<Bytes> encode(const types::Frame& frame, const frame::Work& work);

  StateKind state() const;
  const HelperBackend& backend() const { return backend_; }

  struct Starting {};
  struct Disabled {};
  struct Idle {};
  using State = std::variant<Idle, Starting, Helper, Disabled>;
  struct Shared {
    std::mutex lock;
    std::condition_variable_any changed;  // wakes the idle watcher
    State state = Idle{};
  };

 private:
  std::optional<Bytes> exchange(Helper& helper, const types::Frame& frame, const frame::Work& work);
  void give_up(std::string_view reason);

  const HelperBackend& backend_;
  std::string executable_;
  runtime::Threads& threads_;
  Timing timing_;
  std::shared_ptr<Shared> shared_;
};

// The accelerators of the process, one per backend, each made on first use
// and kept until this object goes (made at start-up, passed to the JPEG
// chain).
class Accelerators {
 public:
  explicit Accelerators(runtime::Threads& threads, Timing timing = {});
  Accelerators(const Accelerators&) = delete;
  Accelerators& operator=(const Accelerators&) = delete;

  // The chain's step: declines when the backend does not exist on this
  // platform or its switch is "0", else the backend's accelerator encodes.
  std::optional<Bytes> encode(const HelperBackend& backend, const types::Frame& frame, const frame::Work& work);
  // The backend's accelerator once made.
  Accelerator* find(const HelperBackend& backend);

 private:
  runtime::Threads& threads_;
  Timing timing_;
  std::mutex lock_;
  std::map<const HelperBackend*, std::unique_ptr<Accelerator>> made_;
};

// The reply deadline's extra time for an image of `image_bytes`: 1 ms per
// 50000 bytes.
std::chrono::milliseconds deadline_extra(std::uint64_t image_bytes);
// The shared file a frame of `image_bytes` needs: twice the image and 1 MiB.
std::uint64_t buffer_capacity(std::uint64_t image_bytes);

}  // namespace rudivedava::accel
