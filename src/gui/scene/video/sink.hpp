#pragma once
// The writer threads of a screenshot sequence: frames go into a queue of
// three without the interface thread ever waiting, whichever writer is idle
// encodes the next one, and outcomes come back to be polled.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "gui/platform/image.hpp"

namespace rudivedava::gui::scene::video {

struct Frame {
  Image shot;
  std::filesystem::path path;
};

// Writes one frame; the error text, or nothing on success.
using WriteFrame = std::function<std::optional<std::string>(const Image&, const std::filesystem::path&)>;

inline constexpr std::size_t kQueueCapacity = 3;

struct Offered {
  bool accepted = false;             // false with no error: the queue is full, the frame stays with the caller
  std::optional<std::string> error;  // the frame was dropped
};

class VideoSink {
 public:
  // Starts count writers that write with write_png (quick compression).
  static std::unique_ptr<VideoSink> with_writers(std::size_t count);
  // The same with another writer, for tests and benchmarks.
  static std::unique_ptr<VideoSink> with_writers(std::size_t count, WriteFrame write);

  VideoSink(const VideoSink&) = delete;
  VideoSink& operator=(const VideoSink&) = delete;
  // Closes the queue; the writers finish the frames queued and are joined.
  ~VideoSink();

  // Hands one frame over without waiting. When the queue is full the frame
  // is left in `frame` for a later offer.
  Offered offer(Frame& frame);
  // Takes every outcome waiting: each success raises written; the first
  // error stops the draining and is returned.
  std::optional<std::string> drain(std::uint32_t& written);
  // Closes the queue, joins every writer and drains once more: the error
  // text (a writer that ended abnormally first), or the final written count.
  std::variant<std::string, std::uint32_t> close(std::uint32_t written);

  struct Shared;

 private:
  VideoSink() = default;
  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> writers_;
  bool closed_ = false;
};

}  // namespace rudivedava::gui::scene::video
