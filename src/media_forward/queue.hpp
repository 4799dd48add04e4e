#pragma once
// The frames between the camera and the encoder child, their counters,
// the input writers and the recording writer that copies the encoded
// stream into storage. A stream waits with one frame, which a newer one
// replaces; a recording keeps each frame with its time while the encoder
// starts or falls behind, up to a bound, so none is lost to its start.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/process.hpp"
#include "storage/writer.hpp"

namespace rudivedava::media {

// How a recording's frames are timed and how many may wait.
struct FrameTiming {
  double fps = 30;
  std::size_t max_frames = 1;
  std::size_t max_bytes = 0;  // 0: no byte bound
};

// Frames a recording may keep waiting: two seconds of them, within 256 MiB.
FrameTiming recording_timing(double fps);

struct WriterQueue {
  using Clock = std::chrono::steady_clock;
  // A stream's mailbox of one frame, or a recording's timed frames.
  explicit WriterQueue(std::optional<FrameTiming> timing = std::nullopt) : timing(timing) {}

  struct Waiting {
    std::vector<std::uint8_t> bytes;
    std::uint64_t tick = 0;  // frame intervals since the first frame
  };

  Clock::time_point started = Clock::now();
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Waiting> waiting;  // oldest first
  std::size_t waiting_bytes = 0;
  std::optional<FrameTiming> timing;
  std::optional<Clock::time_point> first_arrival;
  std::optional<std::uint64_t> last_tick;  // the newest accepted frame's
  std::optional<std::string> error;
  std::atomic<std::uint64_t> accepted{0}, written{0}, dropped{0}, late{0}, last_push_ms{0};
  std::atomic<bool> open{true}, writing{false}, output_failed{false};

  enum class Offer { queued, replaced, error, closed };
  struct OfferResult {
    Offer kind;
    std::string error;
  };
  // `arrived`: when the camera's frame came, which times a recording's frame.
  OfferResult offer(std::vector<std::uint8_t> bytes, Clock::time_point arrived = Clock::now());
  void record_error(std::string text);
  std::optional<std::string> current_error();
  void close();
  std::uint64_t ms_since_start() const;
  // The oldest waiting frame, out of the queue; under the lock, with one waiting.
  Waiting take();

 private:
  bool offer_timed(std::vector<std::uint8_t>& bytes, Clock::time_point arrived);
  // A frame dropped: late too while the input writer is inside a write.
  void count_drop();
};

struct EncodedOutput {
  std::unique_ptr<storage::StorageWriter> writer;
  std::optional<std::string> error;
};

// Writes queued frames into the encoder's input at the frame interval,
// repeating the last one for GStreamer pipelines and network streams.
void run_input_writer(const std::shared_ptr<WriterQueue>& queue, Fd input, std::chrono::nanoseconds interval,
                      bool repeat, bool network);
// Writes a recording's timed frames as a NUT stream (`start` first) as fast
// as the encoder reads them; once the queue closes it writes what still
// waits, so a stop keeps every frame taken before it.
void run_timed_input_writer(const std::shared_ptr<WriterQueue>& queue, Fd input, std::vector<std::uint8_t> start);
// Copies FFmpeg's output into the writer, whole container units at a time
// (`muxer` tells how to find them), until it ends or fails. A unit that
// would pass the writer's bound stops the recording before it, and the rest
// of FFmpeg's output is read and dropped.
EncodedOutput run_recording_writer(const std::shared_ptr<WriterQueue>& queue, Fd output,
                                   std::unique_ptr<storage::StorageWriter> writer, std::string_view muxer);

}  // namespace rudivedava::media
