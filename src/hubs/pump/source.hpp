#pragma once
// The frame source contract of hub cameras: a shared, immutable recipe that
// opens a session, and the session that yields one outcome per call (a
// frame, a skipped image with its reason, or a failure that ends it).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "hubs/http/request.hpp"
#include "hubs/pump/failure.hpp"
#include "types/types.hpp"

namespace rudivedava::hubs::pump {

// What one connection attempt is given: its cancel state (set when the
// pump is told to stop or acquisition stops), the camera's wake, and the
// request count a snapshot fetch started at.
struct Signals {
  std::shared_ptr<http::CancelState> cancel = std::make_shared<http::CancelState>();
  std::shared_ptr<Wake> wake = std::make_shared<Wake>();
  std::atomic<std::uint64_t> seen{0};

  bool cancelled() const { return cancel->cancelled(); }
};

// An image the source saw but does not deliver; the reason is a fixed text.
struct Skip {
  const char* reason;
};
using Next = std::variant<types::Frame, Skip>;

class FrameSession {
 public:
  virtual ~FrameSession() = default;
  virtual Result<Next, Failure> next(Signals&) = 0;
  // True when frames come by themselves; false when each is fetched.
  virtual bool continuous() const = 0;
  // The pixels of a frame of this session that nobody took, for a later
  // frame to be decoded into rather than a fresh buffer.
  virtual void recycle(std::vector<std::uint8_t> pixels) { (void)pixels; }
};

class SourceFactory {
 public:
  virtual ~SourceFactory() = default;
  // 1 mjpeg, 2 snapshot, 3 rtsp: the codes of StreamMode.
  virtual std::uint8_t mode() const = 0;
  virtual Result<std::unique_ptr<FrameSession>, Failure> open(Signals&) const = 0;
  virtual double snapshot_fps() const { return 0.0; }
  // How long opening waits for this source's first frame.
  virtual std::chrono::milliseconds first_frame_allowance() const { return std::chrono::seconds(12); }
};

// The failure for a cancelled attempt.
inline Failure cancelled_failure() { return Failure::next_source("cancelled"); }

}  // namespace rudivedava::hubs::pump
