#pragma once
// One frame through a hardware backend held in a helper process. Nothing
// here ever fails a frame: it returns a JPEG or declines, and a helper that
// misbehaves turns its backend off for the rest of the process.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "accel/helper.hpp"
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
};

enum class StateKind { Idle, Starting, Ready, Disabled };

class Accelerator {
 public:
  Accelerator(const HelperSpec& backend, std::string executable, Timing timing = {});
  Accelerator(const Accelerator&) = delete;
  Accelerator& operator=(const Accelerator&) = delete;
  // Stops a running helper, so that no child outlives its accelerator.
  ~Accelerator();

  // The JPEG, or nothing when the frame goes to the next encoder.
  std::optional<Bytes> encode(const types::Frame& frame);

  StateKind state() const;
  const HelperSpec& backend() const { return spec_; }

  struct Starting {};
  struct Disabled {};
  struct Idle {};
  using State = std::variant<Idle, Starting, Helper, Disabled>;
  struct Shared {
    std::mutex lock;
    State state = Idle{};
  };

 private:
  std::optional<Bytes> exchange(Helper& helper, const types::Frame& frame);
  void give_up(std::string_view reason);

  const HelperSpec& spec_;
  std::string executable_;
  Timing timing_;
  std::shared_ptr<Shared> shared_;
};

// The chain's step: declines when the backend does not exist on this
// platform or its switch is "0", else the backend's accelerator (made on
// first use and kept until the process ends) encodes.
std::optional<Bytes> encode(const HelperSpec& backend, const types::Frame& frame);

// The reply deadline's extra time for an image of `image_bytes`: 1 ms per
// 50000 bytes.
std::chrono::milliseconds deadline_extra(std::uint64_t image_bytes);
// The shared file a frame of `image_bytes` needs: twice the image and 1 MiB.
std::uint64_t buffer_capacity(std::uint64_t image_bytes);

}  // namespace rudivedava::accel
