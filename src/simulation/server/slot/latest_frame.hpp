#pragma once
// What every server of one virtual camera shares: its configuration, the
// source camera behind its lock, the newest-frame slot the source pump
// fills, and the run flags every thread polls.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "camera/camera.hpp"
#include "transport/gige/socket.hpp"
#include "types/types.hpp"

namespace rudivedava::media {
class Programs;
}  // namespace rudivedava::media

namespace rudivedava::simulation::server {

using transport::gige::Ipv4;

struct ServerOptions {
  std::string name;
  std::string bitrate;  // H.264 bitrate text, read by the RTSP server
  double fps = 30;
  std::optional<std::uint16_t> gige_port;   // present: the GigE Vision device is served
  std::optional<std::uint16_t> rtsp_port;   // present: the RTSP server runs
  std::optional<std::uint16_t> onvif_port;  // present: the ONVIF device is served
  Ipv4 bind{0x7F000001};
  Ipv4 advertise{0x7F000001};
  // The process's FFmpeg programs, which the RTSP encoder runs; needed
  // when the RTSP server does.
  std::shared_ptr<media::Programs> programs;
};

// The source camera, used by one thread at a time.
struct SharedCamera {
  explicit SharedCamera(camera::Camera c) : camera(std::move(c)) {}
  std::mutex mutex;
  camera::Camera camera;
};

using Flag = std::shared_ptr<std::atomic<bool>>;
inline Flag make_flag(bool value) { return std::make_shared<std::atomic<bool>>(value); }

// The newest frame: one producer, any number of consumers, each waiting for
// a frame newer than the one it took last. Frames are shared, never copied.
class LatestFrame {
 public:
  struct Taken {
    std::uint64_t sequence = 0;
    types::SharedFrame frame;  // null when nothing newer came in time
  };

  void publish(types::Frame frame);
  // Returns at once when a frame newer than `last_sequence` is held (0 asks
  // for any frame); otherwise waits up to `timeout` for one.
  Taken wait(std::uint64_t last_sequence, std::chrono::nanoseconds timeout);

  // Lets tests reach the wrap of the sequence without publishing 2^64 frames.
  void set_sequence_for_test(std::uint64_t s) {
    std::lock_guard g(mutex_);
    sequence_ = s;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t sequence_ = 0;  // 0 until the first frame; never returns to 0
  types::SharedFrame frame_;
};

}  // namespace rudivedava::simulation::server
